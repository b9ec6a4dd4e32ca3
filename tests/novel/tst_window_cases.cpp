// What the main window says and keeps when something fails or changes under
// it, through the real window (offscreen) against the fixture novel site: one
// row per case, the fault and what the window must show afterwards.

#include "app/ActiveSourceConfig.h"
#include "app/gui/MainWindow.h"
#include "novel/gui/ReaderWindow.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/MessageBox.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStore.h"
#include "sources/gui/ModifySourceDialog.h"
#include "sources/gui/SourceManagerWindow.h"
#include "support/FixtureSite.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Upper bound in milliseconds for Settled's wait. QTest::qWaitFor returns false when it runs out,
// so a fetch that never ends fails its case after thirty seconds instead of hanging the run.
constexpr int kSettleMs = 30000;

// Turns the UTF-8 std::string returned by FixtureSite's title and name helpers into a QString for
// comparison with widget text.
QString U(const std::string &utf8) { return QString::fromStdString(utf8); }

// A program folder whose store holds the fixture's UTF-8 site (the active
// source, 乙站), a dead host (死站) and a source whose search page is the
// site's own 404 page (错站); one window over it.
struct Fixture {
    // The store and the saved active source are written to the program folder before MainWindow is
    // constructed over that same path. site, program and hooks are declared before window, so they
    // already exist when this body runs.
    Fixture()
    {
        SourceStore store;
        store.Create(program.path() / SourceStore::kFileName);
        ActiveSource dead = site.Source(false);
        dead.searchAddress = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/search/";
        ActiveSource errorPage = site.Source(false);
        // 错站's search address is the site's /book/999/ page, which the cases below expect the site
        // to answer with HTTP 404.
        errorPage.searchAddress = site.SiteUrl(false) + "/book/999/";
        Add(store, "乙站", site.Source(false));
        Add(store, "死站", dead);
        Add(store, "错站", errorPage);
        // The active source gets the same GBK name as the first stored entry, so the manager's 乙站
        // row and the window's source carry one name.
        ActiveSource active = site.Source(false);
        active.name = Utf8ToGbk("乙站");
        SaveActiveSource(program.path(), active);
        window = std::make_unique<MainWindow>(program.path(), hooks);
        // Every message box records its text and answers Ok at once, so no modal box blocks a case
        // and checks can compare `messages`. The lambda captures `this`, so the responder is valid
        // only while this Fixture lives.
        MessageBox::SetResponder([this](const MessageBox::Request &request) {
            messages << request.text;
            return QMessageBox::Ok;
        });
    }
    // Clears the responder so that no later message box reaches this destroyed fixture's
    // `messages`.
    ~Fixture() { MessageBox::SetResponder({}); }

    // Takes the source by value so that setting the GBK name changes only the copy.
    // EscapeExpressions is applied before the row is inserted.
    static void Add(SourceStore &store, const char *name, ActiveSource source)
    {
        source.name = Utf8ToGbk(name);
        store.InsertWithChoices({{{"", EscapeExpressions(source), "d"}, std::nullopt}});
    }

