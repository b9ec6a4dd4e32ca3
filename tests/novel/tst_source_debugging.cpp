// Tuning a source through the window: the debug window shows every stage a
// source went through (page, fetch, expressions), "测试书源" walks the source
// and marks the stage that broke, and a fetch that fails says what failed.

#include "app/ProgramStore.h"
#include "app/ActiveSourceConfig.h"
#include "app/gui/MainWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "diagnostics/gui/SourceTestDialog.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/MessageBox.h"
#include "sources/QuoteToken.h"
#include "sources/SourceDate.h"
#include "sources/SourceStore.h"
#include "sources/SourceStoreSetup.h"
#include "sources/gui/SourceManagerWindow.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace
{

// Converts a UTF-8 std::string, such as a fixture site address, into a QString for comparison with
// widget text.
QString U(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

// Upper bound in milliseconds, 30 seconds, for every wait on a fetch; a wait that runs out fails
// its QVERIFY.
constexpr int kSettleMs = 30000;

// Test fixture: the given source is saved as the active source in a fresh program folder, then a
// main window is opened on that folder. Every message box is captured into messages and answered
// with Ok, so nothing modal blocks the offscreen run.
struct Fixture {
    explicit Fixture(const ActiveSource &source)
    {
        // Saved before the window is built, so the window starts with this source as its active
        // one.
        SaveActiveSource(program.path(), source);
        window = std::make_unique<MainWindow>(program.path(), hooks);
        // Ticked before any fetch, so every stage in these tests runs with automatic transcoding.
        window->transcodeAuto()->setChecked(true);
        // The responder captures this, which is why the destructor clears it; otherwise a later
        // message box would write into a destroyed list.
        MessageBox::SetResponder([this](const MessageBox::Request &request) {
            messages << request.text;
            return QMessageBox::Ok;
        });
    }
    ~Fixture() { MessageBox::SetResponder({}); }

    bool Settled() const
    {
        // qWaitFor keeps processing events while it polls, so the window's fetch can finish; it
        // returns false if the fetch is still running after kSettleMs.
        return QTest::qWaitFor([this] { return !window->FetchRunning(); }, kSettleMs);
    }
    QTreeWidget *results() const { return window->resultPage().resultList(); }
    // Opens the debug window through the main window's own button handler and returns it; callers
    // check the result for null.
    DebugWindow *OpenDebug()
    {
        window->OnDebugClicked();
        return window->debugWindow();
    }

    TempFolder program;
    PlatformHooks hooks;
    std::unique_ptr<MainWindow> window;
    QStringList messages;
};

// The expressions list's row for one field: its match count.
QString MatchCount(QTreeWidget *expressions, const QString &field)
{
    // Scans the top-level rows for one whose column 0 equals field and returns that row's column
    // 1. "(none)" makes a missing row fail QCOMPARE with a readable value.
    for (int i = 0; i < expressions->topLevelItemCount(); ++i)
        if (expressions->topLevelItem(i)->text(0) == field)
            return expressions->topLevelItem(i)->text(1);
    return QStringLiteral("(none)");
}

} // namespace

class TestSourceDebugging : public QObject
{
    Q_OBJECT

  private slots:
    void debugWindowShowsEveryStageWhenOpenedLater();
    void testSourceMarksTheStageThatBroke_data();
    void testSourceMarksTheStageThatBroke();
    void failedFetchesNameTheFailure();
    void sourceManagerTestsTheSelectedSource();
    void aStageSaysWhereItsPageLanded();

  private:
    // One fixture site for the whole test object, shared by every slot.
    FixtureSite m_site;
};

void TestSourceDebugging::debugWindowShowsEveryStageWhenOpenedLater()
{
    Fixture f(m_site.Source(false));
    // An empty keyword lists every work on the site, hence kWorkCount rows.
    f.window->searchBox()->setText(QString());
    f.window->OnSearchClicked();
    QVERIFY(f.Settled());
    QCOMPARE(f.results()->topLevelItemCount(), FixtureSite::kWorkCount);
    // Row 1 is the work whose pages the expected table below finds under /book/2/.
    f.results()->setCurrentItem(f.results()->topLevelItem(1));
    f.window->OnWorkChosen();
    QVERIFY(f.Settled());
    QTreeWidget *chapters = f.window->workPage().chapterList();
    // Ten chapters, which matches the "10" that the 章节链接 expression must report.
    QCOMPARE(chapters->topLevelItemCount(), 10);
    chapters->setCurrentItem(chapters->topLevelItem(0));
    // Fetching one chapter adds the fourth stage, so all four stages exist before the debug window
    // is opened.
    f.window->OnChapterDoubleClicked();
    QVERIFY(f.Settled());

    // Opened only now, it still shows all four stages.
    DebugWindow *debug = f.OpenDebug();
    QVERIFY(debug != nullptr);
    const QString base = U(m_site.SiteUrl(false));
    // The address box shows the search page, the first of the four fetches.
    QCOMPARE(debug->addressBox()->text(), base + QStringLiteral("/search/"));
    QVERIFY(debug->pageTextBox()->toPlainText().contains(QStringLiteral("共搜索到3部")));
    // Expected values for each stage: the address after the site's base, the expression field, its
    // match count as text, and some text its page must contain.
    struct Expected {
        Stage stage;
        const char *address; // after the site's base
        const char *field;
        const char *matches;
        const char *pageHolds;
    } const expected[] = {
        {Stage::Search, "/search/", "搜索列表", "3", "共搜索到3部"},
        {Stage::Work, "/book/2/", "作品目录", "1", "青云剑客"},
        {Stage::TableOfContents, "/book/2/toc.html", "章节链接", "10", "第十章 终章"},
        {Stage::Chapter, "/book/2/1.html", "作品内容", "1", "开篇"},
    };
    // Each stage's summary must name its full address, HTTP status, encoding and the all-clear
    // line.
    for (const Expected &e : expected) {
        const QString summary = debug->stageSummary(e.stage)->text();
        QVERIFY2(summary.contains(base + QString::fromUtf8(e.address)), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("HTTP 200")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("编码 UTF-8")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("本阶段正常")), qPrintable(summary));
        QCOMPARE(MatchCount(debug->stageExpressions(e.stage), QString::fromUtf8(e.field)),
                 QString::fromUtf8(e.matches));
        QVERIFY(debug->stagePage(e.stage)->toPlainText().contains(QString::fromUtf8(e.pageHolds)));
    }
    // The first matches show their groups as the page has them.
    QTreeWidgetItem *list = debug->stageExpressions(Stage::Search)->topLevelItem(0);
    QVERIFY(list->childCount() >= 1);
    QVERIFY2(list->child(0)->text(2).contains(QStringLiteral("$2=星辰<em>之海</em>")),
             qPrintable(list->child(0)->text(2)));

    // A new search while it is open replaces the search stage at once.
    f.window->searchBox()->setText(QStringLiteral("无此书"));
    f.window->OnSearchClicked();
    QVERIFY(f.Settled());
    QTRY_VERIFY(debug->stageSummary(Stage::Search)->text().contains(QStringLiteral("问题：")));
}

