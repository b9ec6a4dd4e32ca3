// Every window and dialog on a 1280 x 800 screen, at scale 1 and at scale 2
// (640 x 400 in Qt's units): it opens inside the screen, can be resized and
// says what it is in its title; no control is pushed outside its window or
// squeezed below the room its caption needs, every list and page of text
// shows a few lines, and a message shows its whole text. One row per window;
// the process runs at scale 2 and runs itself once more at scale 1.

#include "app/gui/MainWindow.h"
#include "diagnostics/gui/AboutWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "diagnostics/gui/SourceTestDialog.h"
#include "novel/SourceTest.h"
#include "novel/gui/DownloadSettingsDialog.h"
#include "novel/gui/ReaderWindow.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/TabControl.h"
#include "shelf/gui/ShelfWindow.h"
#include "sources/SourceStore.h"
#include "sources/gui/AddSourceDialog.h"
#include "sources/gui/ModifySourceDialog.h"
#include "sources/gui/SourceFileActions.h"
#include "sources/gui/SourceManagerWindow.h"
#include "support/TempFolder.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QHeaderView>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr char kScaleVariable[] = "QUILLORA_TEST_SCALE";

int Scale()
{
    return qEnvironmentVariableIntValue(kScaleVariable) == 1 ? 1 : 2;
}

QString Describe(const QWidget *widget)
{
    QString text;
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text().left(40);
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName()
           + QLatin1Char(' ') + text;
}

// The controls a user acts on or reads, as far as they are visible now.
QList<QWidget *> VisibleControls(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(widget) != nullptr
                             || qobject_cast<QLineEdit *>(widget) != nullptr
                             || qobject_cast<QAbstractScrollArea *>(widget) != nullptr
                             || (qobject_cast<QLabel *>(widget) != nullptr
                                 && !static_cast<QLabel *>(widget)->text().isEmpty());
        if (control && widget->isVisibleTo(window) && !widget->objectName().startsWith(QLatin1String("qt_")))
            controls << widget;
    }
    return controls;
}

// A desktop's title bar comes on top of the frame this platform draws:
// leave room for one.
constexpr int kTitleBar = 30;
// A list or a page of text shows at least this many lines: fewer is a box
// the user cannot read or choose from.
constexpr int kLinesShown = 3;

// A list, or a text shown to be read (a page, a summary, a chapter).
bool ShowsLines(const QWidget *widget)
{
    if (qobject_cast<const QAbstractItemView *>(widget) != nullptr)
        return qobject_cast<const QHeaderView *>(widget) == nullptr;
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget))
        return text->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return text->isReadOnly();
    return qobject_cast<const QScrollArea *>(widget) != nullptr;
}

// The lines `box` has to show: a few, or all its text when that is less.
int LinesWanted(const QAbstractScrollArea *box)
{
    if (const auto *area = qobject_cast<const QScrollArea *>(box); area != nullptr && area->widget() != nullptr)
        return std::min(kLinesShown, area->widget()->height() / box->fontMetrics().lineSpacing());
    return kLinesShown;
}

// A control on a scroll area's page: it may lie outside the window and is
// scrolled to.
bool Scrolls(const QWidget *control, const QWidget *window)
{
    for (const QWidget *parent = control->parentWidget(); parent != nullptr && parent != window;
         parent = parent->parentWidget())
        if (qobject_cast<const QScrollArea *>(parent) != nullptr)
            return true;
    return false;
}

// A message's text needs no scroll bar, unless the box has taken the whole
// height of the screen for it.
void CheckWholeText(const QTextEdit *text, const QWidget *window, const QRect &screen)
{
    const bool scrolls = text->verticalScrollBar()->maximum() > 0;
    QVERIFY2(!scrolls || window->frameGeometry().height() + 2 * kTitleBar >= screen.height(),
             qPrintable(QStringLiteral("the text scrolls in a box %1 high").arg(window->height())));
}

