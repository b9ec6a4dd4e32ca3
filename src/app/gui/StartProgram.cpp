#include "StartProgram.h"

#include "app/ProgramStore.h"

#include "app/gui/MainWindow.h"
#include "app/gui/WindowSnapshots.h"
#include "platform/ProgramFolder.h"
#include "platform/gui/AfterFirstPaint.h"
#include "platform/gui/GuiPlatformHooks.h"
#include "platform/gui/QtTranslations.h"
#include "sources/SourceStoreSetup.h"
#include "sources/gui/StoreSetupNotes.h"
#include "text/CodePage.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The code page's conversion tables take a few milliseconds to build and
// the first window needs them (the source names): built on a thread of
// their own while the toolkit starts.
std::thread PrepareCodePage()
{
    return std::thread([] { (void)Utf8ToGbk("\xe4\xb9\xa6"); });
}

} // namespace

// The window icon lives in the GUI library's resources, which a static
// library links in only when something names them.
static void LoadResources()
{
    Q_INIT_RESOURCE(quillora);
}

int StartProgram(int argc, char **argv)
{
    const fs::path programFolder = ResolveProgramFolder();
    std::error_code ec;
    fs::current_path(programFolder, ec);
    // The first start in a folder creates the source store (with the example
    // source, or the rows of an old Access file) and, when there is no
    // configuration file yet, makes the example the active source, so the
    // main window loads it below. That needs no toolkit, so it runs while
    // the toolkit starts (a first start waits on the disk for it).
    std::future<OpenedStore> store = std::async(std::launch::async, [programFolder] {
        OpenedStore opened = OpenProgramStore(programFolder);
        opened.store->Close(); // the source manager opens its own when asked
        return opened;
    });
    std::thread codePage = PrepareCodePage();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillora"));
    QApplication::setDesktopFileName(QStringLiteral("quillora"));
    LoadResources();
    InstallQtTranslations();
    const OpenedStore storeSetup = store.get();
    const int code = RunMainWindow(programFolder, &storeSetup);
    codePage.join();
    return code;
}

int RunMainWindow(const fs::path &programFolder, const OpenedStore *storeSetup)
{
    // The hooks go away with the loop, after the window that uses them.
    GuiPlatformHooks hooks;
    MainWindow window(programFolder, hooks);
    QObject::connect(&window, &MainWindow::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // The icon's picture is read and scaled once the window is there.
    RunAfterFirstPaint(window, [] {
        // For the start-up bench: the time to the first painted window.
        if (qEnvironmentVariableIsSet("QUILLORA_EXIT_AFTER_FIRST_PAINT")) {
            QCoreApplication::quit();
            return;
        }
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillora.png")));
    });
    window.show();
    if (storeSetup != nullptr)
        QTimer::singleShot(0, &window, [&window, storeSetup] { ShowStoreSetupNotes(&window, *storeSetup); });
    if (const QString folder = SnapshotFolderRequested(); !folder.isEmpty())
        ScheduleSnapshots(window, folder);
    QApplication::exec();
    return 0;
}
