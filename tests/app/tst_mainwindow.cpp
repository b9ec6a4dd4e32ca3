/*
 * Drives the main window and its companion windows (debug, about, reader) through Qt Test,
 * checking texts, enabled states, focus, handler run counts and what ends up in the program
 * folder. Most cases build a Fixture, which owns a temporary folder, platform hooks and the
 * window, and installs a message-box responder that answers Ok so no handler waits on a person.
 * Searches and chapter fetches are aimed at kDeadAddress or a silent RawServer, so network work
 * fails or hangs on this machine only. Widgets are reached either by object name through
 * Fixture::Find or by the window's own accessors. Cases that enter an event loop use timers to act
 * inside it and to close what it opens.
 */
#include "app/ActiveSourceConfig.h"
#include "app/gui/MainWindow.h"
#include "app/gui/StartProgram.h"
#include "diagnostics/gui/AboutWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "novel/gui/ReaderWindow.h"
#include "platform/gui/QtTranslations.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/TabControl.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTextEdit>
#include <QTranslator>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// A port on this machine where nothing listens: a workflow started by a
// test fails at once instead of reaching out.
const char kDeadAddress[] = "http://127.0.0.1:9/";

// A main window over a fresh program folder, with the workflows' message
// boxes answered so that no handler can wait on a person.
class Fixture {
public:
    // An empty name writes no configuration, so the window starts with no active source. A
    // non-empty name is stored GBK-encoded, which is why tests read activeSource().name back
    // through GbkToUtf8. The search address ends in "?q=", so a keyword is appended to a port
    // where nothing listens.
    explicit Fixture(const std::string &sourceNameUtf8 = {})
    {
        if (!sourceNameUtf8.empty()) {
            ActiveSource source;
            source.name = Utf8ToGbk(sourceNameUtf8);
            source.searchAddress = std::string(kDeadAddress) + "?q=";
            // Written before the window is constructed, and freshStartShowsDefaults expects the
            // new window to already show this name.
            SaveActiveSource(folder.path(), source);
        }
        // Set before the window exists, so a box raised during construction returns at once as
        // well.
        MessageBox::SetResponder([](const MessageBox::Request &) { return QMessageBox::Ok; });
        window = std::make_unique<MainWindow>(folder.path(), hooks);
        window->show();
    }
    // Also clears a responder a test put in place of the fixture's own, such as one that captures
    // a local list of texts.
    ~Fixture() { MessageBox::SetResponder({}); }

    // Closes every modal window (a reader, a manager) as soon as it opens.
    void CloseModalWindows()
    {
        // The connection has no context object, so it lasts as long as modalCloser. Each tick
        // closes whichever widget is modal at that moment.
        QObject::connect(&modalCloser, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        // Every 10 ms until the fixture is destroyed. It only fires while events are processed,
        // for example inside QTRY checks or a modal window's own loop.
        modalCloser.start(10);
    }

    // Looks up a descendant of the window by object name, converting the UTF-8 literal to QString.
    // Returns nullptr when no child of type T has that name.
    template <typename T>
    T *Find(const char *utf8Name) const
    {
        return window->findChild<T *>(QString::fromUtf8(utf8Name));
    }

    // Members are destroyed in reverse order: modalCloser first, then the window, and only then
    // the hooks and the folder the window was given.
    TempFolder folder;
    PlatformHooks hooks;
    std::unique_ptr<MainWindow> window;
    QTimer modalCloser;
};

// Counts only visible DebugWindow top-level widgets, so a window that is hidden or closed but not
// yet deleted is not counted.
QList<DebugWindow *> OpenDebugWindows()
{
    QList<DebugWindow *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *debug = qobject_cast<DebugWindow *>(widget); debug != nullptr && debug->isVisible())
            windows << debug;
    }
    return windows;
}

} // namespace

// Each private slot is one test case. freshStartShowsDefaults_data supplies the rows for
// freshStartShowsDefaults.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void freshStartShowsDefaults_data();
    void freshStartShowsDefaults();
    void controlsHaveTheirTexts();
    void enterInSearchBoxStartsSearch();
    void controlsReachTheirHandlers();
    void disabledPageCannotBecomeCurrent();
    void debugWindowIsNeverMoreThanOne();
    void aboutWindowIsModalWithPicture();
    void closingMainWindowClosesDebugWindowAndEndsLoop();
    void labelsShowMarkupAsText();
    void stateIsRememberedAcrossARestart();
    void selectAllFollowsTheChapterList();
    void openFolderWithoutAFileBrowserSaysWhere();
    void readerTurnsChaptersAndFollowsTheList();
    void readerFontSizeIsRemembered();
    void keyboardReachesTheLists();
    void standardButtonsSpeakTheUsersLanguage();
    void escapeStopsASearchThatHangs();
};

