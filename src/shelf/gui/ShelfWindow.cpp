/*
 * Shows the shelf as a sortable, filterable list. Each row is filled from a ShelfEntry, found by
 * shelf id through m_rows, and holds sort values under kSortRole. Checking and updating run one at
 * a time as background GUI tasks. Each task opens its own ShelfStore and SourceStore, posts
 * per-work results back to the window, and ends by re-enabling the buttons and reloading the list.
 * The other actions read the chosen entries afresh from the store, then emit a signal, export,
 * change the source or remove. The re-export choice and the column layout are kept in
 * WindowSettings.
 */
#include "ShelfWindow.h"

#include "novel/DownloadSettings.h"
#include "novel/WorkExport.h"
#include "novel/WorkManifest.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/WindowSettings.h"
#include "shelf/ShelfCheck.h"
#include "shelf/ShelfScan.h"
#include "shelf/ShelfStore.h"
#include "shelf/ShelfUpdate.h"
#include "sources/SourceStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace {

// The order here matches the header labels; ColumnCount is the number of columns.
enum Column { Cover, Name, Source, Saved, New, Checked, Reading, ColumnCount };

// The shelf id, stored on column 0 of each row.
constexpr int kIdRole = Qt::UserRole;
// The value ShelfRow compares when sorting, stored per column.
constexpr int kSortRole = Qt::UserRole + 1;
constexpr const char *kColumnsKey = "shelf/columns";
constexpr const char *kReexportKey = "shelf/reexport"; // "epub", "txt" or "" (off)

// Goes through u8string so that non-ASCII folder names reach Qt as UTF-8.
QString PathText(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char *>(text.data()), static_cast<qsizetype>(text.size()));
}

// For texts the shelf code keeps in UTF-8, such as check messages and summaries.
QString Utf8(const std::string &utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Rows sort by what a column means (numbers as numbers, times as times),
// not by the text it shows.
class ShelfRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Compares the sort values when both rows have one in the sort column, and falls back to a
    // locale-aware text compare otherwise. Without a tree it sorts by column 0.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, kSortRole);
        const QVariant theirs = other.data(column, kSortRole);
        if (mine.isValid() && theirs.isValid())
            return QVariant::compare(mine, theirs) == QPartialOrdering::Less;
        return text(column).localeAwareCompare(other.text(column)) < 0;
    }
};

// Never-checked works read 未检查. Otherwise the local time of the last check is shown, marked when
// that check failed.
QString CheckedText(const ShelfEntry &e)
{
    if (e.checkedAt <= 0)
        return QStringLiteral("未检查");
    QString text = QDateTime::fromSecsSinceEpoch(e.checkedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (CheckFailed(e.checkState))
        text += QStringLiteral("（失败）");
    return text;
}

// The saved title is shown when there is one, converted from GBK; otherwise the chapter number is
// shown.
QString ReadingText(const ReadingPosition &reading)
{
    if (reading.empty())
        return QStringLiteral("未读");
    return reading.title.empty() ? QStringLiteral("第 %1 章").arg(reading.chapter) : FromGbk(reading.title);
}

} // namespace

