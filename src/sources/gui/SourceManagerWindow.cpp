/*
 * A dialog listing the stored sources in a ten-column tree: the ID with a pick check box, the
 * name, the seven texts and the date. Load and FillRows build the rows from the store; after a
 * change made through Add, Modify, Delete or an import, only the affected rows are updated or the
 * list is rebuilt. Choosing a row by double-click or Enter reads its choices and extras from the
 * store, makes it the active source through the callback and the configuration file, and closes
 * the dialog. Run opens the program's store, shows the window and returns the chosen choices.
 * Ticks are written to the store as they change and undone in the list when the write fails.
 */
#include "SourceManagerWindow.h"

#include "app/ProgramStore.h"

#include "app/ActiveSourceConfig.h"
#include "platform/gui/ListViews.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PlainToolTip.h"
#include "platform/gui/QtText.h"
#include "platform/gui/WindowSettings.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStoreSetup.h"
#include "sources/gui/AddSourceDialog.h"
#include "sources/gui/ModifySourceDialog.h"
#include "sources/gui/SourceFileActions.h"
#include "sources/gui/StoreSetupNotes.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Column layout used throughout: 0 the ID, 1 the name, 2 to 8 the seven texts in store order, 9
// the date; RowCells, SourceOfRow and SetSourceCells all depend on it.
constexpr int kIdColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kDateColumn = 9;
// Column 0 shows the ID beside the row's check box; wide enough for both.
constexpr int kIdColumnWidth = 56;
// The tick as last stored, on column 0, so that a change of the check
// state can be told from the other changes of a row.
constexpr int kPickedRole = Qt::UserRole + 1;

// Turns a failed write's status into the user's message; any status not listed gets the generic
// refusal text.
QString StoreProblem(StoreStatus status)
{
    switch (status) {
    case StoreStatus::Busy: return QStringLiteral("书源库正被其他程序占用，请稍后再试");
    case StoreStatus::ReadOnly: return QStringLiteral("书源库不能写入（只读）");
    case StoreStatus::Missing: return QStringLiteral("书源库文件不见了");
    case StoreStatus::NoSuchRow: return QStringLiteral("这个书源已不存在");
    case StoreStatus::DiskFull: return QStringLiteral("磁盘已满");
    case StoreStatus::NotOpen: return QStringLiteral("书源库没有打开");
    default: return QStringLiteral("书源库拒绝了修改");
    }
}

// Ten cells in column order, each converted from GBK.
QStringList RowCells(const SourceRecord &row)
{
    const ActiveSource &s = row.source;
    QStringList cells;
    for (const std::string *text : {&row.id, &s.name, &s.searchAddress, &s.searchList, &s.workData, &s.workPicture,
                                    &s.tableOfContents, &s.chapterLink, &s.chapterContent, &row.date})
        cells << FromGbk(*text);
    return cells;
}

// Columns 1 to 8 of a list row: the name and the seven texts.
ActiveSource SourceOfRow(const QTreeWidgetItem &item)
{
    // Reads columns 1 to 8 back into a source; the list holds no extras or choices, so those stay
    // at their defaults here and Choose fetches them from the store.
    ActiveSource source;
    std::string *fields[] = {&source.name,        &source.searchAddress,   &source.searchList,
                             &source.workData,    &source.workPicture,     &source.tableOfContents,
                             &source.chapterLink, &source.chapterContent};
    int column = kNameColumn;
    for (std::string *field : fields)
        *field = ToGbk(item.text(column++));
    return source;
}

// Writes columns 1 to 9, the date last; the ID in column 0 is left as it is.
void SetSourceCells(QTreeWidgetItem &item, const ActiveSource &source, const std::string &date)
{
    const std::string *fields[] = {&source.name,        &source.searchAddress,   &source.searchList,
                                   &source.workData,    &source.workPicture,     &source.tableOfContents,
                                   &source.chapterLink, &source.chapterContent,  &date};
    int column = kNameColumn;
    for (const std::string *field : fields)
        item.setText(column++, FromGbk(*field));
}

