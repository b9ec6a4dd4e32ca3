/*
 * Builds the search result page: a five-column tree list with a wrapping note label under it. Rows
 * enter through SetRows, AppendRows and AddCurrentRow, which all fill cells with WriteRow, and
 * leave through Row and CurrentRow via ReadRow, which reads the same columns back, so a written
 * row reads back unchanged. The source ID is stored as user data on the source column rather than
 * as text. Whether the source column is hidden also records whether the list holds an
 * across-sources search, which acrossSources reads.
 */
#include "ResultPage.h"

#include "platform/gui/ListViews.h"
#include "platform/gui/QtText.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The columns of a row. The addresses have columns of their own, hidden,
// as the list was first laid out; the source's ID rides with its name.
constexpr int kCoverColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;
constexpr int kCoverAddressColumn = 3;
constexpr int kSourceColumn = 4;

} // namespace

ResultPage::ResultPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("page_搜索作品"));

    m_resultList = NewListView(QStringLiteral("超级列表框_搜列表"));
    AddListColumns(m_resultList, {{QStringLiteral("     封面"), 100},
                                  {QStringLiteral("作品名称"), 610},
                                  {QStringLiteral("作品链接"), 0},
                                  {QStringLiteral("主图链接"), 0},
                                  {QStringLiteral("书源"), 100}});
    // The source column shows only after a search over every source.
    m_resultList->setColumnHidden(kSourceColumn, true);
    // Column 0 shows the covers, drawn at the cover surface's size.
    m_resultList->setIconSize(QSize(100, 132));
    // The name takes whatever width the window has.
    m_resultList->header()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    m_resultList->setToolTip(QStringLiteral("单击或回车打开作品"));

    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("标签_结果说明"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines at most: a long list goes on in the tooltip, one source a line.
    m_note->setMaximumHeight(m_note->fontMetrics().lineSpacing() * 2 + 4);
    // The ignored horizontal policy keeps a long note from widening the page; the text wraps or is
    // cut instead.
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    // Stays hidden until ShowNote is given a non-empty text.
    m_note->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_resultList);
    layout->addWidget(m_note);
}

void ResultPage::ShowNote(const QString &text, const QString &toolTip) const
{
    m_note->setText(text);
    // Without a separate tooltip the note's own text is used, so a note cut at two lines can still
    // be read whole.
    m_note->setToolTip(toolTip.isEmpty() ? text : toolTip);
    m_note->setVisible(!text.isEmpty());
}

void ResultPage::WriteRow(QTreeWidgetItem &item, const ResultRow &row)
{
    item.setText(kNameColumn, FromGbk(row.name));
    item.setText(kAddressColumn, FromGbk(row.address));
    item.setText(kCoverAddressColumn, FromGbk(row.coverAddress));
    item.setText(kSourceColumn, FromGbk(row.sourceName));
    // An empty ID is stored as an invalid QVariant, which reads back through toString() as empty,
    // so ordinary search rows keep an empty sourceId.
    item.setData(kSourceColumn, Qt::UserRole, row.sourceId.empty() ? QVariant() : QVariant(FromGbk(row.sourceId)));
}

void ResultPage::SetRows(const std::vector<ResultRow> &rows, bool acrossSources)
{
    m_resultList->clear();
    // Set before appending; this visibility is the flag acrossSources() reports, so the default
    // false marks the list as an ordinary search.
    m_resultList->setColumnHidden(kSourceColumn, !acrossSources);
    AppendRows(rows);
}

void ResultPage::AppendRows(const std::vector<ResultRow> &rows)
{
    // The items are built first and handed over in one addTopLevelItems call; the list then owns
    // them.
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const ResultRow &row : rows) {
        auto *item = new QTreeWidgetItem;
        WriteRow(*item, row);
        items.append(item);
    }
    m_resultList->addTopLevelItems(items);
}

void ResultPage::AddCurrentRow(const ResultRow &row)
{
    // Giving the list as parent appends the item after the existing rows.
    auto *item = new QTreeWidgetItem(m_resultList);
    WriteRow(*item, row);
    m_resultList->setCurrentItem(item);
}

void ResultPage::Clear()
{
    // Leaves the source column's visibility and the note as they were, so acrossSources() keeps
    // its earlier answer.
    m_resultList->clear();
}

bool ResultPage::acrossSources() const
{
    return !m_resultList->isColumnHidden(kSourceColumn);
}

int ResultPage::RowCount() const
{
    return m_resultList->topLevelItemCount();
}

namespace {

ResultRow ReadRow(const QTreeWidgetItem *item)
{
    if (item == nullptr)
        return {};
    // The braces follow ResultRow's field order (name, address, coverAddress, sourceId,
    // sourceName); the ID comes from the user data and the name from the cell text.
    return {ToGbk(item->text(kNameColumn)), ToGbk(item->text(kAddressColumn)), ToGbk(item->text(kCoverAddressColumn)),
            ToGbk(item->data(kSourceColumn, Qt::UserRole).toString()), ToGbk(item->text(kSourceColumn))};
}

} // namespace

ResultRow ResultPage::Row(int index) const
{
    // topLevelItem gives null for an index outside the list, so for example Row(RowCount())
    // returns an empty row.
    return ReadRow(m_resultList->topLevelItem(index));
}

std::optional<ResultRow> ResultPage::CurrentRow() const
{
    const QTreeWidgetItem *item = m_resultList->currentItem();
    if (item == nullptr)
        return std::nullopt;
    return ReadRow(item);
}

void ResultPage::ShowCover(int index, const QIcon &picture, const std::string &coverAddress)
{
    QTreeWidgetItem *item = m_resultList->topLevelItem(index);
    if (item == nullptr)
        return;
    // The address is stored with the picture so that Row reads back the address this cover came
    // from.
    item->setText(kCoverAddressColumn, FromGbk(coverAddress));
    item->setIcon(kCoverColumn, picture);
}