// Builds the filter row, the list, two rows of buttons and the status line, then fills the list.
// Columns are restored after Reload, once the rows exist.
ShelfWindow::ShelfWindow(fs::path programFolder, QWidget *parent)
    : QWidget(parent), m_programFolder(std::move(programFolder))
{
    setObjectName(QStringLiteral("书架"));
    setWindowTitle(QStringLiteral("书架"));
    auto *column = new QVBoxLayout(this);

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("编辑框_书架筛选"));
    m_filter->setPlaceholderText(QStringLiteral("筛选：作品名、作者或书源"));
    m_filter->setClearButtonEnabled(true);
    // 更新后重新导出: the work's EPUB or TXT is made again after an update
    // that saved something; the choice is remembered.
    m_reexport = new QCheckBox(QStringLiteral("更新后重新导出"), this);
    m_reexport->setObjectName(QStringLiteral("选择框_更新后重新导出"));
    m_reexportFormat = new QComboBox(this);
    m_reexportFormat->setObjectName(QStringLiteral("组合框_重新导出格式"));
    m_reexportFormat->addItems({QStringLiteral("EPUB"), QStringLiteral("TXT")});
    // An empty stored value means off. "txt" selects TXT, and any other value selects EPUB.
    const QString reexport = WindowSettings(m_programFolder).Value(QString::fromLatin1(kReexportKey)).toString();
    m_reexport->setChecked(!reexport.isEmpty());
    m_reexportFormat->setCurrentIndex(reexport == QStringLiteral("txt") ? 1 : 0);
    auto *top = new QHBoxLayout;
    top->addWidget(m_filter, 1);
    top->addWidget(m_reexport);
    top->addWidget(m_reexportFormat);
    column->addLayout(top);
    // Both controls write a single key. Unchecking stores an empty value, so the format is not
    // kept and the next start shows EPUB.
    auto remember = [this] {
        const QString format = m_reexportFormat->currentIndex() == 1 ? QStringLiteral("txt") : QStringLiteral("epub");
        WindowSettings(m_programFolder).SetValue(QString::fromLatin1(kReexportKey),
                                                 m_reexport->isChecked() ? format : QString());
    };
    connect(m_reexport, &QCheckBox::toggled, this, remember);
    connect(m_reexportFormat, &QComboBox::currentIndexChanged, this, remember);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("超级列表框_书架"));
    m_list->setColumnCount(ColumnCount);
    m_list->setHeaderLabels({QStringLiteral("封面"), QStringLiteral("作品"), QStringLiteral("书源"),
                             QStringLiteral("已存/共"), QStringLiteral("新章节"), QStringLiteral("上次检查"),
                             QStringLiteral("读到")});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(Name, Qt::AscendingOrder);
    m_list->setIconSize(QSize(32, 44));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter lets the Delete key remove the chosen works.
    m_list->installEventFilter(this);
    m_list->header()->setStretchLastSection(true);
    column->addWidget(m_list, 1);

    // Two rows of buttons: one row of eight is wider than a scaled screen
    // (640 wide at scale 2 on 1280 x 800).
    auto *buttons = new QHBoxLayout;
    auto *moreButtons = new QHBoxLayout;
    QHBoxLayout *row = buttons;
    // Adds each button to whatever row points at when it is called, so switching row below puts
    // the later buttons on the second line.
    auto button = [&](const char *text, const char *name, void (ShelfWindow::*slot)()) {
        auto *b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        connect(b, &QPushButton::clicked, this, slot);
        row->addWidget(b);
        return b;
    };
    m_check = button("检查更新", "按钮_检查更新", &ShelfWindow::CheckChosen);
    m_update = button("下载新章节", "按钮_下载新章节", &ShelfWindow::UpdateChosen);
    m_stop = button("停止", "按钮_书架停止", &ShelfWindow::Stop);
    m_read = button("继续阅读", "按钮_继续阅读", &ShelfWindow::ContinueReading);
    row = moreButtons;
    m_folder = button("打开文件夹", "按钮_书架打开文件夹", &ShelfWindow::OpenFolder);
    m_exportEpub = button("导出 EPUB", "按钮_书架导出EPUB", &ShelfWindow::ExportEpub);
    m_exportTxt = button("导出 TXT", "按钮_书架导出TXT", &ShelfWindow::ExportTxt);
    m_remove = button("移出书架", "按钮_移出书架", &ShelfWindow::RemoveChosen);
    buttons->addStretch(1);
    moreButtons->addStretch(1);
    column->addLayout(buttons);
    column->addLayout(moreButtons);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("透明标签_书架状态"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_status);
    // Stop is enabled only while a task runs; SetRunning turns it on and off.
    m_stop->setEnabled(false);

    connect(m_filter, &QLineEdit::textChanged, this, &ShelfWindow::ApplyFilter);
    // Activating a row asks for the work to be opened, using the store's current copy of the
    // entry.
    connect(m_list, &QTreeWidget::itemActivated, this, [this] {
        if (const std::optional<ShelfEntry> entry = Current())
            emit openWorkRequested(*entry);
    });
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, &ShelfWindow::ShowContextMenu);

    Reload();
    WindowSettings(m_programFolder).RestoreColumns(m_list, QString::fromLatin1(kColumnsKey));
}

// Cancels and waits for the background tasks before the window goes away, since their posted
// lambdas capture this. The columns are saved afterwards.
ShelfWindow::~ShelfWindow()
{
    m_tasks.CancelAll();
    m_tasks.WaitAll();
    WindowSettings(m_programFolder).SaveColumns(m_list, QString::fromLatin1(kColumnsKey));
}

