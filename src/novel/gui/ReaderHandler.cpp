/*
 * Fetches and shows chapters for the reader window. The reader keeps its own copy of a work, taken
 * from the main window on a double-click or handed over by OpenWork. Open(row) cancels any pending
 * request and records the chapter's title in m_page. It then starts a background task that reads
 * the chapter's saved file or fetches it, and posts the result to ShowChapter on the window's
 * thread. ShowChapter reports the place left in the previous chapter, then records and reports the
 * new spot, and connects the reader's place signal to the place hook. m_task and m_done decide
 * Running() and feed the busy refresh of the workflow set.
 */
#include "ReaderHandler.h"

#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/SavedChapter.h"
#include "novel/SiteRequests.h"
#include "novel/WorkFolder.h"
#include "novel/gui/ReaderWindow.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkPage.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"

#include <QLabel>
#include <QTextEdit>

#include <utility>

ReaderHandler::ReaderHandler(WindowParts &parts, WorkflowSet &workflows) : m_parts(parts), m_workflows(workflows) {}

// The lambda connected to the reader captures this, so the connection is cut before the handler
// goes away.
ReaderHandler::~ReaderHandler() { QObject::disconnect(m_placeConnection); }

bool ReaderHandler::Running() const
{
    return m_task != nullptr && !m_done;
}

// Finish runs even when there is no task, so the busy state is always brought back to idle.
void ReaderHandler::Cancel()
{
    if (m_task != nullptr)
        m_task->Cancel();
    Finish();
}

void ReaderHandler::Finish()
{
    m_done = true;
    m_workflows.RefreshBusy();
}

void ReaderHandler::OnChapterDoubleClicked()
{
    WorkPage &page = m_parts.work;
    // The status line is cleared before opening.
    page.ShowDownloadStatus(QString());
    // From now on the reader turns through this work: its source and name,
    // and the chapters as the list shows them.
    m_work = m_workflows.loadedWork();
    // The chapter list is copied as the list shows it, so the reader's previous and next follow
    // the visible order.
    m_work.chapters = page.ListedChapters();
    // Clearing the folder makes the task find it from the work's names and address.
    m_folder.clear();
    m_place = 0;
    Open(page.CurrentChapter());
}

void ReaderHandler::OpenRow(int row)
{
    // Rows outside the reader's own list are ignored.
    if (row < 0 || static_cast<size_t>(row) >= m_work.chapters.size())
        return;
    // The main window's chapter list follows while it still shows the
    // reader's work.
    const DownloadWork &shown = m_workflows.loadedWork();
    // The main list is changed only when it still shows the same work with the same number of
    // chapters. A reader on a 120-chapter work leaves the list alone once the main window loads a
    // different work.
    if (shown.address == m_work.address && static_cast<size_t>(m_parts.work.ChapterCount()) == m_work.chapters.size())
        m_parts.work.SelectChapter(row);
    Open(row);
}

void ReaderHandler::OpenWork(DownloadWork work, std::filesystem::path folder, int row, int place)
{
    m_work = std::move(work);
    m_folder = std::move(folder);
    m_place = place;
    Open(row);
}

