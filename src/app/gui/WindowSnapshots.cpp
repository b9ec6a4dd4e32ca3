#include "WindowSnapshots.h"

#include "app/ProgramStore.h"

#include "app/gui/MainWindow.h"
#include "diagnostics/gui/AboutWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "novel/gui/ReaderWindow.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/TabControl.h"
#include "sources/SourceStoreSetup.h"
#include "sources/gui/AddSourceDialog.h"
#include "sources/gui/SourceManagerWindow.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void Save(QWidget &widget, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!widget.grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
}

void SnapshotPages(MainWindow &window, const QString &folder)
{
    TabControl &tabs = *window.tabs();
    const bool workPageEnabled = tabs.IsPageEnabled(WorkPage::kIndex);
    // The work page is disabled until a work is chosen; show it anyway.
    tabs.SetPageEnabled(WorkPage::kIndex, true);
    for (int page = 0; page < tabs.count(); ++page) {
        tabs.SetCurrentPage(page);
        Save(window, folder, QStringLiteral("main-page%1.png").arg(page));
    }
    tabs.SetCurrentPage(ResultPage::kIndex);
    tabs.SetPageEnabled(WorkPage::kIndex, workPageEnabled);
    Save(window, folder, QStringLiteral("main.png"));
}

// A search that fails, as the user meets it: the message it ends with and
// the debug window that tells why. The source asks a port of this machine
// that nothing listens on, so no request leaves it. Closes the window when
// the message has come (or, should none come, after a while).
void SnapshotFailedSearch(MainWindow &window, const QString &folder)
{
    ActiveSource dead = window.activeSource();
    dead.name = Utf8ToGbk("无人应答的书源");
    dead.searchAddress = "http://127.0.0.1:1/search?q=";
    window.SetActiveSource(dead);
    window.searchBox()->setText(QStringLiteral("星辰之海"));
    window.OnDebugClicked();
    QPointer<MainWindow> shown(&window);
    auto finish = [shown, folder] {
        MessageBox::SetResponder({});
        if (!shown)
            return;
        if (DebugWindow *debug = shown->debugWindow())
            Save(*debug, folder, QStringLiteral("debug-failure.png"));
        shown->close();
    };
    MessageBox::SetResponder([&window, folder, finish](const MessageBox::Request &request) {
        const std::unique_ptr<QDialog> box(MessageBox::NewDialog(&window, request));
        box->show();
        Save(*box, folder, QStringLiteral("message-failure.png"));
        // The debug window shows the stage once the search has handed it over.
        QTimer::singleShot(200, &window, finish);
        return QMessageBox::Ok;
    });
    QTimer::singleShot(30000, &window, finish);
    window.searchButton()->click();
}

void TakeSnapshots(MainWindow &window, const QString &folder)
{
    QDir().mkpath(folder);
    SnapshotPages(window, folder);

    window.OnDebugClicked();
    if (DebugWindow *debug = window.debugWindow())
        Save(*debug, folder, QStringLiteral("debug.png"));

    // The reader with a chapter of the instructions' text.
    {
        window.ShowReader({Utf8ToGbk("星辰之海"), Utf8ToGbk("第1章 启程"),
                           ToGbk(window.instructionsPage().instructions()->toPlainText()), 0, 1});
        if (ReaderWindow *reader = window.reader()) {
            Save(*reader, folder, QStringLiteral("reader.png"));
            reader->close();
        }
    }

    // The source windows over the program folder's store (the first start
    // has just made it with the example source).
    OpenedStore opened = OpenProgramStore(window.programFolder());
    if (opened.store) {
        {
            SourceManagerWindow manager(window.programFolder(), *opened.store, window.sourceName()->text());
            manager.show();
            Save(manager, folder, QStringLiteral("sources.png"));
            manager.reject();
        }
        std::string addResult;
        AddSourceDialog add(*opened.store, addResult);
        add.show();
        Save(add, folder, QStringLiteral("add-source.png"));
        add.reject();
        opened.store->Close();
    }

    AboutWindow about;
    about.show();
    Save(about, folder, QStringLiteral("about.png"));
    about.close();

    SnapshotFailedSearch(window, folder);
}

} // namespace

QString SnapshotFolderRequested()
{
    return qEnvironmentVariable("QUILLORA_SNAPSHOT_DIR");
}

void ScheduleSnapshots(MainWindow &window, const QString &folder)
{
    QTimer::singleShot(0, &window, [&window, folder] { TakeSnapshots(window, folder); });
}