// Expressions are long and their columns narrow: each cell shows its whole
// text when the mouse rests on it.
void ShowWholeTextsAsToolTips(QTreeWidgetItem &item)
{
    // Columns 2 to 8 only: the name's tool tip is set by MarkActiveRow and the ID's by AppendRow.
    for (int column = kNameColumn + 1; column < kDateColumn; ++column)
        item.setData(column, Qt::ToolTipRole, PlainToolTip(item.text(column)));
}

const QString kSettingsKey = QStringLiteral("SourceManager");

} // namespace

// Load runs before the settings are restored, so RestoreColumns finds the ten columns already in
// place; 939 by 250 is the size when nothing is stored.
SourceManagerWindow::SourceManagerWindow(std::filesystem::path programFolder, SourceStore &store, QString activeName,
                                         Activated activated, QWidget *parent)
    : QDialog(parent), m_programFolder(std::move(programFolder)), m_store(store), m_activeName(std::move(activeName)),
      m_activated(std::move(activated))
{
    setWindowTitle(QStringLiteral("小说源添加"));
    setSizeGripEnabled(true);
    BuildControls();
    Load();
    WindowSettings settings(m_programFolder);
    settings.RestoreWindow(this, kSettingsKey, QSize(939, 250));
    settings.RestoreColumns(m_list, kSettingsKey);
    // Widths saved when the column was hidden would hide the check boxes.
    if (m_list->columnWidth(kIdColumn) < kIdColumnWidth)
        m_list->setColumnWidth(kIdColumn, kIdColumnWidth);
}

SourceManagerWindow::~SourceManagerWindow() = default;

// Accept and reject both end here, so the window size and column widths are saved however the
// dialog closes.
void SourceManagerWindow::done(int result)
{
    WindowSettings settings(m_programFolder);
    settings.SaveWindow(this, kSettingsKey);
    settings.SaveColumns(m_list, kSettingsKey);
    QDialog::done(result);
}

QString SourceManagerWindow::ActiveName() const
{
    // A null name means none was given, and the configuration file is read on every call; an empty
    // but non-null name is returned as is and marks no row.
    if (!m_activeName.isNull())
        return m_activeName;
    return FromGbk(LoadActiveSource(m_programFolder).name);
}

// Every row is reset each time, so the call can be repeated after any change; each row whose name
// equals the active name gets bold text, the tick icon and the suffix in its tool tip, so
// duplicate names are all marked.
void SourceManagerWindow::MarkActiveRow()
{
    const QString active = ActiveName();
    const QIcon mark = style()->standardIcon(QStyle::SP_DialogApplyButton);
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_list->topLevelItem(row);
        const bool isActive = !active.isEmpty() && item->text(kNameColumn) == active;
        QFont font = item->font(kNameColumn);
        font.setBold(isActive);
        item->setFont(kNameColumn, font);
        item->setIcon(kNameColumn, isActive ? mark : QIcon());
        item->setData(kNameColumn, Qt::ToolTipRole,
                      PlainToolTip(isActive ? item->text(kNameColumn) + QStringLiteral("（当前书源）")
                                            : item->text(kNameColumn)));
    }
}

// The OpenedStore stays alive until exec returns, which is why the timer's lambda can hold it by
// reference; the zero-delay timer fires inside exec's event loop, once the window is shown.
std::optional<SourceChoices> SourceManagerWindow::Run(const std::filesystem::path &programFolder, QString activeName,
                                                      const Activated &activated, QWidget *parent,
                                                      const std::function<void(SourceManagerWindow &)> &decorate)
{
    const OpenedStore opened = OpenProgramStore(programFolder);
    if (opened.activatedExample) {
        // The first start in this folder: the example is the active source.
        const ActiveSource example = UnescapeExpressions(ExampleSource().source);
        // On the first start the example replaces any name passed in, and the callback gets it
        // with its quote tokens turned back.
        activeName = FromGbk(example.name);
        if (activated)
            activated(example);
    }
    SourceManagerWindow window(programFolder, *opened.store, activeName, activated, parent);
    if (decorate)
        decorate(window);
    // Said over the window once it is up, so the note stands next to the
    // list it explains.
    QTimer::singleShot(0, &window, [&window, &opened] { ShowStoreSetupNotes(&window, opened); });
    window.exec();
    return window.chosenChoices();
}