// A null QString becomes an empty std::string, which Fixture takes as "write no configuration".
// QString comparison treats null and empty as equal, so the later checks against an empty label
// still hold.
void TestMainWindow::freshStartShowsDefaults_data()
{
    QTest::addColumn<QString>("configuredName");
    QTest::newRow("no configuration file") << QString();
    QTest::newRow("configured source") << QStringLiteral("飞卢小说");
}

void TestMainWindow::freshStartShowsDefaults()
{
    QFETCH(QString, configuredName);
    // toStdString yields UTF-8, the encoding Fixture expects.
    Fixture f(configuredName.toStdString());

    // Fixed default title and geometry. Any change to the starting layout must be reflected here.
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Quillora v1.2"));
    QCOMPARE(f.window->size(), QSize(729, 497));
    // Exactly the three listed radios start checked. The unchecked list below covers the remaining
    // radios of the same groups.
    for (const char *checked : {"单选框_UTF8", "单选框_模式2", "单选框_编码GBK"})
        QVERIFY2(f.Find<QRadioButton>(checked)->isChecked(), checked);
    for (const char *unchecked : {"单选框_USC2", "单选框_模式1", "单选框_模式3", "单选框_编码普通", "单选框_编码utf8"})
        QVERIFY2(!f.Find<QRadioButton>(unchecked)->isChecked(), unchecked);

    auto *searchBox = f.Find<QLineEdit>("编辑框_搜索框");
    QCOMPARE(searchBox->text(), QStringLiteral("Torva"));
    // Focus starts in the search box, so typing goes straight into the keyword.
    QCOMPARE(f.window->focusWidget(), searchBox);

    auto *tabs = f.Find<TabControl>("高级选择夹1");
    QCOMPARE(tabs->currentIndex(), 0);
    // Page 1 starts disabled while pages 0 and 2 stay reachable. The check box 选择框1 also starts
    // disabled, so the tests that click it enable it by hand first.
    QVERIFY(!tabs->isTabEnabled(1));
    QVERIFY(tabs->isTabEnabled(0) && tabs->isTabEnabled(2));
    QVERIFY(!f.Find<QCheckBox>("选择框1")->isEnabled());

    QCOMPARE(f.Find<QLabel>("透明标签_选择网站")->text(), configuredName);
    QCOMPARE(QString::fromStdString(GbkToUtf8(f.window->activeSource().name)), configuredName);
}

