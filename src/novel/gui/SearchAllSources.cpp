// The search over many sources, behind 按钮_搜索 when 选择框_全部书源 is
// ticked: the sources ticked in the source manager, or every source when none
// is. The sources' threads run in a background task, each source's answer is
// posted to the window as it comes, and then its covers are fetched.

#include "SearchHandler.h"

#include "app/ProgramStore.h"
#include "diagnostics/gui/DebugWindow.h"
#include "novel/CoverFetchQueue.h"
#include "novel/MultiSourceSearch.h"
#include "novel/SiteRequests.h"
#include "novel/gui/ResultPage.h"
#include "novel/gui/ResultRowSource.h"
#include "novel/gui/SearchBar.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"
#include "sources/SourceStoreSetup.h"

#include <QCheckBox>
#include <QEvent>

#include <algorithm>
#include <functional>

namespace {

QString ScopeLine(const SearchScope &scope)
{
    return (scope.picked ? QStringLiteral("已勾选书源：%1 个") : QStringLiteral("全部书源：%1 个"))
        .arg(scope.sources.size());
}

void ShowScopeTip(QCheckBox *box, const SearchScope &scope)
{
    const QString how = scope.picked ? QStringLiteral("同时搜索在书源管理中勾选的书源，每个书源用自己的选项")
                                     : QStringLiteral("同时搜索全部书源，每个书源用自己的选项；"
                                                      "在书源管理中勾选书源则只搜索勾选的");
    box->setToolTip(ScopeLine(scope) + QLatin1Char('\n') + how);
}

// Reads the store as it is, without making one: hovering over a box must
// not create files.
void RefreshScopeTip(QCheckBox *box, const std::filesystem::path &programFolder)
{
    SearchScope scope;
    SourceStore store;
    store.SetBusyTimeout(100); // a store another program holds must not freeze the window
    if (store.Open(programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly))
        scope = SearchScopeFromStore(store);
    ShowScopeTip(box, scope);
}

// Runs `refresh` just before the watched widget shows its tooltip.
class ToolTipWatcher : public QObject {
public:
    ToolTipWatcher(QObject *parent, std::function<void()> refresh) : QObject(parent), m_refresh(std::move(refresh)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip)
            m_refresh();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_refresh;
};

} // namespace

void SearchHandler::WatchAllSourcesBox()
{
    QCheckBox *box = m_parts.searchBar.allSourcesBox();
    // The watcher lives with the box and holds only what it needs; this
    // handler may go first.
    box->installEventFilter(
        new ToolTipWatcher(box, [box, folder = m_parts.programFolder] { RefreshScopeTip(box, folder); }));
    RefreshScopeTip(box, m_parts.programFolder);
}

void SearchHandler::StartAllSources()
{
    SearchScope scope;
    {
        const OpenedStore opened = OpenProgramStore(m_parts.programFolder);
        if (opened.store->IsOpen())
            scope = SearchScopeFromStore(*opened.store);
    }
    ShowScopeTip(m_parts.searchBar.allSourcesBox(), scope);
    m_parts.results.SetRows({}, true);
    m_sourceRows.clear();
    m_failedSources.clear();
    m_sourceCount = scope.sources.size();
    m_rowsShown = true; // the list is this search's from now on
    ShowFailedSources();
    if (DebugWindow *debug = m_parts.debugWindow())
        debug->ShowSearch(ToGbk(ScopeLine(scope)), {});
    if (scope.sources.empty()) {
        MessageBox::Show(&m_parts.window, QStringLiteral("书源库里没有书源"));
        return;
    }
    const std::string keyword = ToGbk(m_parts.searchBar.Keyword());
    m_done = false;
    m_parts.searchBar.ShowSearching(true);
    m_parts.showStatus(QStringLiteral("正在搜索 %1 个书源…").arg(m_sourceCount));
    m_task = StartGuiTask(
        m_workflows.tasks(), &m_parts.window,
        [this, sources = std::move(scope.sources), keyword](BackgroundTask &task, const GuiPost &post) {
            CoverFetchQueue covers(task.cancelFlag(), [this, &post](const CoverFetchQueue::Cover &cover,
                                                                     ByteBuffer picture) {
                post([this, cover, picture = std::move(picture)] {
                    ShowSourceCover(cover.group, cover.position, cover.address, picture);
                });
            });
            MultiSourceSearch::Options options;
            options.cancel = task.cancelFlag();
            options.programFolder = m_parts.programFolder;
            MultiSourceSearch::Run(sources, keyword, options, [this, &post, &covers, &options](const SourceSearchResult &result) {
                post([this, result] { ApplySourceResult(result); });
                // Queued after the rows were posted, so every cover finds
                // its row already in the list.
                const size_t count = std::min(result.rows.size(), result.covers.size());
                covers.Add(result.index,
                           std::vector<std::string>(result.covers.begin(),
                                                    result.covers.begin() + static_cast<long>(count)),
                           result.report.finalAddress.empty() ? result.address : result.report.finalAddress,
                           SiteRequestFor(result.source.source, options.programFolder));
            });
            covers.Finish();
            post([this] { FinishAllSources(); });
        });
    m_workflows.RefreshBusy();
}