void SourceManagerWindow::BuildControls()
{
    m_list = NewListView(QStringLiteral("超级列表框_自定义新闻源"));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list's key presses pass through eventFilter, which turns Enter into Choose.
    m_list->installEventFilter(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 6);
    column->addWidget(m_list, 1);
    m_buttonRow = new QHBoxLayout;
    column->addLayout(m_buttonRow);

    const struct {
        const char *name;
        const char *text;
        void (SourceManagerWindow::*action)();
    } buttons[] = {{"按钮_添加", "添加", &SourceManagerWindow::Add},
                   {"按钮_修改", "修改", &SourceManagerWindow::Modify},
                   {"按钮_删除", "删除", &SourceManagerWindow::Delete},
                   {"按钮_导入", "导入", &SourceManagerWindow::ImportFile},
                   {"按钮_导出", "导出", &SourceManagerWindow::ExportFile}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.text), this);
        button->setObjectName(QString::fromUtf8(b.name));
        // No button becomes the dialog's default, so Enter reaches the list's filter instead of
        // pressing a button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, b.action);
        m_buttonRow->addWidget(button);
    }
    m_buttonRow->addStretch(1);
    auto *hint = new QLabel(QStringLiteral("※注:双击选中"), this);
    hint->setObjectName(QStringLiteral("透明标签1"));
    m_buttonRow->addWidget(hint);

    m_menu = new QMenu(QStringLiteral("右键菜单"), this);
    m_menu->setObjectName(QStringLiteral("右键菜单"));
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("修改信息源")), &QAction::triggered, this, &SourceManagerWindow::Modify);
    connect(m_menu->addAction(QStringLiteral("删除")), &QAction::triggered, this, &SourceManagerWindow::Delete);

    connect(m_list, &QWidget::customContextMenuRequested, this, &SourceManagerWindow::ShowPopupMenu);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &SourceManagerWindow::Choose);
    // itemChanged also fires for text changes such as SetSourceCells; StorePick filters out
    // everything but a real change of the tick.
    connect(m_list, &QTreeWidget::itemChanged, this, &SourceManagerWindow::StorePick);
}

bool SourceManagerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a row chooses it, as a double-click does.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter only chooses when a row is selected; otherwise the key goes on to QDialog's
        // handling.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && CurrentRow() >= 0) {
            Choose();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SourceManagerWindow::ShowPopupMenu(const QPoint &position)
{
    // The offset of 3 pixels opens the menu just beside the cursor.
    m_menu->popup(m_list->viewport()->mapToGlobal(position) + QPoint(3, 3));
}

void SourceManagerWindow::Load()
{
    // clear removes the rows but not the columns; a count of ten columns means they were built
    // before, as after an import.
    m_list->clear();
    // Filled again after an import: the columns, and the widths the user
    // gave them, stay.
    if (m_list->columnCount() == kDateColumn + 1) {
        FillRows();
        return;
    }
    // The first build: the column count is set to 0 before AddListColumns adds the ten headed
    // columns with their widths.
    m_list->setColumnCount(0);
    AddListColumns(m_list, {{QStringLiteral("I  D"), kIdColumnWidth},
                            {QStringLiteral("名    称"), 85},
                            {QStringLiteral("搜索地址"), 100},
                            {QStringLiteral("搜索列表"), 100},
                            {QStringLiteral("作品数据"), 100},
                            {QStringLiteral("作品图片"), 100},
                            {QStringLiteral("作品目录"), 100},
                            {QStringLiteral("章节链接"), 100},
                            {QStringLiteral("作品内容"), 100},
                            {QStringLiteral("日    期"), 100}});
    FillRows();
}

void SourceManagerWindow::FillRows()
{
    // The picks are read once; each row then looks up its ID in them.
    const std::vector<std::string> picks = m_store.ReadPicks();
    for (const SourceRecord &row : m_store.ListAll())
        AppendRow(row, std::find(picks.begin(), picks.end(), row.id) != picks.end());
    MarkActiveRow();
}