    QTreeWidget *results() const { return window->resultPage().resultList(); }
    QTreeWidget *chapters() const { return window->workPage().chapterList(); }
    // Runs the event loop until no fetch is running, returning false on timeout so callers can
    // QVERIFY the result.
    bool Settled() const { return QTest::qWaitFor([this] { return !window->FetchRunning(); }, kSettleMs); }
    // Returns while the fetch may still be running, so a case can cancel it or change latency
    // mid-fetch. Search below is the waiting form.
    void StartSearch(const QString &keyword)
    {
        window->searchBox()->setText(keyword);
        window->OnSearchClicked();
    }
    void Search(const QString &keyword)
    {
        StartSearch(keyword);
        QVERIFY(Settled());
    }
    // The row is made current first because OnWorkChosen acts on the result list's current item.
    void StartChoosingWork(int row)
    {
        results()->setCurrentItem(results()->topLevelItem(row));
        window->OnWorkChosen();
    }
    void ChooseWork(int row)
    {
        StartChoosingWork(row);
        QVERIFY(Settled());
    }
    void Read(int row)
    {
        chapters()->setCurrentItem(chapters()->topLevelItem(row));
        window->OnChapterDoubleClicked();
        QVERIFY(Settled());
    }
    // Runs the source manager as the button does; `act` works in it while
    // it is open and must close it.
    void InSourceManager(const std::function<void(SourceManagerWindow &)> &act)
    {
        // OnSourceManagerClicked runs the manager modally and does not return until it closes. The
        // work is therefore queued on a zero timer to run inside that modal loop. QTRY_VERIFY
        // polls until the manager is the active modal widget before `act` gets it; if `act` leaves
        // it open, the call below never returns.
        QTimer::singleShot(0, window.get(), [act] {
            QTRY_VERIFY(qobject_cast<SourceManagerWindow *>(QApplication::activeModalWidget()) != nullptr);
            act(*qobject_cast<SourceManagerWindow *>(QApplication::activeModalWidget()));
        });
        window->OnSourceManagerClicked();
    }
    // A hidden note reads as empty, so text left on a hidden label never satisfies a check.
    QString Note() const { return window->resultPage().note()->isHidden() ? QString() : window->resultPage().note()->text(); }

    // Changes the window's active source as the source manager would.
    template <typename Edit>
    void EditSource(Edit edit)
    {
        // Copies the source, edits the copy and hands it back through SetActiveSource, instead of
        // changing the window's source in place.
        ActiveSource source = window->activeSource();
        edit(source);
        window->SetActiveSource(source);
    }

    FixtureSite site;
    TempFolder program;
    PlatformHooks hooks;
    // Declared last, so it is destroyed first, while the folder, hooks and site it was built over
    // still exist.
    std::unique_ptr<MainWindow> window;
    // Texts of the message boxes shown during a case, in order.
    QStringList messages;
};

// Selects the row of the source named `name` in the manager's list.
void SelectSource(SourceManagerWindow &manager, const QString &name)
{
    // Matches column 1 of each row without stopping at the first hit. With duplicate names the
    // last match becomes current; with no match the selection stays as it was.
    for (int row = 0; row < manager.list()->topLevelItemCount(); ++row) {
        if (manager.list()->topLevelItem(row)->text(1) == name)
            manager.list()->setCurrentItem(manager.list()->topLevelItem(row));
    }
}

// One table row: `act` brings about the situation and `check` states what the window must show
// afterwards.
struct WindowCase {
    const char *name;
    std::function<void(Fixture &)> act;
    std::function<void(Fixture &)> check;
};

