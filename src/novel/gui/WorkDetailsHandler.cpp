#include "WorkDetailsHandler.h"

#include "novel/SiteRequests.h"
#include "app/gui/MainWindow.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/WorkFolder.h"
#include "novel/gui/SavedChapterMark.h"
#include "novel/gui/ResultRowSource.h"
#include "novel/gui/WindowChoices.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/ListViews.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PictureBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/TabControl.h"

#include <QBrush>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTreeWidget>

namespace {

// Columns of a result row.
constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;
constexpr int kCoverAddressColumn = 3;

QString CurrentRowText(QTreeWidget *list, int column)
{
    QTreeWidgetItem *row = list->currentItem();
    return row == nullptr ? QString() : row->text(column);
}

} // namespace

WorkDetailsHandler::WorkDetailsHandler(MainWindow &window, WorkflowSet &workflows)
    : m_window(window), m_workflows(workflows)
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
    const WorkPage &page = m_window.workPage();
    page.workName()->clear();
    page.workData()->clear();
    page.cover()->SetPicture(QPixmap());
    ResetChapterColumns();
    page.downloadStatus()->setText(QStringLiteral("已取消"));
    // Nothing is left for a download, an export or the reader to act on.
    m_workflows.loadedWork() = LoadedWork{};
    m_window.ShowStatus(QStringLiteral("已取消打开作品"));
}

void WorkDetailsHandler::Finish()
{
    m_done = true;
    m_workflows.RefreshBusy();
}

void WorkDetailsHandler::OnWorkChosen()
{
    Cancel();
    const WorkPage &page = m_window.workPage();
    page.selectAll()->setEnabled(true);
    page.downloadStatus()->clear();
    // Enabled first, so that even the first choice shows the work's page at
    // once; a work page that comes back empty disables it again below.
    m_window.tabs()->SetPageEnabled(WorkPage::kIndex, true);
    m_window.tabs()->SetCurrentPage(WorkPage::kIndex);

    QTreeWidget *results = m_window.resultPage().resultList();
    const std::string workName = ToGbk(CurrentRowText(results, kNameColumn));
    const std::string workLink = ToGbk(CurrentRowText(results, kAddressColumn));
    const std::string coverAddress = ToGbk(CurrentRowText(results, kCoverAddressColumn));

    // A row of a search over every source loads with its own source: its
    // expressions, its choices, its folder.
    const std::optional<SearchSource> own = ResultRowSource(m_window, results->currentItem());
    const ActiveSource source = own ? own->source : m_window.activeSource();
    const FetchChoices choices = own ? own->choices : ReadFetchChoices(m_window);
    page.cover()->SetPicture(QPixmap());
    page.workName()->setText(FromGbk(workName));
    ResetChapterColumns();

    const std::string address = CompleteWorkAddress(workLink, source);

    // The chapter list now belongs to this work, and so do the folder and
    // the expressions its download and reader use.
    LoadedWork &loaded = m_workflows.loadedWork();
    loaded = LoadedWork{};
    loaded.source = source;
    loaded.source.name = own ? own->source.name : ToGbk(m_window.sourceName()->text());
    loaded.name = workName;
    loaded.address = address;
    loaded.coverAddress = coverAddress;

    m_done = false;
    m_window.ShowStatus(QStringLiteral("正在打开《%1》…").arg(page.workName()->text()));
    StageLog *log = &m_workflows.stageLog();
    const std::filesystem::path programFolder = m_window.programFolder();
    const std::string sourceName = loaded.source.name;
    m_task = StartGuiTask(m_workflows.tasks(), &m_window, [this, coverAddress, address, source, choices, log,
                                                           programFolder, workName, sourceName](
                                                              BackgroundTask &task, const GuiPost &post) {
        NovelFetcher fetcher;
        fetcher.SetCancelFlag(task.cancelFlag());
        PrepareFetcher(fetcher, source, programFolder);
        std::string picture = fetcher.FetchPicture(coverAddress, nullptr, address);
        post([this, picture = std::move(picture)] { ShowPicture(m_window.workPage().cover(), picture); });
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
            FillChapterList(chapters, saved);
            std::vector<DownloadChapter> &listed = m_workflows.loadedWork().chapters;
            listed.clear();
            for (size_t i = 0; i < chapters.size(); ++i)
                listed.push_back({static_cast<int>(i) + 1, chapters[i].title, chapters[i].address});
            Finish();
            const QString work = m_window.workPage().workName()->text();
            // An empty list is explained: the table of contents could not be
            // fetched (the page itself is in the debug window).
            if (chapters.empty() && !contents.address.empty() && !contents.report.ok()) {
                const QString message =
                    QStringLiteral("无法打开目录：") + QString::fromStdString(FetchErrorTextZh(contents.report));
                m_window.ShowStatus(QStringLiteral("《%1》").arg(work) + message);
                MessageBox::Show(&m_window, message);
                return;
            }
            m_window.ShowStatus(QStringLiteral("《%1》：共 %2 章").arg(work).arg(chapters.size()));
        });
    });
    m_workflows.RefreshBusy();
}

void WorkDetailsHandler::ApplyWorkPage(const WorkPageOutcome &work)
{
    const WorkPage &page = m_window.workPage();
    // A page that could not be fetched says what failed (also a site's own
    // error page that leads nowhere); one that came back empty keeps the old
    // message.
    const bool fetchFailed = !work.report.ok() && work.report.error != FetchError::EmptyPage;
    if (!work.found() || (fetchFailed && work.tableOfContentsAddress.empty())) {
        Finish();
        const QString message = fetchFailed ? QString::fromStdString(FetchFailedMessageZh(work.report))
                                            : FromGbk(WorkNotFoundMessage());
        m_window.ShowStatus(QStringLiteral("打开作品失败：") + message);
        MessageBox::Show(&m_window, message);
        m_window.tabs()->SetPageEnabled(WorkPage::kIndex, false);
        m_window.tabs()->SetCurrentPage(ResultPage::kIndex);
        m_window.searchBox()->setFocus();
        return;
    }
    m_window.tabs()->SetPageEnabled(WorkPage::kIndex, true);
    page.workData()->setText(FromGbk(work.data));
    m_workflows.loadedWork().data = work.data;
}

void WorkDetailsHandler::ResetChapterColumns()
{
    QTreeWidget *list = m_window.workPage().chapterList();
    list->clear();
    list->setColumnCount(0);
    AddListColumns(list, {{QStringLiteral("章节列表"), 300}, {QStringLiteral("链接"), 0}});
}

void WorkDetailsHandler::FillChapterList(const std::vector<ChapterRow> &chapters,
                                         const std::map<std::string, std::string> &saved)
{
    QTreeWidget *list = m_window.workPage().chapterList();
    list->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<qsizetype>(chapters.size()));
    for (const ChapterRow &chapter : chapters) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, FromGbk(chapter.title));
        item->setText(1, FromGbk(chapter.address));
        item->setCheckState(0, Qt::Unchecked);
        if (!chapter.downloadable()) {
            // A link that is not followed keeps its title, greyed, with the reason.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            item->setForeground(0, QBrush(Qt::gray));
            item->setToolTip(0, QString::fromStdString(chapter.unfollowableReason));
        } else if (const auto file = saved.find(chapter.address); file != saved.end()) {
            SavedChapterMark::Set(item, FromGbk(file->second));
        }
        items.append(item);
    }
    list->addTopLevelItems(items);
}