// The window's frame lies inside the screen's available area, it can be
// resized and has a title of its own; each visible control lies inside the
// window (or on a page that scrolls), a button at least as wide as its
// caption, a label with text never squeezed to nothing, a list or page of
// text a few lines high, and a message's text whole.
void CheckFits(QWidget *window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    const QRect screen = window->screen()->availableGeometry();
    const QString where = QStringLiteral("%1: %2x%3 at %4,%5 on %6x%7")
                              .arg(window->objectName())
                              .arg(window->width())
                              .arg(window->height())
                              .arg(window->x())
                              .arg(window->y())
                              .arg(screen.width())
                              .arg(screen.height());
    QVERIFY2(window->frameGeometry().height() + kTitleBar <= screen.height(), qPrintable(where));
    QVERIFY2(screen.contains(window->frameGeometry()), qPrintable(where));
    QVERIFY2(window->minimumSize() != window->maximumSize(), qPrintable(where));
    QVERIFY2(!window->windowTitle().isEmpty() && window->windowTitle() != QStringLiteral("Quillora"),
             qPrintable(where));
    const QRect inside(QPoint(0, 0), window->size());
    for (QWidget *control : VisibleControls(window)) {
        const QRect rect(control->mapTo(window, QPoint(0, 0)), control->size());
        QVERIFY2(inside.contains(rect) || Scrolls(control, window), qPrintable(Describe(control)));
        QVERIFY2(control->width() > 8 && control->height() > 4, qPrintable(Describe(control)));
        if (const auto *button = qobject_cast<QAbstractButton *>(control); button != nullptr && !button->text().isEmpty()) {
            const int captionWidth = button->fontMetrics().horizontalAdvance(button->text());
            QVERIFY2(button->width() >= captionWidth, qPrintable(Describe(control)));
        }
        if (control->objectName() == QStringLiteral("标签_消息")) {
            CheckWholeText(static_cast<const QTextEdit *>(control), window, screen);
        } else if (ShowsLines(control)) {
            const auto *box = static_cast<const QAbstractScrollArea *>(control);
            const int lines = box->viewport()->height() / box->fontMetrics().lineSpacing();
            QVERIFY2(lines >= LinesWanted(box), qPrintable(Describe(control) + QStringLiteral(": %1 lines").arg(lines)));
        }
    }
}

// What a window of the table is made over: a program folder whose store
// holds one source, and (for the windows opened from it) a main window.
struct Context {
    Context()
    {
        store.Create(folder.path() / SourceStore::kFileName);
        source.name = "demo";
        source.searchAddress = "http://127.0.0.1:1/search/";
        store.Insert(source, "2026");
    }
    MainWindow &Main()
    {
        if (!main)
            main = std::make_unique<MainWindow>(folder.path(), hooks);
        return *main;
    }

    TempFolder folder;
    SourceStore store;
    ActiveSource source;
    PlatformHooks hooks;
    QLabel label;
    std::unique_ptr<MainWindow> main;
};

struct WindowCase {
    const char *name;
    std::function<QWidget *(Context &)> make; // the window, owned by the caller
};

MainWindow *MainOnPage(Context &c, int page)
{
    MainWindow &window = c.Main();
    window.tabs()->SetPageEnabled(WorkPage::kIndex, true);
    window.tabs()->SetCurrentPage(page);
    window.ShowStatus(QStringLiteral("下载结束：已保存 1999 章，失败 1 章（文件保存在：/home/user/小说/星海书屋/星辰之海）"));
    window.workPage().downloadStatus()->setText(QStringLiteral("下载结束：已保存 1999 章，失败 1 章"));
    // A search across sources that lost some of them names them under the list.
    QString failed = QStringLiteral("3 个书源失败：");
    for (int i = 0; i < 3; ++i)
        failed += QStringLiteral("书源%1：无法连接到 www.example%1.com；").arg(i);
    window.resultPage().ShowNote(failed);
    return &window;
}

