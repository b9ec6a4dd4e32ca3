#include "WorkPage.h"

#include "novel/gui/SavedChapterMark.h"
#include "platform/gui/ListViews.h"
#include "platform/gui/PictureBox.h"
#include "platform/gui/QtText.h"

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The columns of a chapter row; the address is hidden.
constexpr int kTitleColumn = 0;
constexpr int kAddressColumn = 1;

// The cover's size on the page at scale 1; it shrinks on small screens.
constexpr QSize kCoverSize(200, 264);

QLabel *NewLabel(const QString &objectName, const QString &text = QString())
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // work names and data come from web pages
    label->setObjectName(objectName);
    return label;
}

// Every row of the chapter list carries a check box, unchecked when the row
// is added, whoever adds it.
void GiveNewRowsCheckBoxes(QTreeWidget *list)
{
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                     [list](const QModelIndex &parent, int first, int last) {
                         if (parent.isValid())
                             return;
                         for (int row = first; row <= last; ++row) {
                             QTreeWidgetItem *item = list->topLevelItem(row);
                             if (item != nullptr && !item->data(0, Qt::CheckStateRole).isValid())
                                 item->setCheckState(0, Qt::Unchecked);
                         }
                     });
}

// "全选" shows whether every chapter it would tick is ticked (saved ones
// apart, unless all are saved): unticked when another work loads, ticked
// when the user has ticked the last row by hand. Changes of
// many rows at once (a whole list filled or ticked) are looked at once, when
// the window is next idle.
void MakeSelectAllFollow(QTreeWidget *list, QCheckBox *selectAll)
{
    auto *pending = new QTimer(selectAll);
    pending->setSingleShot(true);
    pending->setInterval(0);
    QObject::connect(pending, &QTimer::timeout, selectAll, [list, selectAll] {
        const QSignalBlocker quiet(selectAll);
        selectAll->setChecked(SavedChapterMark::AllSelected(list));
    });
    const auto look = [pending] { pending->start(); };
    QAbstractItemModel *model = list->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, pending, look);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, pending, look);
    QObject::connect(model, &QAbstractItemModel::modelReset, pending, look);
    QObject::connect(model, &QAbstractItemModel::dataChanged, pending,
                     [look](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                         if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
                             look();
                     });
}

} // namespace