// Each row gives the field to spoil, the tab expected to be current and marked ✗ (search 0, work
// 1, contents 2, chapter 3), and the reason text the result must contain.
void TestSourceDebugging::testSourceMarksTheStageThatBroke_data()
{
    QTest::addColumn<QString>("breaks"); // which field is spoilt
    QTest::addColumn<int>("failedTab");  // -1: the test passes
    QTest::addColumn<QString>("reason");
    QTest::newRow("sound source") << QString() << -1 << QString();
    QTest::newRow("search list") << QStringLiteral("searchList") << 0 << QStringLiteral("「搜索列表」表达式没有匹配");
    QTest::newRow("contents link") << QStringLiteral("tableOfContents") << 1
                                   << QStringLiteral("「作品目录」表达式没有匹配");
    QTest::newRow("chapter links") << QStringLiteral("chapterLink") << 2
                                   << QStringLiteral("「章节链接」表达式没有匹配");
    QTest::newRow("chapter body") << QStringLiteral("chapterContent") << 3
                                  << QStringLiteral("「作品内容」表达式没有匹配");
}

void TestSourceDebugging::testSourceMarksTheStageThatBroke()
{
    QFETCH(QString, breaks);
    QFETCH(int, failedTab);
    QFETCH(QString, reason);
    ActiveSource source = m_site.Source(false);
    // A pattern that no fixture page can match, written into whichever field the row names.
    const std::string never = "<never-on-this-site>(x)(y)";
    if (breaks == QStringLiteral("searchList"))
        source.searchList = never;
    else if (breaks == QStringLiteral("tableOfContents"))
        source.tableOfContents = never;
    else if (breaks == QStringLiteral("chapterLink"))
        source.chapterLink = never;
    else if (breaks == QStringLiteral("chapterContent"))
        source.chapterContent = never;
    Fixture f(source);
    DebugWindow *debug = f.OpenDebug();
    // The test is run with an empty keyword.
    debug->testKeyword()->clear();
    QTest::mouseClick(debug->testButton(), Qt::LeftButton);
    QVERIFY(f.Settled());
    // While it runs, the result reads 正在测试; waiting until that text is gone waits for the final
    // verdict.
    QTRY_VERIFY(!debug->testResult()->text().contains(QStringLiteral("正在测试")));

    const QString result = debug->testResult()->text();
    QTabWidget *tabs = debug->stageTabs();
    // A sound source passes, and every stage tab is marked ✓.
    if (failedTab < 0) {
        QVERIFY2(result.startsWith(QStringLiteral("测试通过")), qPrintable(result));
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY2(tabs->tabText(i).endsWith(QStringLiteral("✓")), qPrintable(tabs->tabText(i)));
        return;
    }
    QVERIFY2(result.contains(reason), qPrintable(result));
    QCOMPARE(tabs->currentIndex(), failedTab);
    QVERIFY(tabs->tabText(failedTab).endsWith(QStringLiteral("✗")));
    // Stages before the broken one passed, and those after it carry no mark at all, so the test
    // stops at the first failure.
    for (int i = 0; i < failedTab; ++i)
        QVERIFY(tabs->tabText(i).endsWith(QStringLiteral("✓")));
    for (int i = failedTab + 1; i < tabs->count(); ++i)
        QVERIFY(!tabs->tabText(i).contains(QStringLiteral("✓")) && !tabs->tabText(i).contains(QStringLiteral("✗")));
    QVERIFY(f.messages.isEmpty()); // a test says its result in the window, not in message boxes
}

