// Every window on a 1280 x 800 screen at scale 2 (640 x 400 in Qt's units):
// it opens inside the screen, and no control is pushed outside its window or
// squeezed below the room its caption needs.

#include "app/AppState.h"
#include "app/gui/MainWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "novel/gui/ReaderWindow.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/TabControl.h"
#include "sources/SourceStore.h"
#include "sources/gui/AddSourceDialog.h"
#include "sources/gui/ModifySourceDialog.h"
#include "sources/gui/SourceManagerWindow.h"
#include "support/TempFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

QString Describe(const QWidget *widget)
{
    QString text;
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    return widget->objectName() + QLatin1Char(' ') + text;
}

// The controls a user acts on, as far as they are visible now.
QList<QWidget *> VisibleControls(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(widget) != nullptr
                             || qobject_cast<QLineEdit *>(widget) != nullptr
                             || qobject_cast<QTreeWidget *>(widget) != nullptr;
        if (control && widget->isVisibleTo(window) && !widget->objectName().startsWith(QLatin1String("qt_")))
            controls << widget;
    }
    return controls;
}

} // namespace

class TestLayoutScaled : public QObject {
    Q_OBJECT

private:
    // The window's frame lies inside the screen's available area, and each
    // visible control inside the window, at least as wide as its caption.
    void CheckFits(QWidget *window)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        const QRect screen = window->screen()->availableGeometry();
        // A desktop's title bar comes on top of the frame this platform
        // draws: leave room for one.
        constexpr int kTitleBar = 30;
        QVERIFY2(window->frameGeometry().height() + kTitleBar <= screen.height(), qPrintable(window->objectName()));
        QVERIFY2(screen.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1: %2x%3 at %4,%5 on %6x%7")
                                .arg(window->objectName())
                                .arg(window->width())
                                .arg(window->height())
                                .arg(window->x())
                                .arg(window->y())
                                .arg(screen.width())
                                .arg(screen.height())));
        const QRect inside(QPoint(0, 0), window->size());
        for (QWidget *control : VisibleControls(window)) {
            const QRect rect(control->mapTo(window, QPoint(0, 0)), control->size());
            QVERIFY2(inside.contains(rect), qPrintable(Describe(control)));
            if (const auto *button = qobject_cast<QAbstractButton *>(control); button != nullptr && !button->text().isEmpty()) {
                const int captionWidth = button->fontMetrics().horizontalAdvance(button->text());
                QVERIFY2(button->width() >= captionWidth, qPrintable(Describe(control)));
            }
        }
    }

private slots:
    void screenIsScaled()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(640, 400));
    }

    void mainWindowFitsOnEveryPage()
    {
        TempFolder folder;
        AppState state;
        PlatformHooks hooks;
        MainWindow window(state, folder.path(), hooks);
        window.tabs()->SetPageEnabled(WorkPage::kIndex, true);
        for (int page = 0; page < window.tabs()->count(); ++page) {
            window.tabs()->SetCurrentPage(page);
            CheckFits(&window);
        }
    }

    void sourceWindowsFit()
    {
        TempFolder folder;
        SourceStore store;
        QVERIFY(store.Create(folder.path() / SourceStore::kFileName));
        AppState state;
        state.activeSource.name = "demo";
        store.Insert(state.activeSource, "2026");
        QLabel label;
        SourceManagerWindow manager(state, folder.path(), store, &label);
        CheckFits(&manager);
        std::string addResult;
        AddSourceDialog add(store, addResult);
        CheckFits(&add);
        ModifySourceDialog modify(state, store);
        CheckFits(&modify);
    }

    void debugWindowFits()
    {
        DebugWindow debug;
        debug.ShowSearch("http://127.0.0.1/search/", std::string(5000, 'x'));
        CheckFits(&debug);
    }

    void readerFits()
    {
        TempFolder folder;
        AppState state;
        state.workName = "work";
        state.chapterTitle = "chapter";
        state.chapterText = std::string(20000, 'x');
        ReaderWindow reader(folder.path());
        reader.ShowChapter(state, 1, 3);
        CheckFits(&reader);
    }
};

int main(int argc, char **argv)
{
    // A 1280 x 800 screen shown at twice the size.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1280, "height": 800,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QString(QStringLiteral("offscreen:configfile=") + config).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestLayoutScaled test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout_scaled.moc"