WorkPage::WorkPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("page_作品详情"));

    m_workName = NewLabel(QStringLiteral("透明标签_作品名"));
    m_workName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_cover = new AspectPicture;
    m_cover->setObjectName(QStringLiteral("图片框1"));
    // Full width always; on a low screen it gives up height before the list.
    m_cover->setMinimumSize(kCoverSize.width(), kCoverSize.height() / 2);
    m_cover->setMaximumSize(kCoverSize);
    m_cover->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    m_workData = NewLabel(QStringLiteral("透明标签_数据"), QStringLiteral("7感觉分隔符\r\n湖广会馆"));
    // Work data often runs over two lines; long ones wrap instead of
    // widening the window.
    m_workData->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_workData->setWordWrap(true);
    m_workData->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_workData->setMaximumHeight(m_workData->fontMetrics().lineSpacing() * 3 + 4);
    m_workData->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_chapterList = NewListView(QStringLiteral("超级列表框_章节列表"));
    AddListColumns(m_chapterList, {{QStringLiteral("章节列表"), 300}, {QStringLiteral("链接"), 0}});
    GiveNewRowsCheckBoxes(m_chapterList);
    // The title takes the list's width, also after a work load has rebuilt
    // the columns.
    QHeaderView *header = m_chapterList->header();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    QObject::connect(header, &QHeaderView::sectionCountChanged, header, [header](int, int count) {
        if (count > 0)
            header->setSectionResizeMode(0, QHeaderView::Stretch);
    });
    m_chapterList->setToolTip(QStringLiteral("双击或回车阅读，空格勾选"));

    m_selectAll = new QCheckBox(QStringLiteral("全选"));
    m_selectAll->setObjectName(QStringLiteral("选择框1"));
    MakeSelectAllFollow(m_chapterList, m_selectAll);

    m_downloadStatus = NewLabel(QStringLiteral("透明标签_下载状态"));
    m_downloadStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_openFolder = new QPushButton(QStringLiteral("打开文件夹"));
    m_openFolder->setObjectName(QStringLiteral("按钮_下载1"));

    m_download = new QPushButton(QStringLiteral("下载"));
    m_download->setObjectName(QStringLiteral("按钮_下载"));

    // The progress and the summary have a line of their own under the list,
    // so a narrow (scaled) window never squeezes them to nothing; the
    // buttons share the row below, under the cover too.
    m_downloadStatus->setWordWrap(true);
    m_downloadStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(m_workName, 0, 0);
    grid->addWidget(m_workData, 0, 1);
    grid->addWidget(m_cover, 1, 0, 2, 1, Qt::AlignTop | Qt::AlignHCenter);
    grid->addWidget(m_chapterList, 1, 1);
    grid->addWidget(m_downloadStatus, 2, 1);
    m_downloadRow = new QHBoxLayout;
    m_downloadRow->addWidget(m_selectAll);
    m_downloadRow->addStretch(1);
    m_downloadRow->addWidget(m_openFolder);
    m_downloadRow->addWidget(m_download);
    grid->addLayout(m_downloadRow, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    m_stop = new QPushButton(QStringLiteral("停止"));
    m_stop->setObjectName(QStringLiteral("按钮_停止下载"));
    m_stop->setEnabled(false);
    m_downloadRow->addWidget(m_stop);
    m_settings = new QPushButton(QStringLiteral("下载设置"));
    m_settings->setObjectName(QStringLiteral("按钮_下载设置"));
    m_downloadRow->addWidget(m_settings);
    // The keyboard goes through the page as it reads: the list, then the
    // row of buttons from the left (导出, added later, comes last).
    QWidget::setTabOrder(m_chapterList, m_selectAll);
    QWidget::setTabOrder(m_selectAll, m_openFolder);
    QWidget::setTabOrder(m_openFolder, m_download);
    QWidget::setTabOrder(m_download, m_stop);
    QWidget::setTabOrder(m_stop, m_settings);
}

void WorkPage::AddDownloadButton(QPushButton *button)
{
    m_downloadRow->insertWidget(m_downloadRow->indexOf(m_stop), button);
    QWidget::setTabOrder(m_download, button);
    QWidget::setTabOrder(button, m_stop);
}

std::vector<QWidget *> WorkPage::downloadStarters() const
{
    return {m_selectAll, m_download};
}

void WorkPage::ShowWork(const std::string &name)
{
    m_selectAll->setEnabled(true);
    m_downloadStatus->clear();
    m_cover->SetPicture(QPixmap());
    m_workName->setText(FromGbk(name));
    ResetChapters();
}

void WorkPage::ShowCover(const std::string &pictureBytes)
{
    ShowPicture(m_cover, pictureBytes);
}

void WorkPage::ShowData(const std::string &data)
{
    m_workData->setText(FromGbk(data));
}

void WorkPage::Clear(const QString &status)
{
    m_workName->clear();
    m_workData->clear();
    m_cover->SetPicture(QPixmap());
    ResetChapters();
    m_downloadStatus->setText(status);
}

QString WorkPage::WorkName() const
{
    return m_workName->text();
}

void WorkPage::ResetChapters()
{
    m_chapterList->clear();
    m_chapterList->setColumnCount(0);
    AddListColumns(m_chapterList, {{QStringLiteral("章节列表"), 300}, {QStringLiteral("链接"), 0}});
}

