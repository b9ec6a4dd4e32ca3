#include "ReaderHandler.h"

#include "novel/SiteRequests.h"
#include "app/AppState.h"
#include "app/gui/MainWindow.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/gui/ReaderWindow.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/QtText.h"

#include <QLabel>
#include <QTextEdit>
#include <QTreeWidget>

ReaderHandler::ReaderHandler(MainWindow &window, WorkflowSet &workflows) : m_window(window), m_workflows(workflows) {}

bool ReaderHandler::Running() const
{
    return m_task != nullptr && !m_done;
}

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
    Cancel();
    const WorkPage &page = m_window.workPage();
    page.downloadStatus()->clear();
    QTreeWidgetItem *row = page.chapterList()->currentItem();
    m_window.state().chapterTitle = row == nullptr ? std::string() : ToGbk(row->text(0));
    const std::string address = row == nullptr ? std::string() : ToGbk(row->text(1));
    m_row = row == nullptr ? -1 : page.chapterList()->indexOfTopLevelItem(row);
    // A chapter split over pages ends where the next chapter begins.
    const QTreeWidgetItem *nextRow = m_row < 0 ? nullptr : page.chapterList()->topLevelItem(m_row + 1);
    const std::string nextAddress = nextRow == nullptr ? std::string() : ToGbk(nextRow->text(1));
    const ActiveSource source = m_workflows.loadedWork().source;
    StageLog *log = &m_workflows.stageLog();
    const std::filesystem::path folder = m_window.programFolder();

    m_done = false;
    m_task = StartGuiTask(m_workflows.tasks(), &m_window,
                          [this, address, nextAddress, source, log, folder](BackgroundTask &task,
                                                                             const GuiPost &post) {
                              NovelFetcher fetcher;
                              fetcher.SetCancelFlag(task.cancelFlag());
                              PrepareFetcher(fetcher, source, folder);
                              ChapterOutcome chapter = FetchChapter(fetcher, source, address, log, nextAddress);
                              if (task.Cancelled())
                                  return;
                              post([this, chapter = std::move(chapter)] { ShowChapter(chapter); });
                          });
    m_workflows.RefreshBusy();
}

void ReaderHandler::ShowChapter(const ChapterOutcome &chapter)
{
    Finish();
    AppState &state = m_window.state();
    state.chapterText = chapter.text;
    m_window.ShowReader(m_row);
    // The reader stays open so the user can turn on, but a chapter that did
    // not come is said to be missing, never shown as an empty one.
    if (!chapter.text.empty() || chapter.address.empty())
        return;
    const QString why = chapter.fetchFailed()
                            ? QString::fromStdString(FetchFailedMessageZh(chapter.report))
                            : QStringLiteral("页面里没有取到正文，详见调试窗口");
    if (ReaderWindow *reader = m_window.reader())
        reader->textBox()->append(QStringLiteral("\n（本章没有读到：%1）").arg(why));
}