void SourceManagerWindow::AppendRow(const SourceRecord &row, bool picked)
{
    auto *item = new QTreeWidgetItem(RowCells(row));
    ShowWholeTextsAsToolTips(*item);
    // Set before the row joins the list, so no change is reported.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The stored-tick role and the check state get the same value, so StorePick sees no change
    // until the user clicks.
    item->setData(kIdColumn, kPickedRole, picked);
    item->setCheckState(kIdColumn, picked ? Qt::Checked : Qt::Unchecked);
    item->setData(kIdColumn, Qt::ToolTipRole, QStringLiteral("勾选的书源：勾选“全部书源”搜索时只搜索勾选的书源"));
    m_list->addTopLevelItem(item);
}

void SourceManagerWindow::StorePick(QTreeWidgetItem *item, int column)
{
    // The guard flag stops the revert below from re-entering through the itemChanged it emits.
    if (column != kIdColumn || m_restoringPick || item == nullptr)
        return;
    const bool picked = item->checkState(kIdColumn) == Qt::Checked;
    // A tick equal to the last stored one is no change, so nothing is written; this also filters
    // the itemChanged signals caused by text edits.
    if (picked == item->data(kIdColumn, kPickedRole).toBool())
        return;
    const StoreResult written = m_store.WritePicks({ToGbk(item->text(kIdColumn))}, picked);
    if (written) {
        item->setData(kIdColumn, kPickedRole, picked);
        return;
    }
    // On failure the check box is set back and the stored-tick role keeps its old value, so list
    // and store agree again.
    m_restoringPick = true;
    item->setCheckState(kIdColumn, picked ? Qt::Unchecked : Qt::Checked);
    m_restoringPick = false;
    MessageBox::Show(this, (picked ? QStringLiteral("勾选没有保存：") : QStringLiteral("取消勾选没有保存：")) +
                               StoreProblem(written.status),
                     QStringLiteral("失败"), MessageBox::Icon::Information);
}

int SourceManagerWindow::CurrentRow() const
{
    QTreeWidgetItem *item = m_list->currentItem();
    // A current item that is not selected counts as no row, so every action needs a visible
    // selection.
    if (item == nullptr || !item->isSelected())
        return -1;
    return m_list->indexOfTopLevelItem(item);
}

std::string SourceManagerWindow::CurrentId() const
{
    const int row = CurrentRow();
    return row < 0 ? std::string() : ToGbk(m_list->topLevelItem(row)->text(kIdColumn));
}

void SourceManagerWindow::SetCurrentRow(int row)
{
    // An out-of-range row clears both selection and current item; Delete relies on this when the
    // last row goes: with one row left, row 0 equals the new count 0, -1 is passed and nothing
    // stays selected.
    if (row >= 0 && row < m_list->topLevelItemCount()) {
        m_list->setCurrentItem(m_list->topLevelItem(row));
        return;
    }
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
}

void SourceManagerWindow::Add()
{
    // Cleared first so a result left by an earlier add cannot count as a new one; the dialog sits
    // in a block so it is destroyed before the list changes.
    m_addDialogResult.clear();
    {
        AddSourceDialog dialog(m_store, m_addDialogResult, this);
        dialog.exec();
    }
    if (m_addDialogResult == AddSourceDialog::AddedResult()) {
        // The new source is taken to be the store's last row and is appended to the list and
        // selected.
        if (const std::optional<SourceRecord> last = m_store.ReadLast()) {
            AppendRow(*last);
            MarkActiveRow();
            SetCurrentRow(m_list->topLevelItemCount() - 1);
        }
    }
    m_list->setFocus();
}