void TestMainWindow::controlsHaveTheirTexts()
{
    // Pairs an object name with the exact expected text, both as UTF-8 literals.
    struct Expected {
        const char *name;
        const char *text;
    };
    const Expected buttons[] = {{"按钮_搜索", "作品搜索"}, {"按钮1", "书源管理"}, {"按钮2", "调试"},
                                {"按钮_下载1", "打开文件夹"}, {"按钮_下载", "下载"}, {"选择框1", "全选"},
                                {"单选框_UTF8", "UTF8"}, {"单选框_USC2", "USC2"}, {"单选框_模式1", "模1"},
                                {"单选框_模式2", "模2"}, {"单选框_模式3", "模3"}, {"单选框_编码普通", "默认"},
                                {"单选框_编码utf8", "UTF8"}, {"单选框_编码GBK", "GBK"}};
    // The data label's text keeps its "\r\n" as is. The last two labels must start empty.
    const Expected labels[] = {{"透明标签2", "URL加密"}, {"透明标签1", "取码"}, {"透明标签3", "转码"},
                               {"透明标签_数据", "7感觉分隔符\r\n湖广会馆"}, {"透明标签_作品名", ""},
                               {"透明标签_下载状态", ""}};
    Fixture f;
    for (const Expected &e : buttons) {
        auto *button = f.Find<QAbstractButton>(e.name);
        QVERIFY2(button != nullptr, e.name);
        QCOMPARE(button->text(), QString::fromUtf8(e.text));
    }
    for (const Expected &e : labels) {
        auto *label = f.Find<QLabel>(e.name);
        QVERIFY2(label != nullptr, e.name);
        QCOMPARE(label->text(), QString::fromUtf8(e.text));
    }
    // These widgets only have to exist under their names.
    for (const char *name : {"分组框1", "分组框2", "分组框3", "图片框5", "图片框1", "状态条1", "编辑框1"})
        QVERIFY2(f.Find<QWidget>(name) != nullptr, name);

    auto *tabs = f.Find<TabControl>("高级选择夹1");
    // The leading and trailing spaces in the tab texts are part of the expected value.
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral(" 搜索作品  "));
    QCOMPARE(tabs->tabText(1), QStringLiteral("  作品详情 "));
    QCOMPARE(tabs->tabText(2), QStringLiteral("操作说明"));

    auto *results = f.Find<QTreeWidget>("超级列表框_搜列表");
    QCOMPARE(results->columnCount(), 5);
    // Column 0's header has five leading spaces. Columns 2 and 3 stay hidden, and the tests put a
    // work's address in column 2.
    QCOMPARE(results->headerItem()->text(0), QStringLiteral("     封面"));
    QCOMPARE(results->headerItem()->text(1), QStringLiteral("作品名称"));
    QVERIFY(results->isColumnHidden(2) && results->isColumnHidden(3));
    QCOMPARE(results->headerItem()->text(4), QStringLiteral("书源"));
    QVERIFY(results->isColumnHidden(4)); // shown after a search over every source

    // Every chapter row has a check box, unchecked, however it was added.
    auto *chapters = f.Find<QTreeWidget>("超级列表框_章节列表");
    // Rows are added in two ways, through the parented constructor and through addTopLevelItem.
    // Both rows must read as unchecked.
    new QTreeWidgetItem(chapters, QStringList{QStringLiteral("第一章"), QStringLiteral("http://a/1")});
    chapters->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("第二章")}));
    QCOMPARE(chapters->topLevelItemCount(), 2);
    for (int row = 0; row < 2; ++row)
        QCOMPARE(chapters->topLevelItem(row)->checkState(0), Qt::Unchecked);

    // Checked by fragments, so wording elsewhere in the instructions can change without breaking
    // the test.
    const QString instructions = f.Find<QPlainTextEdit>("编辑框1")->toPlainText();
    for (const char *part : {"url加密：USC2", "转码：默认", "url加密：UTF8", "转码：GBK", "说明",
                             "搜索地址：小说网站搜索链接地址；不可空；"})
        QVERIFY2(instructions.contains(QString::fromUtf8(part)), part);
}

