#include "app/gui/ShelfAssembly.h"

#include "novel/WorkManifest.h"
#include "novel/gui/DownloadHandler.h"
#include "novel/gui/ReaderWindow.h"
#include "novel/gui/ResultPage.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/QtText.h"
#include "platform/gui/WindowSettings.h"
#include "shelf/ShelfFollow.h"
#include "shelf/gui/ShelfWindow.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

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

void OpenWork(const Assembly &a, const ShelfEntry &entry)
{
    // A row that names its source loads with that source and its choices.
    a.parts.results.AddCurrentRow({entry.workName, entry.workAddress, {}, entry.sourceId, entry.sourceName});
    a.chooseWork();
}

void ContinueReading(const Assembly &a, const ShelfEntry &entry)
{
    const std::optional<ShelfAssembly::SavedChapter> saved = ShelfAssembly::ReadSavedChapter(entry);
    if (!saved) {
        OpenWork(a, entry);
        return;
    }
    a.parts.showReader({entry.workName, saved->title, saved->text, -1, 0});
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

namespace {

ShelfWindow *Open(const std::shared_ptr<Assembly> &a)
{
    QMainWindow &window = a->window;
    QPointer<ShelfWindow> &open = g_open;
    if (open && open->parentWidget() == &window) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *shelf = new ShelfWindow(a->parts.programFolder, &window);
    shelf->setWindowFlag(Qt::Window);
    shelf->setAttribute(Qt::WA_DeleteOnClose);
    shelf->resize(900, 520);
    FitOnScreen(shelf);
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
    const auto a = std::make_shared<Assembly>(Assembly{window, parts, workflows, std::move(chooseWork)});
    const fs::path programFolder = parts.programFolder;
    ScanOnFirstStart(programFolder);
    // The first saved chapter puts a work on the shelf (unless turned off).
    workflows.download().SetSavedHook([programFolder](const fs::path &folder) {
        if (FollowSavedWork(programFolder, folder) && g_open)
            g_open->Reload();
    });
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("书架"));
    menu->setObjectName(QStringLiteral("菜单_书架"));
    QAction *open = menu->addAction(QStringLiteral("打开书架"));
    open->setObjectName(QStringLiteral("菜单_打开书架"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    QObject::connect(open, &QAction::triggered, &window, [a] { Open(a); });
    QAction *autoAdd = menu->addAction(QStringLiteral("保存章节时自动加入书架"));
    autoAdd->setObjectName(QStringLiteral("菜单_自动加入书架"));
    autoAdd->setCheckable(true);
    autoAdd->setChecked(ShelfAutoAddEnabled(programFolder));
    QObject::connect(autoAdd, &QAction::toggled, &window,
                     [programFolder](bool on) { SetShelfAutoAdd(programFolder, on); });
}

} // namespace ShelfAssembly