void ReaderHandler::Open(int row)
{
    // Cancelling first leaves at most one request in flight, so a later request replaces an
    // earlier one.
    Cancel();
    const bool listed = row >= 0 && static_cast<size_t>(row) < m_work.chapters.size();
    // A row outside the list gives row -1, an empty title and an empty address; ShowChapter then
    // adds no "missing" note.
    m_row = listed ? row : -1;
    m_page = {m_work.name, listed ? m_work.chapters[static_cast<size_t>(row)].title : std::string(), {}, m_row,
              static_cast<int>(m_work.chapters.size())};
    const std::string address = listed ? m_work.chapters[static_cast<size_t>(row)].address : std::string();
    // A chapter split over pages ends where the next chapter begins.
    const bool hasNext = listed && static_cast<size_t>(row) + 1 < m_work.chapters.size();
    // The last chapter has no next address, so an empty one is passed.
    const std::string nextAddress = hasNext ? m_work.chapters[static_cast<size_t>(row) + 1].address : std::string();
    // Everything the task needs is copied into locals, so the background thread never reads
    // members that the window's thread may change. this is used only inside the posted lambdas.
    const ActiveSource source = m_work.source;
    StageLog *log = &m_workflows.stageLog();
    const std::filesystem::path folder = m_parts.programFolder;
    const std::filesystem::path workFolder = m_folder;
    const std::string workName = m_work.name;
    const std::string workAddress = m_work.address;

    m_done = false;
    m_task = StartGuiTask(m_workflows.tasks(), &m_parts.window,
                          [this, address, nextAddress, source, log, folder, workFolder, workName,
                           workAddress](BackgroundTask &task, const GuiPost &post) {
                              // A saved chapter is read from its file, not fetched again.
                              const std::filesystem::path saved =
                                  workFolder.empty() ? FindWorkFolder(folder, source.name, workName, workAddress)
                                                     : workFolder;
                              // When a saved file exists it is posted straight away, with no fetch
                              // and no need for a cancel check.
                              if (std::optional<std::string> text = ReadSavedChapter(saved, workAddress, address)) {
                                  ChapterReadOutcome chapter;
                                  chapter.address = address;
                                  chapter.text = std::move(*text);
                                  post([this, chapter = std::move(chapter), saved] { ShowChapter(chapter, saved); });
                                  return;
                              }
                              NovelFetcher fetcher;
                              // The cancel flag lets Cancel() interrupt a fetch that is in
                              // progress.
                              fetcher.SetCancelFlag(task.cancelFlag());
                              PrepareFetcher(fetcher, source, folder);
                              ChapterReadOutcome chapter = FetchChapter(fetcher, source, address, log, nextAddress);
                              // A cancelled fetch posts nothing, so a superseded chapter is never
                              // shown.
                              if (task.Cancelled())
                                  return;
                              post([this, chapter = std::move(chapter), saved] { ShowChapter(chapter, saved); });
                          });
    // Called after m_done is set to false, so the busy state includes this request.
    m_workflows.RefreshBusy();
}

void ReaderHandler::ShowChapter(const ChapterReadOutcome &chapter, const std::filesystem::path &workFolder)
{
    // Finish marks the request done.
    Finish();
    // The place in the chapter being left, then the chapter now shown.
    if (m_shown && m_reader)
        TellPlace(m_reader->place());
    m_page.chapterText = chapter.text;
    // A pending place is used once; for example, OpenWork at place 3000 opens that chapter at
    // 3000, and the next chapter shown opens at 0.
    m_page.place = std::exchange(m_place, 0);
    m_shown = Spot{workFolder, chapter.address, m_page.chapterTitle, m_row, m_page.place};
    ReaderWindow *reader = m_parts.showReader(m_page);
    // The new spot is reported at once, so the hook learns of the chapter before any scrolling.
    TellPlace(m_shown->place);
    // A reader closed and made again is connected again.
    if (reader != nullptr && reader != m_reader) {
        QObject::disconnect(m_placeConnection);
        m_placeConnection = QObject::connect(reader, &ReaderWindow::PlaceChanged, &m_parts.window,
                                             [this](int place) { TellPlace(place); });
        m_reader = reader;
    }
    // The reader stays open so the user can turn on, but a chapter that did
    // not come is said to be missing, never shown as an empty one.
    if (!chapter.text.empty() || chapter.address.empty())
        return;
    QString why = QStringLiteral("页面里没有取到正文，详见调试窗口");
    // The reason shown is, in order of preference: the fetch failure, then the body error, then
    // the general message.
    if (chapter.fetchFailed())
        why = QString::fromStdString(FetchFailedMessageZh(chapter.report));
    else if (!chapter.bodyErrorZh.empty())
        why = QStringLiteral("章节正文") + QString::fromStdString(chapter.bodyErrorZh);
    if (reader != nullptr)
        reader->textBox()->append(QStringLiteral("\n（本章没有读到：%1）").arg(why));
}

void ReaderHandler::TellPlace(int place)
{
    // Nothing is reported before a chapter has been shown, when no hook is set, or for a spot with
    // no chapter address.
    if (!m_shown || !m_placeHook || m_shown->chapterAddress.empty())
        return;
    // The spot keeps the latest place, so the next report about this chapter starts from it.
    m_shown->place = place;
    m_placeHook(*m_shown);
}