// True only while a started task has not finished; before the first task there is none.
bool ShelfWindow::Busy() const { return m_running && !m_running->Finished(); }

// Opens a fresh store and rebuilds every row. Sorting is off while the rows are filled and back on
// afterwards, and the filter is applied again because new rows start out visible. When no record
// is damaged and the shelf is not empty, the status line keeps its text.
void ShelfWindow::Reload()
{
    ShelfStore shelf;
    std::vector<std::string> damaged;
    StoreResult read;
    if (const StoreResult opened = shelf.Open(m_programFolder); !opened) {
        m_status->setText(QStringLiteral("书架无法打开：") + Utf8(StoreStatusText(opened.status)));
        return;
    }
    const std::vector<ShelfEntry> entries = shelf.List(&read, &damaged);
    m_list->setSortingEnabled(false);
    m_list->clear();
    m_rows.clear();
    for (const ShelfEntry &entry : entries) {
        auto *item = new ShelfRow(m_list);
        Fill(item, entry);
        m_rows[entry.id] = item;
    }
    m_list->setSortingEnabled(true);
    ApplyFilter();
    if (!damaged.empty())
        m_status->setText(QStringLiteral("书架里有 %1 条记录已损坏，已跳过").arg(damaged.size()));
    else if (entries.empty())
        m_status->setText(QStringLiteral("书架是空的：下载作品的章节后它会出现在这里"));
}

