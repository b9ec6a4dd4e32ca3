/*
 * Wires the shelf into the main window. Install adds a 书架 menu, connects the reader's place and
 * the download's saved chapters to the shelf store, and schedules a first-start scan for after the
 * window paints. A shared Assembly holds references to the window, its parts, its workflows and
 * the work-choosing callback, and each connected lambda keeps it alive by copying the shared
 * pointer. The one open ShelfWindow is tracked in g_open, a QPointer that goes null once the
 * window is deleted on close, so each hook updates it only while it is open.
 */
#include "app/gui/ShelfAssembly.h"

#include "novel/gui/DownloadHandler.h"
#include "novel/gui/ReaderHandler.h"
#include "novel/gui/ResultPage.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/AfterFirstPaint.h"
#include "platform/gui/QtText.h"
#include "platform/gui/WindowSettings.h"
#include "shelf/ShelfFollow.h"
#include "shelf/ShelfReading.h"
#include "shelf/ShelfScan.h"
#include "shelf/ShelfStore.h"
#include "shelf/gui/ShelfWindow.h"
#include "sources/SourceStore.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace fs = std::filesystem;

namespace {

// u8string holds char8_t, so its bytes are copied into a std::string for calls that take one.
std::string PathUtf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What the shelf's answers reach of the main window.
struct Assembly {
    QMainWindow &window;
    WindowParts &parts;
    WorkflowSet &workflows;
    std::function<void()> chooseWork;
};

// The row carries the entry's source ID and name, so chooseWork loads it with that source and its
// choices; the cover address is left empty.
void OpenWork(const Assembly &a, const ShelfEntry &entry)
{
    // A row that names its source loads with that source and its choices.
    a.parts.results.AddCurrentRow({entry.workName, entry.workAddress, {}, entry.sourceId, entry.sourceName});
    a.chooseWork();
}

// When the source store cannot be opened, ReadingStartOf gets a null store; without a reading
// start this falls back to opening the work.
void ContinueReading(const Assembly &a, const ShelfEntry &entry)
{
    SourceStore sources;
    const bool haveSources = sources.Open(a.parts.programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly);
    std::optional<ReadingStart> start = ReadingStartOf(entry, haveSources ? &sources : nullptr);
    if (!start) {
        OpenWork(a, entry);
        return;
    }
    a.workflows.reader().OpenWork(std::move(start->work), entry.folder, start->row, start->place);
}

// The open 书架 window (one at most).
QPointer<ShelfWindow> g_open;

// 加入书架: the work shown in the main window goes on the shelf, with a
// folder of its own when nothing of it is saved yet, so an update fetches it.
void FollowLoadedWork(const Assembly &a)
{
    // An empty address means no work is loaded yet, so only the status line changes.
    const LoadedWork &work = a.workflows.loadedWork();
    if (work.address.empty()) {
        a.parts.showStatus(QStringLiteral("请先打开一部作品，再加入书架"));
        return;
    }
    ShelfStore shelf;
    if (const StoreResult opened = shelf.Open(a.parts.programFolder); !opened) {
        a.parts.showStatus(QStringLiteral("书架无法打开：") + QString::fromUtf8(StoreStatusText(opened.status)));
        return;
    }
    SourceStore sources;
    const bool haveSources = sources.Open(a.parts.programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly);
    const ShelfAddOutcome outcome = AddNewWork(
        shelf, haveSources ? &sources : nullptr,
        {work.source.name, work.name, work.address, work.data, work.coverAddress, {}});
    // The name shown is the shelf entry's after a success, otherwise the loaded work's, converted
    // from GBK in both cases.
    const QString name = FromGbk(outcome.ok() ? outcome.entry.workName : work.name);
    if (!outcome.ok())
        a.parts.showStatus(QStringLiteral("《%1》未能加入书架：%2").arg(name, QString::fromStdString(outcome.error)));
    else
        a.parts.showStatus(outcome.added ? QStringLiteral("《%1》已加入书架").arg(name)
                                         : QStringLiteral("《%1》已在书架上").arg(name));
    // The open shelf window reloads only after a success, whether the work was newly added or
    // already there.
    if (outcome.ok() && g_open)
        g_open->Reload();
}

} // namespace

