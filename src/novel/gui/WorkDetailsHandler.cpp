#include "WorkDetailsHandler.h"

#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/SiteRequests.h"
#include "novel/WorkFolder.h"
#include "novel/gui/ResultPage.h"
#include "novel/gui/ResultRowSource.h"
#include "novel/gui/SearchBar.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkPage.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/TabControl.h"
#include "sources/gui/WindowChoices.h"

WorkDetailsHandler::WorkDetailsHandler(WindowParts &parts, WorkflowSet &workflows)
    : m_parts(parts), m_workflows(workflows)
{
}

bool WorkDetailsHandler::Running() const
{
    return m_task != nullptr && !m_done;
}

void WorkDetailsHandler::Cancel()
{
    if (m_task != nullptr)
        m_task->Cancel();
    Finish();
}

void WorkDetailsHandler::Stop()
{
    if (!Running())
        return;
    Cancel();
    m_parts.work.Clear(QStringLiteral("已取消"));
    // Nothing is left for a download, an export or the reader to act on.
    m_workflows.loadedWork() = LoadedWork{};
    m_parts.showStatus(QStringLiteral("已取消打开作品"));
}

void WorkDetailsHandler::Finish()
{
    m_done = true;
    m_workflows.RefreshBusy();
}

void WorkDetailsHandler::OnWorkChosen()
{
    Cancel();
    // Enabled first, so that even the first choice shows the work's page at
    // once; a work page that comes back empty disables it again below.
    m_parts.tabs.SetPageEnabled(WorkPage::kIndex, true);
    m_parts.tabs.SetCurrentPage(WorkPage::kIndex);

    const ResultRow row = m_parts.results.CurrentRow().value_or(ResultRow{});
    const std::string &workName = row.name;
    const std::string &coverAddress = row.coverAddress;

    // A row of a search over every source loads with its own source: its
    // expressions, its choices, its folder.
    const std::optional<SearchSource> own = ResultRowSource(m_parts.programFolder, row);
    const ActiveSource source = own ? own->source : m_parts.activeSource();
    const FetchChoices choices = own ? own->choices : m_parts.choices.Choices();
    m_parts.work.ShowWork(workName);

    const std::string address = CompleteWorkAddress(row.address, source);

    // The chapter list now belongs to this work, and so do the folder and
    // the expressions its download and reader use.
    LoadedWork &loaded = m_workflows.loadedWork();
    loaded = LoadedWork{};
    loaded.source = source;
    loaded.source.name = own ? own->source.name : ToGbk(m_parts.searchBar.SourceName());
    loaded.name = workName;
    loaded.address = address;
    loaded.coverAddress = coverAddress;

    m_done = false;
    m_parts.showStatus(QStringLiteral("正在打开《%1》…").arg(m_parts.work.WorkName()));
    StageLog *log = &m_workflows.stageLog();
    const std::filesystem::path programFolder = m_parts.programFolder;
    const std::string sourceName = loaded.source.name;
    m_task = StartGuiTask(m_workflows.tasks(), &m_parts.window, [this, coverAddress, address, source, choices, log,
                                                           programFolder, workName, sourceName](
                                                              BackgroundTask &task, const GuiPost &post) {
        NovelFetcher fetcher;
        fetcher.SetCancelFlag(task.cancelFlag());
        PrepareFetcher(fetcher, source, programFolder);
        std::string picture = fetcher.FetchPicture(coverAddress, nullptr, address);
        post([this, picture = std::move(picture)] { m_parts.work.ShowCover(picture); });
        if (task.Cancelled())
            return;
        WorkPageOutcome work = FetchWorkPage(fetcher, source, address, choices, log);
        if (task.Cancelled())
            return;
        const bool found = work.found();
        const std::string contentsAddress = work.tableOfContentsAddress;
        post([this, work = std::move(work)] { ApplyWorkPage(work); });
        if (!found)
            return;
        ContentsOutcome contents = FetchContents(fetcher, source, contentsAddress, log);
        if (task.Cancelled())
            return;
        // Chapters saved by an earlier download, by the work folder's manifest.
        std::map<std::string, std::string> saved = SavedChapterFiles(programFolder, sourceName, workName, address);
        post([this, contents = std::move(contents), saved = std::move(saved)] {
            const std::vector<ChapterRow> &chapters = contents.chapters;
            m_parts.work.SetChapters(chapters, saved);
            std::vector<DownloadChapter> &listed = m_workflows.loadedWork().chapters;
            listed.clear();
            for (size_t i = 0; i < chapters.size(); ++i)
                listed.push_back({static_cast<int>(i) + 1, chapters[i].title, chapters[i].address});
            Finish();
            const QString work = m_parts.work.WorkName();
            // An empty list is explained: the table of contents could not be
            // fetched (the page itself is in the debug window).
            if (chapters.empty() && !contents.address.empty() && !contents.report.ok()) {
                const QString message =
                    QStringLiteral("无法打开目录：") + QString::fromStdString(FetchErrorTextZh(contents.report));
                m_parts.showStatus(QStringLiteral("《%1》").arg(work) + message);
                MessageBox::Show(&m_parts.window, message);
                return;
            }
            m_parts.showStatus(QStringLiteral("《%1》：共 %2 章").arg(work).arg(chapters.size()));
        });
    });
    m_workflows.RefreshBusy();
}

void WorkDetailsHandler::ApplyWorkPage(const WorkPageOutcome &work)
{
    // A page that could not be fetched says what failed (also a site's own
    // error page that leads nowhere); one that came back empty keeps the old
    // message.
    const bool fetchFailed = !work.report.ok() && work.report.error != FetchError::EmptyPage;
    if (!work.found() || (fetchFailed && work.tableOfContentsAddress.empty())) {
        Finish();
        const QString message = fetchFailed ? QString::fromStdString(FetchFailedMessageZh(work.report))
                                            : FromGbk(WorkNotFoundMessage());
        m_parts.showStatus(QStringLiteral("打开作品失败：") + message);
        MessageBox::Show(&m_parts.window, message);
        m_parts.tabs.SetPageEnabled(WorkPage::kIndex, false);
        m_parts.tabs.SetCurrentPage(ResultPage::kIndex);
        m_parts.searchBar.FocusKeyword(false);
        return;
    }
    m_parts.tabs.SetPageEnabled(WorkPage::kIndex, true);
    m_parts.work.ShowData(work.data);
    m_workflows.loadedWork().data = work.data;
}