// Column 0 holds the id. The cover is loaded from the work folder and scaled to the icon size, and
// is skipped if it cannot be loaded.
void ShelfWindow::Fill(QTreeWidgetItem *item, const ShelfEntry &e)
{
    item->setData(0, kIdRole, QVariant::fromValue<qlonglong>(e.id));
    if (!e.coverFile.empty()) {
        QPixmap cover(PathText(e.folder / fs::path(std::u8string(e.coverFile.begin(), e.coverFile.end()))));
        if (!cover.isNull())
            item->setIcon(Cover, QIcon(cover.scaled(32, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    QString name = FromGbk(e.workName);
    if (!e.author.empty())
        name += QStringLiteral("（%1）").arg(FromGbk(e.author));
    item->setText(Name, name);
    item->setToolTip(Name, PathText(e.folder));
    // A work that cannot be checked with its source says so where the source is named.
    QString sourceNote;
    // An empty source id and a deleted source are flagged differently; both point to the menu
    // action for changing the source.
    if (e.sourceId.empty())
        sourceNote = QStringLiteral("（无此书源）");
    else if (e.checkState == CheckState::SourceMissing)
        sourceNote = QStringLiteral("（书源已删除）");
    item->setText(Source, FromGbk(e.sourceName) + sourceNote);
    item->setToolTip(Source, sourceNote.isEmpty() ? QString() : QStringLiteral("右键“更换书源…”可另选书源"));
    item->setText(Saved, QStringLiteral("%1/%2").arg(e.chaptersSaved).arg(e.chaptersKnown));
    // This column sorts by the number of chapters still missing. Example: "3/10" sorts as 7 and
    // "9/10" as 1.
    item->setData(Saved, kSortRole, e.chaptersKnown - e.chaptersSaved);
    // Zero new chapters shows as blank, but still sorts as 0.
    item->setText(New, e.newChapters > 0 ? QString::number(e.newChapters) : QString());
    item->setData(New, kSortRole, e.newChapters);
    item->setText(Checked, CheckedText(e));
    item->setData(Checked, kSortRole, QVariant::fromValue<qlonglong>(e.checkedAt));
    item->setToolTip(Checked, Utf8(e.checkMessage));
    ShowReading(item, e.reading);
}

// Ids with no row, for example a work removed since the last Reload, are ignored.
void ShelfWindow::ShowReading(long long id, const ReadingPosition &position)
{
    if (const auto row = m_rows.find(id); row != m_rows.end())
        ShowReading(row->second, position);
}

void ShelfWindow::ShowReading(QTreeWidgetItem *item, const ReadingPosition &position)
{
    item->setText(Reading, ReadingText(position));
    item->setData(Reading, kSortRole, position.chapter);
}

// The name column includes the author, so the filter matches authors as well as work and source
// names.
void ShelfWindow::ApplyFilter()
{
    const QString text = m_filter->text().trimmed();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        const bool fits = text.isEmpty() || item->text(Name).contains(text, Qt::CaseInsensitive) ||
                          item->text(Source).contains(text, Qt::CaseInsensitive);
        item->setHidden(!fits);
    }
}

// The first chosen entry in store order, not the order of selection.
std::optional<ShelfEntry> ShelfWindow::Current() const
{
    const std::vector<ShelfEntry> chosen = Chosen(false);
    if (chosen.empty())
        return std::nullopt;
    return chosen.front();
}

// Uses the selected ids. With none selected it falls back to the current row, or, when allWhenNone
// is set, to every visible row. Entries come from the store, not from the rows, so they are
// current; ids no longer in the store drop out.
std::vector<ShelfEntry> ShelfWindow::Chosen(bool allWhenNone) const
{
    std::set<long long> ids;
    for (QTreeWidgetItem *item : m_list->selectedItems())
        ids.insert(item->data(0, kIdRole).toLongLong());
    if (ids.empty() && m_list->currentItem() && !allWhenNone)
        ids.insert(m_list->currentItem()->data(0, kIdRole).toLongLong());
    ShelfStore shelf;
    if (!shelf.Open(m_programFolder))
        return {};
    std::vector<ShelfEntry> chosen;
    for (ShelfEntry &entry : shelf.List()) {
        const bool visible = m_rows.count(entry.id) && !m_rows.at(entry.id)->isHidden();
        if (ids.count(entry.id) || (ids.empty() && allWhenNone && visible))
            chosen.push_back(std::move(entry));
    }
    return chosen;
}

// Reading, opening folders and exporting stay available during a task; only the actions that
// conflict with it are turned off.
void ShelfWindow::SetRunning(bool running)
{
    m_check->setEnabled(!running);
    m_update->setEnabled(!running);
    m_remove->setEnabled(!running);
    m_stop->setEnabled(running);
}

// Ignored while a task runs; with no selection it checks every visible work. The task captures
// copies of the works and the folder, and opens its own stores on the worker side.
void ShelfWindow::CheckChosen()
{
    if (Busy())
        return;
    const std::vector<ShelfEntry> works = Chosen(true);
    if (works.empty())
        return;
    SetRunning(true);
    m_status->setText(QStringLiteral("正在检查 %1 部作品……").arg(works.size()));
    const fs::path folder = m_programFolder;
    m_running = StartGuiTask(m_tasks, this, [this, works, folder](BackgroundTask &task, const GuiPost &post) {
        ShelfStore shelf;
        shelf.Open(folder);
        SourceStore sources;
        sources.Open(folder / SourceStore::kFileName, SourceStore::Mode::ReadOnly);
        std::vector<CheckWork> checks;
        for (const ShelfEntry &entry : works)
            checks.push_back(CheckWorkFor(entry, sources.IsOpen() ? &sources : nullptr));
        CheckOptions options = CheckOptionsFrom(DownloadSettings::Load(folder));
        options.programFolder = folder;
        ShelfChecker(options).Run(checks, [&](CheckResult result) {
            RecordCheck(shelf, result);
            // Each result is copied into the posted lambda, so it outlives this callback.
            post([this, result] { ShowChecked(result); });
        }, task.cancelFlag());
        post([this] {
            SetRunning(false);
            Reload();
            m_status->setText(QStringLiteral("检查结束"));
        });
    });
}

// Updates only the new-chapter count and the tooltip; the final Reload refreshes the whole row.
void ShelfWindow::ShowChecked(const CheckResult &result)
{
    const auto row = m_rows.find(result.id);
    if (row == m_rows.end())
        return;
    row->second->setText(New, result.newChapters > 0 ? QString::number(result.newChapters) : QString());
    row->second->setToolTip(Checked, Utf8(CheckSummaryZh(result)));
    QString hint;
    if (result.sourceChanged)
        hint = QStringLiteral("（右键“更换书源…”可另选书源）");
    m_status->setText(row->second->text(Name) + QStringLiteral("：") + Utf8(CheckSummaryZh(result)) + hint);
}

// The export choice is read here on the GUI thread, before the task starts, and passed in by copy.
void ShelfWindow::UpdateChosen()
{
    if (Busy())
        return;
    const std::vector<ShelfEntry> works = Chosen(true);
    if (works.empty())
        return;
    SetRunning(true);
    m_status->setText(QStringLiteral("正在更新 %1 部作品……").arg(works.size()));
    const fs::path folder = m_programFolder;
    UpdateOptions options;
    if (m_reexport->isChecked())
        options.exportFormat = m_reexportFormat->currentIndex() == 1 ? ExportFormat::Txt : ExportFormat::Epub;
    m_running = StartGuiTask(m_tasks, this, [this, works, folder, options](BackgroundTask &task, const GuiPost &post) {
        ShelfStore shelf;
        shelf.Open(folder);
        SourceStore sources;
        sources.Open(folder / SourceStore::kFileName, SourceStore::Mode::ReadOnly);
        ShelfUpdater(DownloadSettings::Load(folder))
            .Run(shelf, sources.IsOpen() ? &sources : nullptr, works,
                 {.checked = {},
                  .progress = {},
                  .done = [&](const UpdateResult &result) { post([this, result] { ShowUpdated(result); }); }},
                 options, task.cancelFlag());
        post([this] {
            SetRunning(false);
            Reload();
            // Appends to the last work's summary, so that summary stays visible.
            m_status->setText(m_status->text() + QStringLiteral("（更新结束）"));
        });
    });
}

// The name stays empty when the row is gone.
void ShelfWindow::ShowUpdated(const UpdateResult &result)
{
    const auto row = m_rows.find(result.id);
    const QString name = row == m_rows.end() ? QString() : row->second->text(Name);
    m_status->setText(name + QStringLiteral("：") + Utf8(UpdateSummaryZh(result)));
}

// Only asks the task to stop; the buttons come back when the task posts its final step.
void ShelfWindow::Stop()
{
    if (m_running)
        m_running->Cancel();
}

void ShelfWindow::ContinueReading()
{
    if (const std::optional<ShelfEntry> entry = Current())
        emit continueReadingRequested(*entry);
}

void ShelfWindow::OpenFolder()
{
    if (const std::optional<ShelfEntry> entry = Current())
        emit openFolderRequested(entry->folder);
}

void ShelfWindow::ExportEpub() { Export(true); }
void ShelfWindow::ExportTxt() { Export(false); }

// Runs on the GUI thread and reads the manifest afresh, so the export reflects the files as they
// are now.
void ShelfWindow::Export(bool epub)
{
    const std::optional<ShelfEntry> entry = Current();
    if (!entry)
        return;
    std::string note;
    const std::optional<WorkManifest> manifest = LoadWorkManifest(entry->folder, &note);
    if (!manifest) {
        MessageBox::Show(this, QStringLiteral("作品的下载记录无法读取：") + Utf8(note), {}, MessageBox::Icon::Exclamation);
        return;
    }
    const ExportFormat format = epub ? ExportFormat::Epub : ExportFormat::Txt;
    const WorkExport report = ExportWork(entry->folder, *manifest, {format}, DefaultExportPath(entry->folder, format));
    if (!report.ok()) {
        MessageBox::Show(this, QStringLiteral("导出失败：") + Utf8(report.problem), {}, MessageBox::Icon::Exclamation);
        return;
    }
    m_status->setText(QStringLiteral("已导出 %1 章到 %2").arg(report.exported).arg(PathText(report.file)));
}

// Does nothing while a task runs. The dialog starts on the work's current source, or on the first
// source when none matches.
void ShelfWindow::ChooseSource()
{
    const std::optional<ShelfEntry> entry = Current();
    if (!entry || Busy())
        return;
    SourceStore sources;
    if (!sources.Open(m_programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly)) {
        MessageBox::Show(this, QStringLiteral("书源库无法打开"), {}, MessageBox::Icon::Exclamation);
        return;
    }
    const std::vector<SourceRecord> rows = sources.ListAll();
    if (rows.empty()) {
        MessageBox::Show(this, QStringLiteral("书源库里还没有书源"), {}, MessageBox::Icon::Exclamation);
        return;
    }
    QStringList names;
    int current = 0;
    for (const SourceRecord &row : rows) {
        if (row.id == entry->sourceId)
            current = static_cast<int>(names.size());
        names << QStringLiteral("%1（ID %2）").arg(FromGbk(row.source.name), QString::fromStdString(row.id));
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(
        this, QStringLiteral("更换书源"),
        QStringLiteral("《%1》今后用哪个书源检查和更新：").arg(FromGbk(entry->workName)), names, current, false, &ok);
    // Maps the chosen text back to its source by position; the text includes the ID.
    const qsizetype index = names.indexOf(chosen);
    if (!ok || index < 0)
        return;
    UseSource(entry->id, rows[static_cast<std::size_t>(index)].id);
}

// Succeeds only if both stores open and ChangeSource succeeds. The list is reloaded either way, so
// the status uses the row as it stands after the change.
bool ShelfWindow::UseSource(long long id, const std::string &sourceId)
{
    ShelfStore shelf;
    SourceStore sources;
    const bool changed = shelf.Open(m_programFolder) &&
                         sources.Open(m_programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly) &&
                         ChangeSource(shelf, sources, id, sourceId);
    Reload();
    const auto row = m_rows.find(id);
    const QString name = row == m_rows.end() ? QString() : row->second->text(Name);
    const QString source = row == m_rows.end() ? QString() : row->second->text(Source);
    m_status->setText(changed ? QStringLiteral("%1 改用书源 %2，下次检查更新时生效").arg(name, source)
                              : QStringLiteral("%1 未能更换书源").arg(name));
    return changed;
}

void ShelfWindow::RemoveChosen() { Remove(false); }
void ShelfWindow::RemoveChosenWithFiles() { Remove(true); }

// Asks first, naming every chosen work and folder. A folder is touched only after its shelf record
// was removed. Failures are collected and shown together after the list is reloaded.
void ShelfWindow::Remove(bool withFiles)
{
    const std::vector<ShelfEntry> chosen = Chosen(false);
    if (chosen.empty() || Busy())
        return;
    QString names;
    for (const ShelfEntry &entry : chosen)
        names += QStringLiteral("\n《%1》 %2").arg(FromGbk(entry.workName), PathText(entry.folder));
    const QString question = withFiles ? QStringLiteral("将以下作品移出书架，并删除它们的文件夹和其中所有文件？此操作无法撤销。")
                                       : QStringLiteral("将以下作品移出书架？文件夹和文件都会保留。");
    if (MessageBox::Show(this, question + names, QStringLiteral("移出书架"), MessageBox::Icon::Exclamation,
                         MessageBox::Buttons::OkCancel) != QMessageBox::Ok)
        return;
    ShelfStore shelf;
    if (!shelf.Open(m_programFolder))
        return;
    QStringList problems;
    for (const ShelfEntry &entry : chosen) {
        if (!shelf.Remove(entry.id)) {
            problems << FromGbk(entry.workName);
            continue;
        }
        // Only a work folder is ever deleted, and a link inside it is
        // removed as a link, never followed.
        if (withFiles && IsWorkFolder(entry.folder)) {
            std::error_code error;
            fs::remove_all(entry.folder, error);
            if (error)
                problems << PathText(entry.folder) + QStringLiteral("：") + QString::fromStdString(error.message());
        }
    }
    Reload();
    if (!problems.isEmpty())
        MessageBox::Show(this, QStringLiteral("未能全部完成：\n") + problems.join(QLatin1Char('\n')), {},
                         MessageBox::Icon::Exclamation);
}

// Every entry acts on the current selection, as the buttons do; the actions that conflict with a
// running task check Busy themselves.
void ShelfWindow::ShowContextMenu(const QPoint &at)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("检查更新"), this, &ShelfWindow::CheckChosen);
    menu.addAction(QStringLiteral("下载新章节"), this, &ShelfWindow::UpdateChosen);
    menu.addAction(QStringLiteral("继续阅读"), this, &ShelfWindow::ContinueReading);
    menu.addAction(QStringLiteral("打开文件夹"), this, &ShelfWindow::OpenFolder);
    menu.addAction(QStringLiteral("导出 EPUB"), this, &ShelfWindow::ExportEpub);
    menu.addAction(QStringLiteral("导出 TXT"), this, &ShelfWindow::ExportTxt);
    menu.addAction(QStringLiteral("更换书源…"), this, &ShelfWindow::ChooseSource);
    menu.addSeparator();
    menu.addAction(QStringLiteral("移出书架"), this, &ShelfWindow::RemoveChosen);
    menu.addAction(QStringLiteral("移出书架并删除文件…"), this, &ShelfWindow::RemoveChosenWithFiles);
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

// Delete removes the chosen works without their files, and is consumed so the list does not see
// it.
bool ShelfWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete) {
            RemoveChosen();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