// A stage that filled every part of its summary: sent headers, a redirect,
// next pages, cleaning rules, a problem, and groups too long for the list.
StageRun FullStageRun()
{
    StageRun run;
    run.stage = Stage::Search;
    run.address = "http://www.example.com/search.php?searchkey=" + std::string(120, 'k');
    run.report.finalAddress = "http://www.example.com/other/" + std::string(120, 'r');
    run.report.httpStatus = 200;
    run.report.bytes = 123456;
    run.report.charset = "GBK";
    run.report.charsetReason = "meta";
    for (int i = 0; i < 12; ++i)
        run.report.sentHeaders += "X-Header-" + std::to_string(i) + ": " + std::string(60, 'h') + "\r\n";
    for (int i = 0; i < 5; ++i)
        run.nextPages.push_back({"http://www.example.com/search.php?page=" + std::to_string(i + 2), run.report, {}});
    run.nextPagesStopZh = "下一页表达式没有匹配";
    run.ruleHits.push_back({"b+", false, 1, 3, std::string(300, 'b'), std::string(300, 'a')});
    run.pageText = std::string(20000, 'p');
    ExpressionRun expression;
    expression.expression = "<a href=\"(.*?)\">(.*?)</a>";
    expression.matchCount = 3;
    for (int i = 0; i < 3; ++i)
        expression.firstMatches.push_back({std::string(200, 'm'), std::string(200, '1'), std::string(200, '2')});
    run.expressions.assign(6, expression);
    run.Fail("作品页地址不是网址", "not an address");
    return run;
}

QDialog *Message(const QString &text)
{
    return MessageBox::NewDialog(nullptr, {text, QStringLiteral("信息："), MessageBox::Icon::Information,
                                           MessageBox::Buttons::OkCancel});
}

