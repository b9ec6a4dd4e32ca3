#include "app/gui/ShelfAssembly.h"

#include "app/gui/MainWindow.h"
#include "app/gui/ResultPage.h"
#include "novel/WorkManifest.h"
#include "novel/gui/DownloadHandler.h"
#include "novel/gui/ReaderWindow.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/QtText.h"
#include "platform/gui/TabControl.h"
#include "shelf/ShelfFollow.h"
#include "shelf/gui/ShelfWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// The columns of a result row, as the search fills them.
constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;

std::string PathUtf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void OpenWork(MainWindow &window, const ShelfEntry &entry)
{
    QTreeWidget *results = window.resultPage().resultList();
    auto *row = new QTreeWidgetItem(results);
    row->setText(kNameColumn, FromGbk(entry.workName));
    row->setText(kAddressColumn, FromGbk(entry.workAddress));
    // A row that names its source loads with that source and its choices.
    row->setText(ResultPage::kSourceColumn, FromGbk(entry.sourceName));
    row->setData(ResultPage::kSourceColumn, Qt::UserRole, QString::fromStdString(entry.sourceId));
    results->setCurrentItem(row);
    window.OnWorkChosen();
}

void ContinueReading(MainWindow &window, const ShelfEntry &entry)
{
    const std::optional<ShelfAssembly::SavedChapter> saved = ShelfAssembly::ReadSavedChapter(entry);
    if (!saved) {
        OpenWork(window, entry);
        return;
    }
    window.ShowReader({entry.workName, saved->title, saved->text, -1, 0});
}

// The open 书架 window (one at most).
QPointer<ShelfWindow> g_open;

} // namespace

namespace ShelfAssembly {

std::optional<SavedChapter> ReadSavedChapter(const ShelfEntry &entry)
{
    const std::optional<WorkManifest> manifest = LoadWorkManifest(entry.folder);
    if (!manifest)
        return std::nullopt;
    const ManifestChapter *chosen = nullptr;
    for (const ManifestChapter &chapter : manifest->chapters) {
        if (chapter.outcome != ChapterOutcome::Saved || chapter.fileName.empty())
            continue;
        if (!chosen)
            chosen = &chapter;
        if (!entry.reading.address.empty() ? chapter.address == entry.reading.address
                                           : chapter.number == entry.reading.chapter) {
            chosen = &chapter;
            break;
        }
    }
    if (!chosen)
        return std::nullopt;
    const std::string name = GbkToUtf8(chosen->fileName);
    const fs::path file = entry.folder / fs::path(std::u8string(name.begin(), name.end()));
    // Only a file inside the folder, as the manifest names it.
    if (file.lexically_normal().parent_path() != entry.folder.lexically_normal() || fs::is_symlink(file))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    SavedChapter saved;
    saved.title = chosen->title;
    saved.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return saved;
}

ShelfWindow *Open(MainWindow &window)
{
    QPointer<ShelfWindow> &open = g_open;
    if (open && open->parentWidget() == &window) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *shelf = new ShelfWindow(window.programFolder(), &window);
    shelf->setWindowFlag(Qt::Window);
    shelf->setAttribute(Qt::WA_DeleteOnClose);
    shelf->resize(900, 520);
    QObject::connect(shelf, &ShelfWindow::openWorkRequested, &window,
                     [&window](const ShelfEntry &entry) { OpenWork(window, entry); });
    QObject::connect(shelf, &ShelfWindow::continueReadingRequested, &window,
                     [&window](const ShelfEntry &entry) { ContinueReading(window, entry); });
    QObject::connect(shelf, &ShelfWindow::openFolderRequested, &window,
                     [&window](const fs::path &folder) { window.hooks().OpenFolder(PathUtf8(folder)); });
    open = shelf;
    shelf->show();
    return shelf;
}

void Install(MainWindow &window)
{
    ScanOnFirstStart(window.programFolder());
    // The first saved chapter puts a work on the shelf (unless turned off).
    window.workflows().download().SetSavedHook([&window](const fs::path &folder) {
        if (FollowSavedWork(window.programFolder(), folder) && g_open)
            g_open->Reload();
    });
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("书架"));
    menu->setObjectName(QStringLiteral("菜单_书架"));
    QAction *open = menu->addAction(QStringLiteral("打开书架"));
    open->setObjectName(QStringLiteral("菜单_打开书架"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    QObject::connect(open, &QAction::triggered, &window, [&window] { Open(window); });
    QAction *autoAdd = menu->addAction(QStringLiteral("保存章节时自动加入书架"));
    autoAdd->setObjectName(QStringLiteral("菜单_自动加入书架"));
    autoAdd->setCheckable(true);
    autoAdd->setChecked(ShelfAutoAddEnabled(window.programFolder()));
    QObject::connect(autoAdd, &QAction::toggled, &window,
                     [&window](bool on) { SetShelfAutoAdd(window.programFolder(), on); });
}

} // namespace ShelfAssembly