const std::vector<WindowCase> &Cases()
{
    // A function-local static built on the first call, so windowCase_data and windowCase index the
    // same vector and index i always names the same case.
    static const std::vector<WindowCase> cases = {
        {"a search answered by the site's own 404 page names the status",
         [](Fixture &f) {
             f.EditSource([&](ActiveSource &source) { source.searchAddress = f.site.SiteUrl(false) + "/book/999/"; });
             // An empty keyword lists every fixture work, as the double-click case checks against
             // kWorkCount.
             f.Search(QString());
         },
         [](Fixture &f) {
             QCOMPARE(f.messages, QStringList{QStringLiteral("无法打开页面：HTTP 404")});
             QCOMPARE(f.window->StatusText(), QStringLiteral("搜索失败：无法打开页面：HTTP 404"));
         }},
        {"a search across sources names each failed source and counts them",
         [](Fixture &f) {
             // With the all-sources box ticked, each of the three stored sources is searched. Only
             // 乙站 answers, giving one work for 青云; 死站 and 错站 fail, and the status counts three
             // sources.
             f.window->findChild<QCheckBox *>(QStringLiteral("选择框_全部书源"))->setChecked(true);
             f.Search(QStringLiteral("青云"));
         },
         [](Fixture &f) {
             QCOMPARE(f.results()->topLevelItemCount(), 1);
             QVERIFY2(f.Note().startsWith(QStringLiteral("2 个书源搜索失败：")), qPrintable(f.Note()));
             QVERIFY2(f.Note().contains(QStringLiteral("死站：无法连接到 127.0.0.1")), qPrintable(f.Note()));
             QVERIFY2(f.Note().contains(QStringLiteral("错站：HTTP 404")), qPrintable(f.Note()));
             QCOMPARE(f.window->StatusText(), QStringLiteral("搜索完成：1 部作品（3 个书源），2 个书源失败"));
             QVERIFY(f.messages.isEmpty());
         }},
        {"the reader turns through its own work after the main window loads another",
         [](Fixture &f) {
             f.Search(QString());
             // Result row n is work n+1: row 1 is work 2 and row 2 is work 3. Read(6) opens
             // chapter 7, and ShowNext moves the reader to row 7, which is ChapterTitle(2, 8).
             f.ChooseWork(1); // 青云剑客&侠, ten chapters
             f.Read(6);
             f.ChooseWork(2); // 无图之书, five chapters
             f.window->reader()->ShowNext();
             QVERIFY(f.Settled());
         },
         [](Fixture &f) {
             QCOMPARE(f.window->reader()->windowTitle(),
                      QStringLiteral("《青云剑客&侠》  ") + U(FixtureSite::ChapterTitle(2, 8)));
             QCOMPARE(f.window->reader()->row(), 7);
             QCOMPARE(f.chapters()->topLevelItemCount(), 5); // the main window keeps its own work
             QCOMPARE(f.window->workPage().workName()->text(), U(FixtureSite::WorkName(3)));
         }},
        {"a work load cancelled with Esc leaves an empty panel that says so",
         [](Fixture &f) {
             f.Search(QString());
             f.ChooseWork(1);
             // The 400 ms latency keeps the next work load running, so CancelRunningFetch lands
             // mid-fetch. The panel then holds neither work 2 nor work 3.
             f.site.SetLatency(400);
             f.StartChoosingWork(2);
             f.window->CancelRunningFetch();
         },
         [](Fixture &f) {
             QCOMPARE(f.window->workPage().workName()->text(), QString());
             QCOMPARE(f.window->workPage().workData()->text(), QString());
             QCOMPARE(f.chapters()->topLevelItemCount(), 0);
             QCOMPARE(f.window->workPage().downloadStatus()->text(), QStringLiteral("已取消"));
             QVERIFY(f.window->workflows().loadedWork().chapters.empty());
         }},
        {"a search cancelled before its rows marks the rows left as the previous search's",
         [](Fixture &f) {
             // "星" yields one row. The following empty-keyword search is cancelled before its rows
             // arrive, so that one row stays and the note must say it came from "星".
             f.Search(QStringLiteral("星"));
             f.site.SetLatency(400);
             f.StartSearch(QString());
             f.window->CancelRunningFetch();
         },
         [](Fixture &f) {
             QCOMPARE(f.results()->topLevelItemCount(), 1);
             QVERIFY2(f.Note().contains(QStringLiteral("上一次搜索「星」的结果")), qPrintable(f.Note()));
             QCOMPARE(f.window->StatusText(), QStringLiteral("已取消搜索"));
         }},
        {"activating another source clears the previous source's rows",
         [](Fixture &f) {
             f.Search(QString());
             // The rows come from 乙站. Choose must close the manager, as InSourceManager requires,
             // and switching to 死站 clears the rows without any new search.
             f.InSourceManager([](SourceManagerWindow &manager) {
                 SelectSource(manager, QStringLiteral("死站"));
                 manager.Choose();
             });
         },
         [](Fixture &f) {
             QCOMPARE(f.window->sourceName()->text(), QStringLiteral("死站"));
             QCOMPARE(f.results()->topLevelItemCount(), 0);
             QCOMPARE(f.window->StatusText(), QStringLiteral("当前书源已换为「死站」"));
         }},
        {"modifying the active source moves the label and the searches to the edit",
         [](Fixture &f) {
             f.Search(QString());
             f.InSourceManager([](SourceManagerWindow &manager) {
                 SelectSource(manager, QStringLiteral("乙站"));
                 // Modify opens the edit dialog modally, so the dialog's steps are queued on a
                 // zero timer, as in InSourceManager. The name field and the confirm button are
                 // found by object name, and reject then closes the manager.
                 QTimer::singleShot(0, &manager, [] {
                     QTRY_VERIFY(qobject_cast<ModifySourceDialog *>(QApplication::activeModalWidget()) != nullptr);
                     auto *dialog = qobject_cast<ModifySourceDialog *>(QApplication::activeModalWidget());
                     dialog->findChild<QLineEdit *>(QStringLiteral("编辑框_添加名称"))->setText(QStringLiteral("乙站新"));
                     dialog->findChild<QPushButton *>(QStringLiteral("按钮_确认修改"))->click();
                 });
                 manager.Modify();
                 manager.reject();
             });
         },
         [](Fixture &f) {
             QCOMPARE(f.window->sourceName()->text(), QStringLiteral("乙站新"));
             QCOMPARE(GbkToUtf8(f.window->activeSource().name), std::string("乙站新"));
             // Reads the active source back from disk, so the new name must have been saved as
             // well as shown.
             QCOMPARE(GbkToUtf8(LoadActiveSource(f.program.path()).name), std::string("乙站新"));
             QCOMPARE(f.results()->topLevelItemCount(), 0);
         }},
        {"a double click on 作品搜索 starts a search and does not stop it",
         [](Fixture &f) {
             // The 300 ms latency keeps the search running, so FetchRunning is still true right
             // after the clicks unless the second click stopped it.
             f.site.SetLatency(300);
             f.window->searchBox()->setText(QString());
             // As a double click arrives: press, release, double-click press, release.
             QTest::mouseClick(f.window->searchButton(), Qt::LeftButton);
             QTest::mouseDClick(f.window->searchButton(), Qt::LeftButton);
             QTest::mouseRelease(f.window->searchButton(), Qt::LeftButton);
         },
         [](Fixture &f) {
             // The search is still running after the double click; once it settles, every fixture
             // work is listed.
             QVERIFY(f.window->FetchRunning());
             QVERIFY(f.Settled());
             QCOMPARE(f.results()->topLevelItemCount(), FixtureSite::kWorkCount);
         }},
        {"a chapter body expression that gives up is said to have given up",
         [](Fixture &f) {
             f.Search(QString());
             // Nested repetition with no way to end (and no one character it
             // must find, which would end it early): the engine gives up on it.
             f.EditSource([](ActiveSource &source) {
                 source.chapterContent = Utf8ToGbk("<div id=#引号content#引号>((?:[\\s\\S]+)+)(?:\\x01|\\x02)");
             });
             f.ChooseWork(1);
             f.Read(0);
         },
         [](Fixture &f) {
             // The reader shows the failure text in its body in place of chapter text.
             const QString text = f.window->reader()->textBox()->toPlainText();
             QVERIFY2(text.contains(QStringLiteral("本章没有读到：章节正文表达式放弃了匹配")), qPrintable(text));
         }},
    };
    return cases;
}

} // namespace

class TestWindowCases : public QObject {
    Q_OBJECT

private slots:
    // One data row per case, named by the case and carrying its index into Cases().
    void windowCase_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < Cases().size(); ++i)
            QTest::newRow(Cases()[i].name) << static_cast<int>(i);
    }

    void windowCase()
    {
        QFETCH(int, index);
        const WindowCase &c = Cases()[static_cast<size_t>(index)];
        // A fresh Fixture per row, so no window, store or latency setting carries over between
        // cases.
        Fixture f;
        QVERIFY(f.site.ok());
        c.act(f);
        // A QVERIFY inside Search, ChooseWork or Read returns only from that helper, so `act` can
        // run on after a failure. Stopping here keeps `check` from adding failures about a window
        // in an unknown state.
        if (QTest::currentTestFailed())
            return;
        c.check(f);
    }
};

QTEST_MAIN(TestWindowCases)
#include "tst_window_cases.moc"