namespace ShelfAssembly {

namespace {

ShelfWindow *Open(const std::shared_ptr<Assembly> &a)
{
    QMainWindow &window = a->window;
    QPointer<ShelfWindow> &open = g_open;
    // The open window is reused only when this main window is its parent; otherwise a new one
    // replaces it in g_open.
    if (open && open->parentWidget() == &window) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *shelf = new ShelfWindow(a->parts.programFolder, &window);
    // Qt::Window makes the child a top-level window while the main window still owns it;
    // WA_DeleteOnClose deletes it on close, which clears g_open.
    shelf->setWindowFlag(Qt::Window);
    shelf->setAttribute(Qt::WA_DeleteOnClose);
    shelf->resize(900, 520);
    FitOnScreen(shelf);
    // The main window is the context object, so these connections end when it is destroyed.
    QObject::connect(shelf, &ShelfWindow::openWorkRequested, &window,
                     [a](const ShelfEntry &entry) { OpenWork(*a, entry); });
    QObject::connect(shelf, &ShelfWindow::continueReadingRequested, &window,
                     [a](const ShelfEntry &entry) { ContinueReading(*a, entry); });
    QObject::connect(shelf, &ShelfWindow::openFolderRequested, &window,
                     [a](const fs::path &folder) { a->parts.hooks.OpenFolder(PathUtf8(folder)); });
    open = shelf;
    shelf->show();
    return shelf;
}

} // namespace

void Install(QMainWindow &window, WindowParts &parts, WorkflowSet &workflows, std::function<void()> chooseWork)
{
    // Assembly holds references, so the window, parts and workflows must outlive every lambda that
    // keeps a copy of this pointer.
    const auto a = std::make_shared<Assembly>(Assembly{window, parts, workflows, std::move(chooseWork)});
    const fs::path programFolder = parts.programFolder;
    // Looking through the folders saved before can take a while on a first
    // start: the window shows first.
    RunAfterFirstPaint(window, [programFolder] {
        // The scan adds the works saved before the shelf existed; an open shelf window reloads to
        // show them.
        ScanOnFirstStart(programFolder);
        if (g_open)
            g_open->Reload();
    });
    // The reader's place in a work of the shelf is kept on the shelf.
    workflows.reader().SetPlaceHook([programFolder](const ReaderHandler::Spot &spot) {
        // The row is kept one higher than the reader's row: row 0 is saved as 1.
        const ReadingPosition position{spot.chapterAddress, spot.chapterTitle, spot.row + 1, spot.place};
        // A zero id leaves the open shelf window as it is.
        if (const long long id = SaveReadingOf(programFolder, spot.workFolder, position); id && g_open)
            g_open->ShowReading(id, position);
    });
    // The first saved chapter puts a work on the shelf (unless turned off).
    workflows.download().SetSavedHook([programFolder](const fs::path &folder) {
        // The open window reloads only when FollowSavedWork reports true.
        if (FollowSavedWork(programFolder, folder) && g_open)
            g_open->Reload();
    });
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("书架"));
    menu->setObjectName(QStringLiteral("菜单_书架"));
    QAction *open = menu->addAction(QStringLiteral("打开书架"));
    open->setObjectName(QStringLiteral("菜单_打开书架"));
    // Ctrl+B opens the shelf and Ctrl+D adds the loaded work.
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    QObject::connect(open, &QAction::triggered, &window, [a] { Open(a); });
    QAction *follow = menu->addAction(QStringLiteral("加入书架"));
    follow->setObjectName(QStringLiteral("菜单_加入书架"));
    follow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    QObject::connect(follow, &QAction::triggered, &window, [a] { FollowLoadedWork(*a); });
    QAction *autoAdd = menu->addAction(QStringLiteral("保存章节时自动加入书架"));
    autoAdd->setObjectName(QStringLiteral("菜单_自动加入书架"));
    autoAdd->setCheckable(true);
    // The check mark starts from the stored setting, and each toggle writes the new state back to
    // the program folder.
    autoAdd->setChecked(ShelfAutoAddEnabled(programFolder));
    QObject::connect(autoAdd, &QAction::toggled, &window,
                     [programFolder](bool on) { SetShelfAutoAdd(programFolder, on); });
}

} // namespace ShelfAssembly