void TestMainWindow::enterInSearchBoxStartsSearch()
{
    Fixture f("测试源");
    auto *searchBox = f.Find<QLineEdit>("编辑框_搜索框");
    // Reads the counter afresh on each call, so each QCOMPARE sees the count at that moment.
    const auto searches = [&f] { return f.window->RunCount(MainWindow::Handler::Search); };

    // Letters, a space, Esc and Ctrl+M must not start a search. The text becomes "Torva" plus "ab"
    // plus " ", giving "Torvaab ", so Esc does not clear the box.
    QTest::keyClicks(searchBox, QStringLiteral("ab"));
    QTest::keyClick(searchBox, Qt::Key_Space);
    QTest::keyClick(searchBox, Qt::Key_Escape);
    QTest::keyClick(searchBox, Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(searches(), 0);
    QCOMPARE(searchBox->text(), QStringLiteral("Torvaab "));

    // Return and keypad Enter each start exactly one search.
    QTest::keyClick(searchBox, Qt::Key_Return);
    QCOMPARE(searches(), 1);
    QTest::keyClick(searchBox, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(searches(), 2);

    // OnSearchKey takes a raw key code. 65 does nothing, while 13 runs a search just as Return
    // did.
    f.window->OnSearchKey(65);
    QCOMPARE(searches(), 2);
    f.window->OnSearchKey(13);
    QCOMPARE(searches(), 3);
}

void TestMainWindow::controlsReachTheirHandlers()
{
    using H = MainWindow::Handler;
    Fixture f("测试源");
    // Any modal window that a handler opens is closed instead of blocking the test.
    f.CloseModalWindows();
    const QString deadAddress = QString::fromUtf8(kDeadAddress);
    // Page 1 starts disabled. Enabling it and making it current puts its chapter list on screen,
    // so its rows have rectangles that can be clicked.
    f.window->tabs()->SetPageEnabled(WorkPage::kIndex, true);
    f.window->tabs()->SetCurrentPage(WorkPage::kIndex);
    f.window->workPage().selectAll()->setEnabled(true);
    // Without this layout pass the new page's item rectangles can still be empty.
    QCoreApplication::processEvents(); // let the page that just came up lay itself out

    auto *chapters = f.window->workPage().chapterList();
    auto *chapter = new QTreeWidgetItem(chapters, QStringList{QStringLiteral("第一章"), deadAddress});
    // The test library's double-click on a widget lacks the press before it.
    const QPoint onChapter = chapters->visualItemRect(chapter).center();
    // The single click supplies the press that a real double-click starts with. The count of 1
    // afterwards shows that the single click did not run the chapter handler itself.
    QTest::mouseClick(chapters->viewport(), Qt::LeftButton, {}, onChapter);
    QTest::mouseDClick(chapters->viewport(), Qt::LeftButton, {}, onChapter);
    QCOMPARE(f.window->RunCount(H::ChapterDoubleClicked), 1);

    const struct {
        const char *button;
        H handler;
    } clicks[] = {{"选择框1", H::SelectAll}, {"按钮_下载", H::Download}, {"按钮_下载1", H::OpenFolder}};
    for (const auto &click : clicks) {
        QTest::mouseClick(f.Find<QAbstractButton>(click.button), Qt::LeftButton);
        QVERIFY2(f.window->RunCount(click.handler) == 1, click.button);
    }

    // Back to page 0 so the result list below is shown and can be clicked.
    f.window->tabs()->SetCurrentPage(ResultPage::kIndex);
    QTest::mouseClick(f.Find<QAbstractButton>("按钮_搜索"), Qt::LeftButton);
    QCOMPARE(f.window->RunCount(H::Search), 1);

    auto *results = f.window->resultPage().resultList();
    // Column 0 is the cover, column 1 the work name, and hidden column 2 carries the address.
    auto *row = new QTreeWidgetItem(results, QStringList{QString(), QStringLiteral("作品"), deadAddress});
    QCoreApplication::processEvents();
    // A single click on a result runs WorkChosen, while a chapter needs a double-click.
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(row).center());
    QCOMPARE(f.window->RunCount(H::WorkChosen), 1);
}

void TestMainWindow::disabledPageCannotBecomeCurrent()
{
    Fixture f;
    TabControl *tabs = f.window->tabs();
    QVERIFY(!tabs->IsPageEnabled(1));

    // A disabled page stays unreachable through SetCurrentPage, through the inherited
    // setCurrentIndex and through a click on its tab.
    tabs->SetCurrentPage(1);
    QCOMPARE(tabs->currentIndex(), 0);
    tabs->setCurrentIndex(1);
    QCOMPARE(tabs->currentIndex(), 0);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    QCOMPARE(tabs->currentIndex(), 0);

    tabs->SetCurrentPage(2);
    QCOMPARE(tabs->currentIndex(), 2);
    // There are only three tabs, so index 7 is ignored and page 2 stays current.
    tabs->SetCurrentPage(7);
    QCOMPARE(tabs->currentIndex(), 2);

    // Once the page is enabled, the same call succeeds.
    tabs->SetPageEnabled(1, true);
    tabs->SetCurrentPage(1);
    QCOMPARE(tabs->currentIndex(), 1);
}

void TestMainWindow::debugWindowIsNeverMoreThanOne()
{
    Fixture f;
    QVERIFY(f.window->debugWindow() == nullptr);
    auto *debugButton = f.Find<QAbstractButton>("按钮2");

    QTest::mouseClick(debugButton, Qt::LeftButton);
    QPointer<DebugWindow> first = f.window->debugWindow();
    QVERIFY(first != nullptr);
    QCOMPARE(first->windowTitle(), QStringLiteral("调试"));
    // A fresh debug window shows "*" in both boxes.
    QCOMPARE(first->addressBox()->text(), QStringLiteral("*"));
    QCOMPARE(first->pageTextBox()->toPlainText(), QStringLiteral("*"));
    // It is not modal, so the main window stays usable beside it.
    QVERIFY(!first->isModal());

    // A second click must hand back the same window rather than open another. The QPointer lets
    // the test see when it is deleted.
    QTest::mouseClick(debugButton, Qt::LeftButton);
    QCOMPARE(f.window->debugWindow(), first.data());
    QCOMPARE(OpenDebugWindows().size(), 1);

    // The page is passed GBK-encoded and shown decoded. The address is shown exactly as given,
    // percent escapes included.
    first->ShowSearch("http://a/?q=%61", Utf8ToGbk("第一页"));
    QCOMPARE(first->addressBox()->text(), QStringLiteral("http://a/?q=%61"));
    QCOMPARE(first->pageTextBox()->toPlainText(), QStringLiteral("第一页"));

    // A huge page of one line shows its start at once instead of freezing
    // the window while the whole of it is laid out.
    std::string huge;
    // 200000 repeats of a 9-byte chunk give 1800000 bytes on one line. What is shown must start
    // with the page, stay under 80 KiB, and contain the figure 1800000, the page's full length.
    for (int i = 0; i < 200000; ++i)
        huge += "<div><b>x";
    first->ShowSearch("http://a/", huge);
    const QString shown = first->pageTextBox()->toPlainText();
    QVERIFY(shown.startsWith(QStringLiteral("<div><b>x<div>")));
    QVERIFY(shown.size() < 80 * 1024);
    QVERIFY(shown.contains(QStringLiteral("1800000")));

    // Closed by the user, it goes away; the next click opens a fresh one.
    first->close();
    // Deletion comes some time after close, so the check processes events until the QPointer
    // clears.
    QTRY_VERIFY(first.isNull());
    QVERIFY(f.window->debugWindow() == nullptr);
    QTest::mouseClick(debugButton, Qt::LeftButton);
    QVERIFY(f.window->debugWindow() != nullptr);
    QCOMPARE(f.window->debugWindow()->addressBox()->text(), QStringLiteral("*"));
    QCOMPARE(OpenDebugWindows().size(), 1);
}

void TestMainWindow::aboutWindowIsModalWithPicture()
{
    Fixture f;
    bool seen = false;
    // OnAboutSelected only returns once the window is closed, so this zero-delay timer fires
    // inside its loop, inspects the modal window and then closes it.
    QTimer::singleShot(0, this, [&seen] {
        auto *about = qobject_cast<AboutWindow *>(QApplication::activeModalWidget());
        if (about == nullptr)
            return;
        seen = about->isModal() && about->windowTitle() == QStringLiteral("关于 Quillora")
               && about->findChild<QLabel *>(QStringLiteral("标签_声明"))->text().startsWith(QStringLiteral("本工具仅供学习和研究使用"))
               && about->findChild<QLabel *>(QStringLiteral("透明标签1"))->text() == QStringLiteral("自愿打赏")
               && !about->findChild<QLabel *>(QStringLiteral("图片框2"))->pixmap().isNull();
        about->close();
    });
    f.window->OnAboutSelected(); // returns once the window is closed
    QVERIFY(seen);
}

void TestMainWindow::closingMainWindowClosesDebugWindowAndEndsLoop()
{
    TempFolder folder;
    bool debugWasOpen = false;
    // Fires once RunMainWindow has entered its loop. It opens the debug window from the main
    // window, records that exactly one is visible, then closes the main window.
    QTimer::singleShot(0, this, [&debugWasOpen] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<MainWindow *>(widget)) {
                QTest::mouseClick(window->debugButton(), Qt::LeftButton);
                debugWasOpen = OpenDebugWindows().size() == 1;
                window->close();
            }
        }
    });
    // Should the loop not end by itself, end it so that the failure shows.
    bool loopLeftRunning = false;
    // After 5000 ms this closes every top-level widget and quits the loop, and the flag marks that
    // the loop had not ended by itself.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [&loopLeftRunning] {
        loopLeftRunning = true;
        for (QWidget *widget : QApplication::topLevelWidgets())
            widget->close();
        QCoreApplication::quit();
    });
    guard.start(5000);
    // RunMainWindow returns 0 once the main window is closed, and the debug window must have been
    // closed with it.
    QCOMPARE(RunMainWindow(folder.path()), 0);
    QVERIFY(!loopLeftRunning);
    QVERIFY(debugWasOpen);
    QVERIFY(OpenDebugWindows().isEmpty());
}