void WorkPage::SetChapters(const std::vector<ChapterRow> &chapters, const std::map<std::string, std::string> &saved)
{
    m_chapterList->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<qsizetype>(chapters.size()));
    for (const ChapterRow &chapter : chapters) {
        auto *item = new QTreeWidgetItem;
        item->setText(kTitleColumn, FromGbk(chapter.title));
        item->setText(kAddressColumn, FromGbk(chapter.address));
        item->setCheckState(kTitleColumn, Qt::Unchecked);
        if (!chapter.downloadable()) {
            // A link that is not followed keeps its title, greyed, with the reason.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            item->setForeground(kTitleColumn, QBrush(Qt::gray));
            item->setToolTip(kTitleColumn, QString::fromStdString(chapter.unfollowableReason));
        } else if (const auto file = saved.find(chapter.address); file != saved.end()) {
            SavedChapterMark::Set(item, FromGbk(file->second));
        }
        items.append(item);
    }
    m_chapterList->addTopLevelItems(items);
}

int WorkPage::ChapterCount() const
{
    return m_chapterList->topLevelItemCount();
}

std::vector<DownloadChapter> WorkPage::ListedChapters() const
{
    std::vector<DownloadChapter> chapters;
    const int count = m_chapterList->topLevelItemCount();
    chapters.reserve(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        const QTreeWidgetItem *item = m_chapterList->topLevelItem(row);
        chapters.push_back({row + 1, ToGbk(item->text(kTitleColumn)), ToGbk(item->text(kAddressColumn))});
    }
    return chapters;
}

std::vector<int> WorkPage::TickedChapters() const
{
    std::vector<int> chosen;
    const int count = m_chapterList->topLevelItemCount();
    for (int row = 0; row < count; ++row)
        if (m_chapterList->topLevelItem(row)->checkState(kTitleColumn) == Qt::Checked)
            chosen.push_back(row + 1);
    return chosen;
}

int WorkPage::CurrentChapter() const
{
    QTreeWidgetItem *item = m_chapterList->currentItem();
    return item == nullptr ? -1 : m_chapterList->indexOfTopLevelItem(item);
}

void WorkPage::SelectChapter(int row)
{
    if (QTreeWidgetItem *item = m_chapterList->topLevelItem(row)) {
        m_chapterList->setCurrentItem(item);
        m_chapterList->scrollToItem(item);
    }
}

void WorkPage::ApplySelectAll()
{
    m_downloadStatus->clear();
    SavedChapterMark::SelectAll(m_chapterList, m_selectAll->isChecked());
}

void WorkPage::ClearMark(int number)
{
    QTreeWidgetItem *item = m_chapterList->topLevelItem(number - 1);
    if (item == nullptr)
        return;
    item->setData(kTitleColumn, Qt::ForegroundRole, QVariant());
    item->setData(kTitleColumn, Qt::DecorationRole, QVariant());
    item->setToolTip(kTitleColumn, QString());
}

void WorkPage::MarkChapter(const ChapterResult &result)
{
    QTreeWidgetItem *item = m_chapterList->topLevelItem(result.number - 1);
    if (item == nullptr || ToGbk(item->text(kAddressColumn)) != result.address)
        return; // the list shows another work now
    ClearMark(result.number);
    if (result.saved()) {
        item->setCheckState(kTitleColumn, Qt::Unchecked);
        SavedChapterMark::Set(item, QString::fromStdString(result.fileName));
        return;
    }
    item->setCheckState(kTitleColumn, Qt::Checked);
    item->setForeground(kTitleColumn, QBrush(Qt::red));
    item->setIcon(kTitleColumn, QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    const std::string reason = result.ReasonZh();
    item->setToolTip(kTitleColumn, QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())));
}

void WorkPage::ShowDownloadStatus(const QString &text)
{
    m_downloadStatus->setText(text);
}

void WorkPage::ShowDownloadFolder(const QString &where)
{
    m_downloadStatus->setToolTip(where);
    m_openFolder->setToolTip(where);
}

void WorkPage::SetStopEnabled(bool enabled)
{
    m_stop->setEnabled(enabled);
}