void SearchHandler::ApplySourceResult(const SourceSearchResult &result)
{
    const QString source = FromGbk(result.source.source.name);
    if (DebugWindow *debug = m_parts.debugWindow()) {
        const QString outcome = result.status == SourceSearchStatus::Rows
                                    ? QStringLiteral("%1 部作品").arg(result.rows.size())
                                    : QString::fromUtf8(result.reasonZh);
        debug->AddSourceNote(QStringLiteral("书源「%1」%2：%3").arg(source, FromGbk(result.address), outcome));
    }
    if (result.status == SourceSearchStatus::Failed || result.status == SourceSearchStatus::TimedOut) {
        m_failedSources << QStringLiteral("%1：%2").arg(source, QString::fromUtf8(result.reasonZh));
        ShowFailedSources();
    }
    m_sourceRows[result.index] = {m_parts.results.RowCount(), static_cast<int>(result.rows.size()), result.source.id};
    std::vector<ResultRow> rows;
    rows.reserve(result.rows.size());
    for (size_t i = 0; i < result.rows.size(); ++i) {
        const std::string cover = i < result.covers.size() ? result.covers[i] : std::string();
        rows.push_back({result.rows[i].name, result.rows[i].address, cover, result.source.id, result.source.source.name});
    }
    m_parts.results.AppendRows(rows);
}

void SearchHandler::ShowFailedSources()
{
    if (m_failedSources.isEmpty()) {
        m_parts.results.ShowNote(QString());
        return;
    }
    const QString head = QStringLiteral("%1 个书源搜索失败：").arg(m_failedSources.size());
    m_parts.results.ShowNote(head + m_failedSources.join(QStringLiteral("；")),
                                   head + QLatin1Char('\n') + m_failedSources.join(QLatin1Char('\n')));
}

void SearchHandler::FinishAllSources()
{
    Finish();
    const int rows = m_parts.results.RowCount();
    QString status = QStringLiteral("搜索完成：%1 部作品（%2 个书源）").arg(rows).arg(m_sourceCount);
    if (!m_failedSources.isEmpty())
        status += QStringLiteral("，%1 个书源失败").arg(m_failedSources.size());
    m_parts.showStatus(status);
    if (rows > 0)
        return;
    // Every source failing is not the same as every site finding nothing.
    if (static_cast<size_t>(m_failedSources.size()) == m_sourceCount)
        MessageBox::Show(&m_parts.window, QStringLiteral("全部书源搜索失败：\n") + m_failedSources.join(QLatin1Char('\n')));
    else
        MessageBox::Show(&m_parts.window, QStringLiteral("暂不数据，请换其他的采集源"));
}

void SearchHandler::ShowSourceCover(size_t sourceIndex, size_t position, const std::string &coverAddress,
                                    const std::string &pictureBytes)
{
    const auto found = m_sourceRows.find(sourceIndex);
    if (found == m_sourceRows.end() || position >= static_cast<size_t>(found->second.count))
        return;
    const int row = found->second.first + static_cast<int>(position);
    // Rows that moved (the list was changed under the search) keep what
    // they have rather than take another source's cover.
    if (row >= m_parts.results.RowCount() || m_parts.results.Row(row).sourceId != found->second.id)
        return;
    ShowCoverOnRow(row, coverAddress, pictureBytes);
}

std::optional<SearchSource> ResultRowSource(const std::filesystem::path &programFolder, const ResultRow &row)
{
    if (row.sourceId.empty())
        return std::nullopt;
    SourceStore store;
    if (!store.Open(programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly))
        return std::nullopt;
    std::vector<SearchSource> found = SearchSourcesFromStore(store, {row.sourceId});
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}