void TestSourceDebugging::failedFetchesNameTheFailure()
{
    Fixture f(m_site.Source(false));
    f.window->searchBox()->setText(QString());
    f.window->OnSearchClicked();
    QVERIFY(f.Settled());
    const QString base = U(m_site.SiteUrl(false));
    // Each case writes a work address into the first result row and expects exactly one message
    // naming the failure.
    struct Case {
        QString workAddress;
        QString message;
    } const cases[] = {
        {base + QStringLiteral("/no-such-book/"), QStringLiteral("无法打开页面：HTTP 404")},
        {QStringLiteral("http://127.0.0.1:1/book/"), QStringLiteral("无法打开页面：无法连接到 127.0.0.1")},
        {base + QStringLiteral("/blank/"), QStringLiteral("未查询到数据")}, // fetched, but empty
    };
    for (const Case &c : cases) {
        // Cleared for each case, since the QCOMPARE below demands exactly one message.
        f.messages.clear();
        // Column 2 holds the work address that OnWorkChosen fetches.
        f.results()->topLevelItem(0)->setText(2, c.workAddress);
        f.results()->setCurrentItem(f.results()->topLevelItem(0));
        f.window->OnWorkChosen();
        QVERIFY(f.Settled());
        QCOMPARE(f.messages, QStringList{c.message});
    }
}