// Work names and data come from web pages: a name that reads "<b>x</b>" after
// HTML-to-text must be shown as those characters, not drawn bold.
void TestMainWindow::labelsShowMarkupAsText()
{
    Fixture f;
    for (const char *name : {"透明标签_选择网站", "透明标签_作品名", "透明标签_数据", "透明标签_下载状态"}) {
        auto *label = f.Find<QLabel>(name);
        QVERIFY2(label != nullptr, name);
        // PlainText keeps markup from a page from being rendered.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
}

// Place, size, keyword and radio choices come back at the next start; the
// configuration file of the sources is left alone.
void TestMainWindow::stateIsRememberedAcrossARestart()
{
    TempFolder folder;
    PlatformHooks hooks;
    {
        // The scope ends the first window's life after close, so whatever it saves is on disk
        // before the second window reads it.
        MainWindow first(folder.path(), hooks);
        first.show();
        first.resize(700, 450);
        first.move(80, 60);
        first.searchBox()->setText(QStringLiteral("星海"));
        first.keywordEscape()->setChecked(true);
        first.fetchMode3()->setChecked(true);
        first.transcodeDefault()->setChecked(true);
        first.close();
    }
    // Remembered state goes to quillora.ini. The sources' configuration file is not created,
    // because no source was ever saved.
    QVERIFY(std::filesystem::exists(folder.path() / "quillora.ini"));
    QVERIFY(!std::filesystem::exists(ConfigFilePath(folder.path())));

    MainWindow again(folder.path(), hooks);
    again.show();
    // The window was also moved, but only its size is compared.
    QCOMPARE(again.size(), QSize(700, 450));
    QCOMPARE(again.searchBox()->text(), QStringLiteral("星海"));
    for (QRadioButton *checked : {again.keywordEscape(), again.fetchMode3(), again.transcodeDefault()})
        QVERIFY2(checked->isChecked(), qPrintable(checked->objectName()));
    for (QRadioButton *unchecked : {again.keywordUtf8(), again.fetchMode2(), again.transcodeGbk()})
        QVERIFY2(!unchecked->isChecked(), qPrintable(unchecked->objectName()));

    // A source's own choices, when it has them, win over the remembered ones.
    again.ApplyChoices({KeywordForm::Utf8, FetchMode::SingleRead, Transcoding::Utf8});
    for (QRadioButton *checked : {again.keywordUtf8(), again.fetchMode1(), again.transcodeUtf8()})
        QVERIFY2(checked->isChecked(), qPrintable(checked->objectName()));
}

// "全选" shows whether every chapter is ticked: a new work unticks it, and
// clicking it after a new load ticks every row instead of clearing them.
void TestMainWindow::selectAllFollowsTheChapterList()
{
    Fixture f;
    QTreeWidget *chapters = f.window->workPage().chapterList();
    QCheckBox *selectAll = f.window->workPage().selectAll();
    f.window->tabs()->SetPageEnabled(WorkPage::kIndex, true);
    selectAll->setEnabled(true);
    // Clears the list and adds the given number of rows with an empty address column.
    const auto fill = [chapters](int rows) {
        chapters->clear();
        for (int row = 0; row < rows; ++row)
            new QTreeWidgetItem(chapters, QStringList{QStringLiteral("章%1").arg(row), QString()});
    };
    fill(3);
    // Polled, so the box can catch up once events are processed.
    selectAll->click();
    QTRY_VERIFY(selectAll->isChecked());
    for (int row = 0; row < 3; ++row)
        QCOMPARE(chapters->topLevelItem(row)->checkState(0), Qt::Checked);

    // Loading a new list unticks the box. The next click ticks all four rows instead of clearing
    // them.
    fill(4); // another work
    QTRY_VERIFY(!selectAll->isChecked());
    selectAll->click();
    for (int row = 0; row < 4; ++row)
        QCOMPARE(chapters->topLevelItem(row)->checkState(0), Qt::Checked);

    // Unticking any one row unticks the box, and ticking that row again ticks it back.
    chapters->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    QTRY_VERIFY(!selectAll->isChecked());
    chapters->topLevelItem(2)->setCheckState(0, Qt::Checked);
    QTRY_VERIFY(selectAll->isChecked());
}

void TestMainWindow::openFolderWithoutAFileBrowserSaysWhere()
{
    Fixture f("书源");
    QStringList shown;
    // Replaces the fixture's responder to record each message text. The fixture's destructor
    // clears it again.
    MessageBox::SetResponder([&shown](const MessageBox::Request &request) {
        shown << request.text;
        return QMessageBox::Ok;
    });
    f.window->workPage().workName()->setText(QStringLiteral("作品"));
    // The message must name the folder program folder / source name / work name, here
    // folder/书源/作品.
    f.window->OnOpenFolderClicked(); // the test's hooks have no file browser
    QCOMPARE(shown.size(), 1);
    const std::u8string folder = (f.folder.path() / "书源" / "作品").u8string();
    // u8string gives the path as UTF-8. Its char8_t data is reinterpreted as char for
    // QString::fromUtf8.
    QVERIFY2(shown[0].contains(QString::fromUtf8(reinterpret_cast<const char *>(folder.c_str()))), qPrintable(shown[0]));
}

// A chapter list whose addresses answer nothing: the reader still opens
// with each chapter's title line.
void TestMainWindow::readerTurnsChaptersAndFollowsTheList()
{
    Fixture f("测试源");
    f.window->tabs()->SetPageEnabled(WorkPage::kIndex, true);
    QTreeWidget *chapters = f.window->workPage().chapterList();
    for (const char *title : {"第一章", "第二章", "第三章"})
        new QTreeWidgetItem(chapters, QStringList{QString::fromUtf8(title), QString::fromUtf8(kDeadAddress)});
    // Row 1 is current, so the reader's title must end with that row's title.
    chapters->setCurrentItem(chapters->topLevelItem(1));
    f.window->OnChapterDoubleClicked();
    QTRY_VERIFY(f.window->reader() != nullptr); // the chapter is fetched in the background
    ReaderWindow *reader = f.window->reader();
    QVERIFY(reader != nullptr && reader->isVisible());
    QVERIFY(!reader->isModal());
    // Differing minimum and maximum sizes show the reader can be resized.
    QVERIFY(reader->minimumSize() != reader->maximumSize());
    QVERIFY(reader->windowTitle().endsWith(QStringLiteral("第二章")));

    const auto current = [chapters] { return chapters->indexOfTopLevelItem(chapters->currentItem()); };
    // Each step is an action followed by the row that must be current and whether previous and
    // next are enabled. From row 1: next goes to 2, next stays at 2, Left goes to 1, PageUp goes
    // to 0, PageUp stays at 0, Right goes to 1, PageDown goes to 2, and previous goes to 1.
    const struct {
        std::function<void()> act;
        int row;
        bool previous;
        bool next;
    } steps[] = {
        {[&] { reader->nextButton()->click(); }, 2, true, false},
        {[&] { reader->nextButton()->click(); }, 2, true, false}, // nothing after the last
        {[&] { QTest::keyClick(reader->textBox(), Qt::Key_Left); }, 1, true, true},
        {[&] { QTest::keyClick(reader->textBox(), Qt::Key_PageUp); }, 0, false, true}, // at the top
        {[&] { QTest::keyClick(reader->textBox(), Qt::Key_PageUp); }, 0, false, true},
        {[&] { QTest::keyClick(reader->textBox(), Qt::Key_Right); }, 1, true, true},
        {[&] { QTest::keyClick(reader->textBox(), Qt::Key_PageDown); }, 2, true, false}, // at the end
        {[&] { reader->previousButton()->click(); }, 1, true, true},
    };
    int step = 0;
    for (const auto &s : steps) {
        s.act();
        // The main list's current row moves at once. The reader's row and the fetch settle later,
        // hence the polling.
        QCOMPARE(current(), s.row);
        QTRY_COMPARE(reader->row(), s.row);
        QTRY_VERIFY(!f.window->FetchRunning());
        QVERIFY2(f.window->reader() == reader, qPrintable(QString::number(step))); // the same window
        QCOMPARE(reader->previousButton()->isEnabled(), s.previous);
        QCOMPARE(reader->nextButton()->isEnabled(), s.next);
        // With nothing fetched, the text starts with "《》  " followed by the current chapter's
        // title.
        QVERIFY(reader->textBox()->toPlainText().startsWith(QStringLiteral("《》  ") + chapters->currentItem()->text(0)));
        ++step;
    }
    // The turns go through the reader's own chapter list, not the main
    // window's double-click: only the first opening was one.
    QCOMPARE(f.window->RunCount(MainWindow::Handler::ChapterDoubleClicked), 1);

    // Closing the main window closes the reader with it.
    QPointer<ReaderWindow> watched = reader;
    // Closing the main window must take the reader with it. The QPointer shows when the reader is
    // deleted.
    f.window->close();
    QTRY_VERIFY(watched.isNull());
}

void TestMainWindow::readerFontSizeIsRemembered()
{
    TempFolder folder;
    int grown = 0;
    {
        ReaderWindow reader(folder.path());
        reader.show();
        reader.activateWindow();
        // Key clicks go to the active window, so the test waits until the reader is active.
        QVERIFY(QTest::qWaitForWindowActive(&reader));
        const int initial = reader.fontSize();
        QVERIFY(initial >= 12); // larger than the window's text
        // Two Ctrl+= presses and one Ctrl+- give a net step of one, for example 12 to 14 and back
        // to 13.
        QTest::keyClick(&reader, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&reader, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&reader, Qt::Key_Minus, Qt::ControlModifier);
        grown = reader.fontSize();
        QCOMPARE(grown, initial + 1);
        QCOMPARE(reader.textBox()->font().pointSize(), grown);
    }
    // A new reader over the same folder must start at the saved size.
    ReaderWindow again(folder.path());
    QCOMPARE(again.fontSize(), grown);
    // 100 shrinks must stop at a floor of 8 or more.
    for (int i = 0; i < 100; ++i)
        again.ShrinkFont();
    QVERIFY(again.fontSize() >= 8); // never unreadably small
}

// Enter on a result opens it, Enter on a chapter reads it, Ctrl+F and Alt+S
// bring back the keyword.
void TestMainWindow::keyboardReachesTheLists()
{
    using H = MainWindow::Handler;
    Fixture f("测试源");
    f.window->tabs()->SetPageEnabled(WorkPage::kIndex, true);
    auto *results = f.window->resultPage().resultList();
    for (int row = 0; row < 2; ++row)
        new QTreeWidgetItem(results, QStringList{QString(), QStringLiteral("作品%1").arg(row), QString::fromUtf8(kDeadAddress)});
    results->setFocus();
    results->setCurrentItem(results->topLevelItem(0));
    // Down moves the current row without choosing it. Return then chooses it, once.
    QTest::keyClick(results, Qt::Key_Down);
    QCOMPARE(results->currentItem(), results->topLevelItem(1));
    QCOMPARE(f.window->RunCount(H::WorkChosen), 0); // moving is not choosing
    QTest::keyClick(results, Qt::Key_Return);
    QCOMPARE(f.window->RunCount(H::WorkChosen), 1);

    auto *chapters = f.window->workPage().chapterList();
    new QTreeWidgetItem(chapters, QStringList{QStringLiteral("第一章"), QString::fromUtf8(kDeadAddress)});
    chapters->setCurrentItem(chapters->topLevelItem(0));
    // Keypad Enter on a chapter runs the chapter handler. The reader opens once the failed fetch
    // ends, and it is closed so the main window can be activated again.
    QTest::keyClick(chapters, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.window->RunCount(H::ChapterDoubleClicked), 1);
    QTRY_VERIFY(!f.window->FetchRunning() && f.window->reader() != nullptr);
    f.window->reader()->close();

    // Both shortcuts must move focus from the result list to the search box and select its whole
    // text.
    for (const QKeyCombination keys : {QKeyCombination(Qt::CTRL, Qt::Key_F), QKeyCombination(Qt::ALT, Qt::Key_S)}) {
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        results->setFocus();
        QTest::keyClick(f.window.get(), keys.key(), keys.keyboardModifiers());
        QTRY_VERIFY(f.Find<QLineEdit>("编辑框_搜索框")->hasFocus());
        QCOMPARE(f.Find<QLineEdit>("编辑框_搜索框")->selectedText(), f.Find<QLineEdit>("编辑框_搜索框")->text());
    }
}

void TestMainWindow::standardButtonsSpeakTheUsersLanguage()
{
    // Returns nullptr when Qt's catalogs for the locale cannot be loaded, and the test is then
    // skipped.
    QTranslator *chinese = InstallQtTranslations(QLocale(QLocale::Chinese, QLocale::China));
    if (chinese == nullptr)
        QSKIP("Qt's translations (qt6-translations-l10n) are not installed");
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    QString ok = box.button(QMessageBox::Ok)->text();
    QString cancel = box.button(QMessageBox::Cancel)->text();
    // Removed and deleted before the comparisons, so a failing QCOMPARE, which returns at once,
    // cannot leave Chinese installed for later cases.
    QCoreApplication::removeTranslator(chinese);
    delete chinese;
    // The '&' shortcut markers are stripped before comparing.
    QCOMPARE(ok.remove(QLatin1Char('&')), QStringLiteral("确定"));
    QCOMPARE(cancel.remove(QLatin1Char('&')), QStringLiteral("取消"));
    // A locale with no catalog must also give nullptr.
    QVERIFY(InstallQtTranslations(QLocale(QLocale::Tongan)) == nullptr);
}

// A search page that never comes: Esc in the window gives it up, and the
// window is free for the next search.
void TestMainWindow::escapeStopsASearchThatHangs()
{
    // Keeps each connection open without answering, so the search fetch stays running until it is
    // given up.
    RawServer silent([](const ReceivedRequest &, RawConnection &peer) { peer.Wait(20000); });
    TempFolder folder;
    ActiveSource source;
    source.name = "silent";
    source.searchAddress = silent.Url("/search?q=");
    // Set up by hand rather than with Fixture, because the search address must point at this
    // server.
    SaveActiveSource(folder.path(), source);
    // No Fixture is used here, so the responder is cleared by hand at the end.
    MessageBox::SetResponder([](const MessageBox::Request &) { return QMessageBox::Ok; });
    PlatformHooks hooks;
    MainWindow window(folder.path(), hooks);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Starts the search in the background and returns while the fetch is still running.
    window.OnSearchClicked();
    QTRY_VERIFY(window.FetchRunning());
    // Esc goes to the window itself, not the search box. The fetch must end within 5000 ms.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!window.FetchRunning(), 5000);
    MessageBox::SetResponder({});
}

// Creates the application object and runs every slot. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