void SourceManagerWindow::Delete()
{
    const int row = CurrentRow();
    if (row < 0) {
        MessageBox::Show(this, QStringLiteral("您还没有选择要删除的数据呢！"), QStringLiteral("友情提示"),
                         MessageBox::Icon::Information);
        return;
    }
    if (MessageBox::Show(this, QStringLiteral("您真的要删除选中的数据吗？"), QStringLiteral("删除提示"),
                         MessageBox::Icon::Exclamation, MessageBox::Buttons::OkCancel) == QMessageBox::Ok) {
        // The row is removed from the list only when the store's delete succeeds; on failure it
        // stays and remains selected.
        const std::string id = ToGbk(m_list->topLevelItem(row)->text(kIdColumn));
        if (m_store.Delete(id)) {
            MessageBox::Show(this, QStringLiteral("删除成功"), QString(), MessageBox::Icon::Information);
            delete m_list->takeTopLevelItem(row);
        } else {
            MessageBox::Show(this, QStringLiteral("删除失败"), QString(), MessageBox::Icon::Information);
        }
        // When the deleted row was the last one, the selection moves up by one; otherwise the row
        // that took its place is selected.
        SetCurrentRow(row == m_list->topLevelItemCount() ? row - 1 : row);
    }
    m_list->setFocus();
}

void SourceManagerWindow::Modify()
{
    const int row = CurrentRow();
    if (row < 0) {
        MessageBox::Show(this, QStringLiteral("您还没有选择要修改的数据呢！"), QStringLiteral("友情提示"),
                         MessageBox::Icon::Information);
        return;
    }
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    // The record shown in the dialog is built from the list's cells, not read again from the
    // store.
    const SourceRecord shown{ToGbk(item->text(kIdColumn)), SourceOfRow(*item), ToGbk(item->text(kDateColumn))};
    // Taken before the dialog because an edit may change the name; the mark is redrawn afterwards
    // to match the new name.
    const bool wasActive = item->text(kNameColumn) == ActiveName();
    std::optional<SourceRecord> saved;
    {
        ModifySourceDialog dialog(shown, m_store, this);
        dialog.exec();
        saved = dialog.saved();
    }
    if (saved) {
        SetSourceCells(*item, saved->source, saved->date);
        ShowWholeTextsAsToolTips(*item);
        // The active source edited: searches, the label, the configuration
        // file and the mark all follow the edit at once.
        if (wasActive)
            MakeActive(saved->source);
    }
    MarkActiveRow();
    m_list->setFocus();
}

void SourceManagerWindow::MakeActive(const ActiveSource &stored)
{
    // Setting the name here stops ActiveName from reading the configuration file again.
    m_activeName = FromGbk(stored.name);
    if (m_activated)
        m_activated(UnescapeExpressions(stored));
    // The file gets apostrophes too (SaveActiveSource turns the tokens back
    // itself). A file that cannot be written changes nothing here: the
    // opener already names the source, the next start loads the old one.
    SaveActiveSource(m_programFolder, stored);
}

void SourceManagerWindow::Choose()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    ActiveSource stored = SourceOfRow(*m_list->topLevelItem(row));
    // A source without stored choices has the window's initial ones, as the
    // command line and the search across sources give it: another source's
    // choices must not carry over to it.
    m_chosenChoices = m_store.ReadChoices(ToGbk(m_list->topLevelItem(row)->text(kIdColumn))).value_or(SourceChoices{});
    stored.extras = m_store.ReadExtras(ToGbk(m_list->topLevelItem(row)->text(kIdColumn)));
    MakeActive(stored);
    accept();
}

void SourceManagerWindow::ImportFile()
{
    // The list is rebuilt only when something was added; Load clears the rows, so the selection is
    // lost.
    if (SourceFileActions::Import(this, m_store))
        Load();
    m_list->setFocus();
}

void SourceManagerWindow::ExportFile()
{
    std::vector<std::string> ids;
    const int row = CurrentRow();
    // With a selected row the user is asked: OK exports that source, Cancel leaves ids empty and
    // exports all of them; with no selection all are exported without a question.
    if (row >= 0 && MessageBox::Show(this, QStringLiteral("只导出选中的书源吗？（取消：导出全部书源）"),
                                     QStringLiteral("导出"), MessageBox::Icon::None,
                                     MessageBox::Buttons::OkCancel) == QMessageBox::Ok)
        ids.push_back(ToGbk(m_list->topLevelItem(row)->text(kIdColumn)));
    SourceFileActions::Export(this, m_store, ids);
    m_list->setFocus();
}