const std::vector<WindowCase> &Cases()
{
    static const std::vector<WindowCase> cases = {
        {"main window, results", [](Context &c) -> QWidget * { return MainOnPage(c, 0); }},
        {"main window, work", [](Context &c) -> QWidget * { return MainOnPage(c, 1); }},
        {"main window, instructions", [](Context &c) -> QWidget * { return MainOnPage(c, 2); }},
        {"source manager",
         [](Context &c) -> QWidget * {
             auto *manager = new SourceManagerWindow(c.folder.path(), c.store, c.label.text());
             AddSourceTestButton(*manager, c.Main().workflows().sourceTest(), QStringLiteral("x"));
             return manager;
         }},
        {"add dialog",
         [](Context &c) -> QWidget * {
             static std::string result;
             return new AddSourceDialog(c.store, result);
         }},
        {"modify dialog",
         [](Context &c) -> QWidget * { return new ModifySourceDialog({"1", c.source, "2026"}, c.store); }},
        {"debug window, a search page",
         [](Context &) -> QWidget * {
             auto *debug = new DebugWindow;
             debug->ShowSearch("http://127.0.0.1/search/", std::string(5000, 'x'));
             return debug;
         }},
        // Filled while open, as a search fills it.
        {"debug window, a stage with all it can say",
         [](Context &) -> QWidget * {
             auto *debug = new DebugWindow;
             debug->show();
             debug->ShowStage(Stage::Search, FullStageRun());
             debug->ShowTestOutcome({{FullStageRun()}, Stage::Search});
             return debug;
         }},
        {"reader",
         [](Context &c) -> QWidget * {
             auto *reader = new ReaderWindow(c.folder.path());
             reader->ShowChapter({"work", "chapter", std::string(20000, 'x'), 1, 3});
             return reader;
         }},
        {"bookshelf",
         [](Context &c) -> QWidget * {
             c.Main().findChild<QAction *>(QStringLiteral("菜单_打开书架"))->trigger();
             return c.Main().findChild<ShelfWindow *>();
         }},
        {"about window", [](Context &) -> QWidget * { return new AboutWindow; }},
        {"download settings",
         [](Context &c) -> QWidget * { return new DownloadSettingsDialog(c.folder.path()); }},
        {"source test result",
         [](Context &) -> QWidget * {
             auto *dialog = new SourceTestDialog;
             SourceTestOutcome outcome;
             for (Stage stage : kStages) {
                 StageRun run;
                 run.stage = stage;
                 run.address = "http://www.example.com/a/very/long/path/to/a/page/of/the/site/" + std::string(80, 'p');
                 run.report.httpStatus = 200;
                 run.report.charset = "UTF-8";
                 outcome.stages.push_back(run);
             }
             dialog->ShowOutcome(outcome);
             return dialog;
         }},
        {"source test keyword",
         [](Context &) -> QWidget * { return NewKeywordDialog(nullptr, QStringLiteral("星辰之海")); }},
        {"message, a refused port",
         [](Context &) -> QWidget * { return Message(QStringLiteral("无法打开页面：无法连接到 127.0.0.1")); }},
        {"message, a long path",
         [](Context &) -> QWidget * {
             return Message(QStringLiteral("导出成功：2000章\n/home/someone/.local/share/quillora/星海书屋UTF8/"
                                           "星辰之海的一个非常长的名字以及更多的文字/星辰之海.epub"));
         }},
        {"message, a long address",
         [](Context &) -> QWidget * {
             return Message(QStringLiteral("无法打开页面：HTTP 404（http://www.example.com/modules/article/search.php?"
                                           "searchtype=articlename&searchkey=%E6%98%9F%E8%BE%B0%E4%B9%8B%E6%B5%B7"
                                           "&page=1&t=1734051600123）"));
         }},
        {"message, a text taller than the screen",
         [](Context &) -> QWidget * { return Message(QStringLiteral("书源未保存：") + QString(6000, QChar(0x9519))); }},
        {"message, a long list",
         [](Context &) -> QWidget * {
             QString text = QStringLiteral("导入成功：40个书源");
             for (int i = 0; i < 40; ++i)
                 text += QStringLiteral("\n改名：书源%1 → 书源%1 (2)").arg(i);
             return Message(text);
         }},
        {"file dialog, import", [](Context &) -> QWidget * { return SourceFileActions::NewFileDialog(nullptr, false); }},
        {"file dialog, export", [](Context &) -> QWidget * { return SourceFileActions::NewFileDialog(nullptr, true); }},
    };
    return cases;
}

} // namespace

class TestLayoutScaled : public QObject {
    Q_OBJECT

private slots:
    void screenIsScaled()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), static_cast<qreal>(Scale()));
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1280, 800) / Scale());
    }

    void windowFits_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < Cases().size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("scale %1: %2").arg(Scale()).arg(QString::fromUtf8(Cases()[i].name))))
                << static_cast<int>(i);
    }

    void windowFits()
    {
        QFETCH(int, index);
        Context context;
        QWidget *window = Cases()[static_cast<size_t>(index)].make(context);
        // The main window belongs to the context; every other window is the row's own.
        std::unique_ptr<QWidget> owned(window == context.main.get() ? nullptr : window);
        CheckFits(window);
        window->hide();
    }

    // The same table at scale 1, in a process of its own (the scale is the
    // process's).
    void atScaleOne()
    {
        if (Scale() == 1)
            return;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kScaleVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("screenIsScaled"), QStringLiteral("windowFits")});
        QVERIFY(child.waitForFinished(120000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardOutput().constData());
    }
};

int main(int argc, char **argv)
{
    // A 1280 x 800 screen, shown at the row's scale.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1280, "height": 800,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QString(QStringLiteral("offscreen:configfile=") + config).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", Scale() == 1 ? "1" : "2");
    QApplication app(argc, argv);
    TestLayoutScaled test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout_scaled.moc"