// The manager's button tests the selected stored source, not the active one,
// with its own stored expressions.
void TestSourceDebugging::sourceManagerTestsTheSelectedSource()
{
    ActiveSource active = m_site.Source(false);
    active.searchList = "<never-on-this-site>(x)(y)"; // the active source would fail at once
    Fixture f(active);
    // The program store is opened directly, so a source can be added to it beside the window's
    // own.
    const OpenedStore opened = OpenProgramStore(f.program.path());
    QVERIFY(opened.store->IsOpen());
    ActiveSource broken = m_site.Source(false);
    broken.name = Utf8ToGbk("目录坏了");
    broken.chapterLink = "<never-on-this-site>(x)(y)";
    // The broken copy is stored escaped and dated today, and it is inserted after every existing
    // source.
    QVERIFY(static_cast<bool>(opened.store->Insert(EscapeExpressions(broken), TodaySourceDate())));

    // The manager gets the active source's name and a callback that makes a chosen source the
    // window's active one.
    SourceManagerWindow manager(f.program.path(), *opened.store, f.window->sourceName()->text(),
                                [&f](const ActiveSource &source) { f.window->SetActiveSource(source); });
    // Adds the 按钮_测试书源 button to the manager, bound to the window's source test.
    AddSourceTestButton(manager, f.window->workflows().sourceTest(), QString());
    auto *button = manager.findChild<QPushButton *>(QStringLiteral("按钮_测试书源"));
    QVERIFY(button != nullptr);

    // Nothing selected: it says so and tests nothing.
    manager.list()->clearSelection();
    manager.list()->setCurrentItem(nullptr);
    button->click();
    QCOMPARE(f.messages.size(), 1);

    QTreeWidget *list = manager.list();
    // The last row, where the test expects the source just inserted with its broken chapter links.
    list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
    // Runs once the click has opened its modal input dialog and accepts it as preset, so the click
    // returns.
    QTimer::singleShot(0, [] {
        if (auto *ask = qobject_cast<QInputDialog *>(QApplication::activeModalWidget()))
            ask->accept();
    });
    button->click();
    // The test dialog is created as a child of the manager.
    auto *dialog = manager.findChild<SourceTestDialog *>();
    QVERIFY(dialog != nullptr);
    QVERIFY(f.Settled());
    QTRY_VERIFY(dialog->result()->text().startsWith(QStringLiteral("测试未通过")));
    QVERIFY2(dialog->result()->text().contains(QStringLiteral("「目录」")), qPrintable(dialog->result()->text()));
    // Three stages are listed, the third failing at 章节链接; the active source's broken search list
    // plays no part.
    QCOMPARE(dialog->stageList()->topLevelItemCount(), 3);
    QCOMPARE(dialog->stageList()->topLevelItem(2)->text(1), QStringLiteral("「章节链接」表达式没有匹配"));
    dialog->close();
}

void TestSourceDebugging::aStageSaysWhereItsPageLanded()
{
    // A debug window on its own, with no main window behind it; stages are fed to it directly.
    DebugWindow debug;
    StageRun run;
    run.stage = Stage::Work;
    // The requested and reported addresses stay fixed; only the final address changes between
    // cases.
    run.address = "http://www.site.com/book/1";
    run.report.address = run.address;
    run.report.httpStatus = 200;
    struct Case {
        std::string finalAddress;
        bool shown;
    } const cases[] = {
        {"http://www.site.com/book/1/", true},
        {"https://mirror.site.com/b/1", true},
        {"http://www.site.com/book/1", false}, // not redirected
        {"", false},                           // nothing fetched
    };
    // The redirect line appears only when the final address is non-empty and differs from the
    // requested one. An added trailing slash counts as a difference.
    for (const Case &c : cases) {
        run.report.finalAddress = c.finalAddress;
        debug.ShowStage(Stage::Work, run);
        const QString summary = debug.stageSummary(Stage::Work)->text();
        QCOMPARE(summary.contains(QStringLiteral("跳转到：")), c.shown);
        if (c.shown)
            QVERIFY2(summary.contains(QStringLiteral("跳转到：") + U(c.finalAddress)), qPrintable(summary));
    }
}

QTEST_MAIN(TestSourceDebugging)
#include "tst_source_debugging.moc"
