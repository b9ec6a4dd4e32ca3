// The search over every source, behind 按钮_搜索 when 选择框_全部书源 is
// ticked: the sources' threads run in a background task, and each source's
// answer is posted to the window as it comes.

#include "SearchHandler.h"

#include "app/AppState.h"
#include "app/gui/MainWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "novel/MultiSourceSearch.h"
#include "novel/gui/ResultRowSource.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"
#include "sources/SourceStoreSetup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;
constexpr int kCoverAddressColumn = 3;

} // namespace

bool SearchHandler::AllSourcesTicked() const
{
    const auto *box = m_window.findChild<QCheckBox *>(QStringLiteral("选择框_全部书源"));
    return box != nullptr && box->isChecked();
}

void SearchHandler::StartAllSources()
{
    std::vector<SearchSource> sources;
    {
        const OpenedStore opened = OpenSourceStore(m_window.programFolder());
        if (opened.store->IsOpen())
            sources = SearchSourcesFromStore(*opened.store);
    }
    QTreeWidget *list = m_window.resultPage().resultList();
    list->clear();
    list->setColumnHidden(ResultPage::kSourceColumn, false);
    if (DebugWindow *debug = m_window.debugWindow())
        debug->ShowSearch(ToGbk(QStringLiteral("全部书源：%1 个").arg(sources.size())), {});
    if (sources.empty()) {
        MessageBox::Show(&m_window, QStringLiteral("书源库里没有书源"));
        return;
    }
    const std::string keyword = ToGbk(m_window.searchBox()->text());
    m_done = false;
    m_window.searchButton()->setText(QStringLiteral("停止搜索"));
    m_task = StartGuiTask(m_workflows.tasks(), &m_window,
                          [this, sources, keyword](BackgroundTask &task, const GuiPost &post) {
                              MultiSourceSearch::Options options;
                              options.cancel = task.cancelFlag();
                              MultiSourceSearch::Run(sources, keyword, options,
                                                     [this, &post](const SourceSearchResult &result) {
                                                         post([this, result] { ApplySourceResult(result); });
                                                     });
                              post([this] {
                                  Finish();
                                  if (m_window.resultPage().resultList()->topLevelItemCount() == 0)
                                      MessageBox::Show(&m_window, QStringLiteral("暂不数据，请换其他的采集源"));
                              });
                          });
    m_workflows.RefreshBusy();
}

void SearchHandler::ApplySourceResult(const SourceSearchResult &result)
{
    const QString source = FromGbk(result.source.source.name);
    if (DebugWindow *debug = m_window.debugWindow()) {
        const QString outcome = result.status == SourceSearchStatus::Rows
                                    ? QStringLiteral("%1 部作品").arg(result.rows.size())
                                    : QString::fromUtf8(result.reasonZh);
        debug->AddSourceNote(QStringLiteral("书源「%1」%2：%3").arg(source, FromGbk(result.address), outcome));
    }
    QTreeWidget *list = m_window.resultPage().resultList();
    QList<QTreeWidgetItem *> items;
    for (size_t i = 0; i < result.rows.size(); ++i) {
        auto *item = new QTreeWidgetItem;
        item->setText(kNameColumn, FromGbk(result.rows[i].name));
        item->setText(kAddressColumn, FromGbk(result.rows[i].address));
        if (i < result.covers.size())
            item->setText(kCoverAddressColumn, FromGbk(result.covers[i]));
        item->setText(ResultPage::kSourceColumn, source);
        item->setData(ResultPage::kSourceColumn, Qt::UserRole, FromGbk(result.source.id));
        items.append(item);
    }
    list->addTopLevelItems(items);
}

std::optional<SearchSource> ResultRowSource(const MainWindow &window, const QTreeWidgetItem *row)
{
    if (row == nullptr)
        return std::nullopt;
    const QString id = row->data(ResultPage::kSourceColumn, Qt::UserRole).toString();
    if (id.isEmpty())
        return std::nullopt;
    SourceStore store;
    if (!store.Open(window.programFolder() / SourceStore::kFileName, SourceStore::Mode::ReadOnly))
        return std::nullopt;
    std::vector<SearchSource> found = SearchSourcesFromStore(store, {ToGbk(id)});
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}
