// The novel workflows through the real main window (offscreen) against the
// fixture novel site: search, work choice, reader, download, open folder, and
// the window's behaviour while its fetches run in the background: it keeps
// handling events, a fetch can be cancelled or stopped, and a closed window
// is left alone.

#include "app/ActiveSourceConfig.h"
#include "app/gui/MainWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "novel/DownloadSettings.h"
#include "novel/gui/DownloadSettingsDialog.h"
#include "novel/gui/ReaderHandler.h"
#include "novel/gui/ReaderWindow.h"
#include "novel/gui/WorkflowSet.h"
#include "novel/gui/SearchHandler.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PictureBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/TabControl.h"
#include "support/FileBytes.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <QElapsedTimer>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace {

QString U(const std::string &utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }


// Records the folders it is asked to open; nothing else of the desktop.
class TestHooks : public PlatformHooks {
public:
    bool OpenFolder(const std::string &utf8Path) override
    {
        openedFolders.push_back(utf8Path);
        return true;
    }

    std::vector<std::string> openedFolders;
};

constexpr int kSettleMs = 30000;

// Lets the event loop run for `ms` milliseconds.
void RunEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One program folder with the fixture's UTF-8 source active, one window.
struct Fixture {
    explicit Fixture(bool gbkSite = false, const std::string &sourceName = {}, int latencyMs = 0)
        : site(FixtureSiteOptions{0, latencyMs})
    {
        ActiveSource source = site.Source(gbkSite);
        if (!sourceName.empty())
            source.name = Utf8ToGbk(sourceName);
        SaveActiveSource(program.path(), source);
        window = std::make_unique<MainWindow>(program.path(), hooks);
        if (gbkSite)
            window->transcodeDefault()->setChecked(true);
        MessageBox::SetResponder([this](const MessageBox::Request &request) {
            messages << request.text;
            return QMessageBox::Ok;
        });
    }
    ~Fixture() { MessageBox::SetResponder({}); }

    QTreeWidget *results() const { return window->resultPage().resultList(); }
    QTreeWidget *chapters() const { return window->workPage().chapterList(); }

    // The window's fetches run in the background: each step waits until
    // they have all come back.
    bool Settled() const { return QTest::qWaitFor([this] { return !window->FetchRunning(); }, kSettleMs); }
    void StartSearch(const QString &keyword)
    {
        window->searchBox()->setText(keyword);
        QTest::mouseClick(window->searchButton(), Qt::LeftButton);
    }
    void Search(const QString &keyword)
    {
        StartSearch(keyword);
        QVERIFY(Settled());
    }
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
    void Download()
    {
        QTest::mouseClick(window->workPage().downloadButton(), Qt::LeftButton);
        QVERIFY(Settled());
    }
    QString Status() const { return window->workPage().downloadStatus()->text(); }
    fs::path WorkFolder(const char *source, const char *work) const { return program.path() / source / work; }

    // Changes the window's active source as the source manager would.
    template <typename Edit>
    void EditSource(Edit edit)
    {
        ActiveSource source = window->activeSource();
        edit(source);
        window->SetActiveSource(source);
    }

    FixtureSite site;
    TempFolder program;
    TestHooks hooks;
    std::unique_ptr<MainWindow> window;
    QStringList messages;
};

} // namespace

class TestNovelWorkflows : public QObject {
    Q_OBJECT

private slots:
    void searchFillsRowsInPageOrderWithCovers();
    void searchMessagesKeepThePreviousRows_data();
    void searchMessagesKeepThePreviousRows();
    void extraCoversAreFetchedButShownByNoRow();
    void captureIsABmpOfTheCoverBox();
    void workChoiceShowsTheWorkAndItsChapters();
    void workPageEmptyShowsItsMessage();
    void readerShowsTitleAndText();
    void downloadWritesTheMarkedChapters();
    void stopAndRetryFetchOnlyWhatIsMissing();
    void slowSiteLeavesTheWindowResponsive();
    void cancelLeavesWhatHasCome_data();
    void cancelLeavesWhatHasCome();
    void closingDuringAFetchWritesAndShowsNothingMore_data();
    void closingDuringAFetchWritesAndShowsNothingMore();
    void downloadFilesUnderTheSourceTheWorkCameFrom();
    void selectAllAndOpenFolder();
    void hostileSourceNameStaysInsideTheProgramFolder();
    void savedChaptersAreMarkedAndLeftOutOfSelectAll();
    void aFailingSiteIsNamedAndChangesNoFolder_data();
    void aFailingSiteIsNamedAndChangesNoFolder();
};

void TestNovelWorkflows::searchFillsRowsInPageOrderWithCovers()
{
    Fixture f;
    f.window->OnDebugClicked();
    f.Search(QString());
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.results()->topLevelItemCount(), 3);
    const QString base = U(f.site.SiteUrl(false));
    const QStringList names = {U("星辰之海"), U("青云剑客&侠"), U("无图之书")};
    // Site-relative and protocol-relative links show resolved against the page.
    const QStringList addresses = {base + QStringLiteral("/book/1/"), base + QStringLiteral("/book/2/"),
                                   base + QStringLiteral("/book/3/")};
    for (int row = 0; row < 3; ++row) {
        QTreeWidgetItem *item = f.results()->topLevelItem(row);
        QCOMPARE(item->text(1), names[row]);
        QCOMPARE(item->text(2), addresses[row]);
        QCOMPARE(item->text(3), base + (row == 1 ? QStringLiteral("/cover/2.jpg") : QStringLiteral("/cover/%1.png").arg(row + 1)));
        QVERIFY(!item->icon(0).isNull());
    }
    // A cover keeps its colours; the colour of its top-left pixel is see-through.
    const QImage cover = f.results()->topLevelItem(0)->icon(0).pixmap(QSize(100, 132)).toImage();
    QCOMPARE(cover.size(), QSize(100, 132));
    QCOMPARE(qAlpha(cover.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(cover.pixel(50, 100)), 255);
    // Covers come in parallel but each goes to its own row: the PNG to row
    // 0, the JPEG to row 1, and the missing one shows the empty box, all
    // see-through.
    const QImage jpeg = f.results()->topLevelItem(1)->icon(0).pixmap(QSize(100, 132)).toImage();
    QVERIFY(jpeg.convertToFormat(QImage::Format_ARGB32) != cover.convertToFormat(QImage::Format_ARGB32));
    const QImage empty = f.results()->topLevelItem(2)->icon(0).pixmap(QSize(100, 132)).toImage();
    QCOMPARE(qAlpha(empty.pixel(50, 66)), 0);

    QCOMPARE(f.window->debugWindow()->addressBox()->text(), base + QStringLiteral("/search/"));
    QVERIFY(f.window->debugWindow()->pageTextBox()->toPlainText().contains(U("共搜索到3部")));
    QCOMPARE(f.window->workflows().stageLog().Last(Stage::Search)->address, f.site.SiteUrl(false) + "/search/");
}

void TestNovelWorkflows::searchMessagesKeepThePreviousRows_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("message");
    QTest::newRow("暂无数据") << QStringLiteral("/nodata/") << QString() << QString() << U("暂不数据，请换其他的采集源");
    QTest::newRow("共搜索到0部") << QStringLiteral("/search/") << QStringLiteral("Xyz")
                               << QStringLiteral("%58%79%7A") << U("暂不数据，请换其他的采集源");
    QTest::newRow("empty page") << QStringLiteral("/blank/") << QString() << QString()
                                << U("请检查取名码模式或编码模式是否正确");
}

void TestNovelWorkflows::searchMessagesKeepThePreviousRows()
{
    QFETCH(QString, path);
    QFETCH(QString, keyword);
    QFETCH(QString, encoded);
    QFETCH(QString, message);
    Fixture f;
    f.window->OnDebugClicked();
    f.Search(U("星"));
    QCOMPARE(f.results()->topLevelItemCount(), 1);

    f.EditSource([&](ActiveSource &source) { source.searchAddress = f.site.SiteUrl(false) + ToGbk(path); });
    f.window->tabs()->SetPageEnabled(1, true);
    f.window->tabs()->SetCurrentPage(1);
    f.Search(keyword);
    QCOMPARE(f.messages, QStringList{message});
    QCOMPARE(f.window->tabs()->currentIndex(), 0);
    QCOMPARE(f.results()->topLevelItemCount(), 1);
    QCOMPARE(f.results()->topLevelItem(0)->text(1), U("星辰之海"));
    QVERIFY(!f.results()->topLevelItem(0)->icon(0).isNull());
    // The debug window was filled before the page was judged.
    QCOMPARE(f.window->debugWindow()->addressBox()->text(), U(f.site.SiteUrl(false)) + path + encoded);
    QCOMPARE(f.window->debugWindow()->pageTextBox()->toPlainText(), FromGbk(f.window->workflows().stageLog().Last(Stage::Search)->pageText));
}

void TestNovelWorkflows::extraCoversAreFetchedButShownByNoRow()
{
    Fixture f;
    // Only the work listed with an absolute address makes a row; the
    // picture expression still finds all three covers.
    f.EditSource([](ActiveSource &source) {
        source.searchList = Utf8ToGbk("<a class=#引号name#引号 href=#引号(http.*?)#引号>(.*?)</a>");
    });
    const int before = f.site.RequestCount();
    f.Search(QString());
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.results()->topLevelItemCount(), 1);
    QCOMPARE(f.site.RequestCount() - before, 1 + 3); // the page, then every cover
    QCOMPARE(f.results()->topLevelItem(0)->text(3), U(f.site.SiteUrl(false) + "/cover/1.png"));
    QVERIFY(!f.results()->topLevelItem(0)->icon(0).isNull());
}

void TestNovelWorkflows::captureIsABmpOfTheCoverBox()
{
    Fixture f;
    QLabel *box = f.window->coverSurface();
    QPixmap red(100, 132);
    red.fill(Qt::red);
    box->setPixmap(red);
    const QByteArray bmp = SearchHandler::CaptureWindowBitmap(box);
    QVERIFY(bmp.startsWith("BM"));
    const QImage image = QImage::fromData(bmp, "BMP");
    QCOMPARE(image.size(), QSize(100, 132));
    QCOMPARE(QColor(image.pixel(10, 10)), QColor(Qt::red));
    QVERIFY(SearchHandler::CaptureWindowBitmap(nullptr).isEmpty());

    // On a scaled screen the capture still has the box's own size: the same
    // checks once more in a process whose screen is scaled twice.
    if (qEnvironmentVariableIsSet("QUILLORA_SCALED_RUN"))
        return;
    QProcess scaled;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    environment.insert(QStringLiteral("QUILLORA_SCALED_RUN"), QStringLiteral("1"));
    scaled.setProcessEnvironment(environment);
    scaled.start(QCoreApplication::applicationFilePath(), {QStringLiteral("captureIsABmpOfTheCoverBox")});
    QVERIFY(scaled.waitForFinished(20000));
    QVERIFY2(scaled.exitStatus() == QProcess::NormalExit && scaled.exitCode() == 0,
             scaled.readAllStandardOutput().constData());
}

void TestNovelWorkflows::workChoiceShowsTheWorkAndItsChapters()
{
    Fixture f;
    f.Search(QString());
    QVERIFY(!f.window->workPage().selectAll()->isEnabled());

    // Even the first choice after start-up shows the work's page at once.
    f.ChooseWork(0);
    QCOMPARE(f.window->tabs()->currentIndex(), 1);
    QVERIFY(f.window->tabs()->IsPageEnabled(1));
    QVERIFY(f.window->workPage().selectAll()->isEnabled());
    QCOMPARE(f.window->workPage().workName()->text(), U("星辰之海"));
    QCOMPARE(f.window->workPage().workData()->text(), U("状态：连载中 & 共2000章"));
    QVERIFY(!f.window->workPage().cover()->pixmap().isNull());
    QCOMPARE(f.chapters()->topLevelItemCount(), 2000);
    QCOMPARE(f.chapters()->columnCount(), 2);
    QCOMPARE(f.chapters()->headerItem()->text(0), U("章节列表"));
    QCOMPARE(f.chapters()->headerItem()->text(1), U("链接"));
    QVERIFY(f.chapters()->columnWidth(0) > 0);
    QVERIFY(f.chapters()->isColumnHidden(1));
    QCOMPARE(f.chapters()->topLevelItem(1999)->text(0), U("第2000章 星海2000"));
    QCOMPARE(f.chapters()->topLevelItem(1999)->text(1), U(f.site.SiteUrl(false) + "/book/1/2000.html"));
    QCOMPARE(f.chapters()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    f.chapters()->topLevelItem(0)->setCheckState(0, Qt::Checked);

    // Second choice: the details page comes to the front; marks are gone.
    f.ChooseWork(2);
    QCOMPARE(f.window->tabs()->currentIndex(), 1);
    QCOMPARE(f.window->workPage().workName()->text(), U("无图之书"));
    QVERIFY(f.window->workPage().cover()->pixmap().isNull());
    QCOMPARE(f.chapters()->topLevelItemCount(), 5);
    QCOMPARE(f.chapters()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(f.window->workflows().stageLog().Last(Stage::Work)->address, f.site.SiteUrl(false) + "/book/3/");
    QVERIFY(f.messages.isEmpty());
}

void TestNovelWorkflows::workPageEmptyShowsItsMessage()
{
    Fixture f;
    f.Search(QString());
    f.ChooseWork(1);
    f.ChooseWork(1);
    QCOMPARE(f.window->tabs()->currentIndex(), 1);
    f.results()->topLevelItem(0)->setText(2, QStringLiteral("/utf8/blank/"));
    f.ChooseWork(0);
    QCOMPARE(f.messages, QStringList{U("未查询到数据")});
    QCOMPARE(f.window->tabs()->currentIndex(), 0);
    QVERIFY(!f.window->tabs()->IsPageEnabled(1));
    QCOMPARE(f.chapters()->topLevelItemCount(), 0);
    QCOMPARE(f.window->workPage().workData()->text(), U("状态：连载中 & 共10章")); // the previous work's
}

void TestNovelWorkflows::readerShowsTitleAndText()
{
    Fixture f(true); // the GBK site, read with "默认"
    f.Search(QString());
    f.ChooseWork(1);
    QCOMPARE(f.chapters()->topLevelItemCount(), 10);
    QStringList titles;
    QStringList texts;
    for (int row : {0, 6}) {
        f.chapters()->setCurrentItem(f.chapters()->topLevelItem(row));
        f.window->OnChapterDoubleClicked();
        QVERIFY(f.Settled());
        QTRY_VERIFY(f.window->reader() != nullptr && f.window->reader()->isVisible());
        ReaderWindow *reader = f.window->reader();
        titles << reader->windowTitle();
        texts << reader->textBox()->toPlainText();
        reader->close();
    }
    QCOMPARE(titles, (QStringList{U("《青云剑客&侠》  第一章 启程"), U("《青云剑客&侠》  第七章 空白页")}));
    QCOMPARE(texts[0].split(QLatin1Char('\n')).first(), U("《青云剑客&侠》  第一章 启程"));
    QCOMPARE(texts[0].split(QLatin1Char('\n')).at(1), U("    青云剑客&侠第1章，开篇。"));
    // A page without a body is said to be one, never shown as an empty chapter.
    QVERIFY(texts[1].startsWith(U("《青云剑客&侠》  第七章 空白页\n")));
    QVERIFY2(texts[1].contains(U("本章没有读到：页面里没有取到正文")), qPrintable(texts[1]));
    QCOMPARE(f.window->workflows().reader().page().chapterTitle, Utf8ToGbk("第七章 空白页"));
}

void TestNovelWorkflows::downloadWritesTheMarkedChapters()
{
    Fixture f;
    f.Search(QString());
    f.ChooseWork(1);
    QCOMPARE(f.chapters()->topLevelItemCount(), 10);
    for (int row : {0, 2, 6})
        f.chapters()->topLevelItem(row)->setCheckState(0, Qt::Checked);

    f.Download();
    // Chapter 7's page has no body: it fails, and no file stands for it.
    QCOMPARE(f.Status(), U("下载结束：已保存 2 章，失败 1 章"));
    const fs::path folder = f.WorkFolder("星海书屋UTF8", "青云剑客&侠");
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".txt")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (std::vector<std::string>{"第一章启程.txt", "第三章山水.txt"}));
    QCOMPARE(ReadFileBytes(folder / "第一章启程.txt"), FixtureSite::ChapterFileText(2, 1));
    QCOMPARE(ReadFileBytes(folder / "第三章山水.txt"), FixtureSite::ChapterFileText(2, 3));
}

// 停止 during a download, then 下载 again: only the chapters not saved are
// fetched; a failed chapter stays ticked and marked with its reason; with
// 跳过已下载的章节 set in 下载设置, a third run fetches only that one.
void TestNovelWorkflows::stopAndRetryFetchOnlyWhatIsMissing()
{
    Fixture f(false, {}, 150);
    {
        // One request at a time, so the stop comes in the middle.
        DownloadSettingsDialog dialog(f.program.path());
        dialog.findChild<QSpinBox *>(QStringLiteral("数值_并发"))->setValue(1);
        dialog.accept();
    }
    QCOMPARE(DownloadSettings::Load(f.program.path()).parallel, 1);
    f.Search(QString());
    f.ChooseWork(1);
    f.window->workPage().selectAll()->click();
    QPushButton *stop = f.window->workPage().stopButton();
    QVERIFY(!stop->isEnabled());

    const fs::path folder = f.WorkFolder("星海书屋UTF8", "青云剑客&侠");
    auto fileCount = [&] {
        int count = 0;
        for (const auto &entry : fs::directory_iterator(folder))
            count += entry.path().extension() == ".txt" ? 1 : 0;
        return count;
    };
    QTest::mouseClick(f.window->workPage().downloadButton(), Qt::LeftButton);
    QVERIFY(stop->isEnabled());
    for (QWidget *locked : std::initializer_list<QWidget *>{f.window->workPage().selectAll(),
                                                            f.window->workPage().downloadButton()})
        QVERIFY(!locked->isEnabled());
    QVERIFY(f.window->searchButton()->isEnabled());
    QVERIFY(f.results()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(fileCount() >= 2, kSettleMs);
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!f.window->FetchRunning());
    QVERIFY(!stop->isEnabled());
    QVERIFY(f.window->workPage().downloadButton()->isEnabled());
    QVERIFY2(f.Status().startsWith(U("下载已停止：已保存 ")), qPrintable(f.Status()));

    const int savedAtStop = fileCount();
    QVERIFY(savedAtStop < 9);
    int unticked = 0;
    for (int row = 0; row < 10; ++row)
        unticked += f.chapters()->topLevelItem(row)->checkState(0) == Qt::Unchecked ? 1 : 0;
    QCOMPARE(unticked, savedAtStop);
    QVERIFY(f.Status().contains(U("已保存 %1 章").arg(savedAtStop)));
    // Nothing more arrives after the stop.
    RunEventsFor(600);
    QCOMPARE(fileCount(), savedAtStop);

    f.site.SetLatency(0);
    const int before = f.site.RequestCount();
    f.Download();
    QCOMPARE(f.site.RequestCount() - before, 10 - unticked + 1); // and the cover, once
    QCOMPARE(f.Status(), U("下载结束：已保存 %1 章，失败 1 章").arg(9 - unticked));
    QCOMPARE(fileCount(), 9);
    for (int row = 0; row < 10; ++row) {
        QTreeWidgetItem *item = f.chapters()->topLevelItem(row);
        QCOMPARE(item->checkState(0), row == 6 ? Qt::Checked : Qt::Unchecked);
        // A saved row names its file, the failed one its reason.
        QCOMPARE(item->toolTip(0).startsWith(U("已保存：")), row != 6);
    }
    QCOMPARE(f.chapters()->topLevelItem(6)->foreground(0).color(), QColor(Qt::red));

    // 下载 once more: only the failed chapter is asked for again.
    const int again = f.site.RequestCount();
    f.Download();
    QCOMPARE(f.site.RequestCount() - again, 1);
    QCOMPARE(f.Status(), U("下载结束：已保存 0 章，失败 1 章"));

    // Everything ticked, chapters already saved skipped.
    {
        DownloadSettingsDialog dialog(f.program.path());
        QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("数值_并发"))->value(), 1);
        dialog.findChild<QCheckBox *>(QStringLiteral("选择框_跳过已有"))->setChecked(true);
        dialog.accept();
    }
    for (int row = 0; row < 10; ++row)
        f.chapters()->topLevelItem(row)->setCheckState(0, Qt::Checked);
    const int skipping = f.site.RequestCount();
    f.Download();
    QCOMPARE(f.site.RequestCount() - skipping, 1);
    QVERIFY2(f.Status().contains(U("跳过已有的 9 章")), qPrintable(f.Status()));
}

// A slow site: the event loop runs on while each fetch is on its way, the
// busy indicator shows, and the list fills when the page has come.
void TestNovelWorkflows::slowSiteLeavesTheWindowResponsive()
{
    Fixture f(false, {}, 300);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    f.StartSearch(QString());
    QVERIFY(f.window->FetchRunning());
    QVERIFY(!f.window->busyIndicator()->isHidden());
    QCOMPARE(f.window->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(f.results()->topLevelItemCount(), 0);
    QVERIFY(f.Settled());
    // The page and three covers at 300 ms each: about sixty ticks.
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QCOMPARE(f.results()->topLevelItemCount(), 3);
    QVERIFY(f.window->busyIndicator()->isHidden());
    QCOMPARE(f.window->cursor().shape(), Qt::ArrowCursor);
}

void TestNovelWorkflows::cancelLeavesWhatHasCome_data()
{
    QTest::addColumn<bool>("workLoad");
    QTest::addColumn<bool>("viaButton");
    QTest::newRow("search, its button") << false << true;
    QTest::newRow("search, Esc") << false << false;
    QTest::newRow("work load, Esc") << true << false;
}

void TestNovelWorkflows::cancelLeavesWhatHasCome()
{
    QFETCH(bool, workLoad);
    QFETCH(bool, viaButton);
    Fixture f;
    f.Search(U("星"));
    QCOMPARE(f.results()->topLevelItemCount(), 1);
    f.site.SetLatency(1500);
    if (workLoad) {
        f.StartChoosingWork(0);
    } else {
        f.StartSearch(QString());
        QCOMPARE(f.window->searchButton()->text(), U("停止搜索"));
    }
    QVERIFY(f.window->FetchRunning());
    // A click within the double-click time is the second half of the first,
    // not a stop; one after it stops.
    if (viaButton) {
        QTest::mouseClick(f.window->searchButton(), Qt::LeftButton);
        QVERIFY(f.window->FetchRunning());
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    QVERIFY(f.window->FetchRunning());
    if (viaButton)
        QTest::mouseClick(f.window->searchButton(), Qt::LeftButton);
    else
        f.window->CancelRunningFetch();
    QVERIFY(!f.window->FetchRunning());
    QVERIFY(f.window->busyIndicator()->isHidden());
    QCOMPARE(f.window->searchButton()->text(), U("作品搜索"));
    RunEventsFor(1000);
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.results()->topLevelItemCount(), 1);
    QCOMPARE(f.chapters()->topLevelItemCount(), 0);
    // A cancelled load leaves no half-loaded work beside the previous one.
    QCOMPARE(f.window->workPage().workData()->text(), workLoad ? QString() : U("7感觉分隔符\r\n湖广会馆"));

    // The window goes on as before.
    f.site.SetLatency(0);
    f.Search(QString());
    QCOMPARE(f.results()->topLevelItemCount(), 3);
}

void TestNovelWorkflows::closingDuringAFetchWritesAndShowsNothingMore_data()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("work load") << 0;
    QTest::newRow("chapter for the reader") << 1;
    QTest::newRow("download") << 2;
}

// The window closes while a fetch is on its way: nothing fills the list,
// no reader opens, no chapter file is written afterwards.
void TestNovelWorkflows::closingDuringAFetchWritesAndShowsNothingMore()
{
    QFETCH(int, stage);
    Fixture f;
    f.Search(QString());
    if (stage > 0) {
        f.ChooseWork(1);
        f.chapters()->setCurrentItem(f.chapters()->topLevelItem(0));
        f.window->workPage().selectAll()->click();
    }
    f.site.SetLatency(300);
    const fs::path folder = f.WorkFolder("星海书屋UTF8", "青云剑客&侠");
    auto fileCount = [&] {
        return fs::exists(folder) ? std::distance(fs::directory_iterator(folder), fs::directory_iterator()) : 0;
    };
    if (stage == 0) {
        f.StartChoosingWork(0);
    } else if (stage == 1) {
        f.window->OnChapterDoubleClicked();
    } else {
        QTest::mouseClick(f.window->workPage().downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(fileCount() >= 1, kSettleMs);
    }
    const QString status = f.Status();
    f.window->close();
    const auto filesAtClose = fileCount();
    RunEventsFor(1000);
    QVERIFY(f.window->reader() == nullptr);
    QVERIFY(f.window->workflows().reader().page().chapterText.empty());
    QCOMPARE(fileCount(), filesAtClose);
    QCOMPARE(f.Status(), status);
    if (stage == 0)
        QCOMPARE(f.chapters()->topLevelItemCount(), 0);
}

// Another source activated after the work was chosen, and another work
// chosen while its download runs: the chapters still go into the folder of
// the work and source they came from, read with that source's expression,
// and no row of the new work is marked.
void TestNovelWorkflows::downloadFilesUnderTheSourceTheWorkCameFrom()
{
    Fixture f;
    f.Search(QString());
    f.ChooseWork(1);
    f.window->sourceName()->setText(QStringLiteral("Other"));
    f.EditSource([](ActiveSource &source) {
        source.name = "Other";
        source.chapterContent = "matches nothing";
    });
    for (int row : {0, 1, 2})
        f.chapters()->topLevelItem(row)->setCheckState(0, Qt::Checked);
    f.site.SetLatency(200);
    QTest::mouseClick(f.window->workPage().downloadButton(), Qt::LeftButton);
    f.StartChoosingWork(2);
    QVERIFY(f.Settled());
    QCOMPARE(f.window->workPage().workName()->text(), U("无图之书"));
    QCOMPARE(f.Status(), U("下载结束：已保存 3 章，失败 0 章"));
    QCOMPARE(ReadFileBytes(f.WorkFolder("星海书屋UTF8", "青云剑客&侠") / "第一章启程.txt"),
             FixtureSite::ChapterFileText(2, 1));
    QVERIFY(!fs::exists(f.program.path() / "Other"));
    for (int row = 0; row < f.chapters()->topLevelItemCount(); ++row) {
        QCOMPARE(f.chapters()->topLevelItem(row)->checkState(0), Qt::Unchecked);
        QVERIFY(f.chapters()->topLevelItem(row)->toolTip(0).isEmpty());
    }
}

void TestNovelWorkflows::selectAllAndOpenFolder()
{
    Fixture f;
    f.Search(QString());
    f.ChooseWork(1);
    f.window->workPage().downloadStatus()->setText(QStringLiteral("x"));
    f.window->workPage().selectAll()->click();
    QCOMPARE(f.window->workPage().downloadStatus()->text(), QString());
    for (int row = 0; row < 10; ++row)
        QCOMPARE(f.chapters()->topLevelItem(row)->checkState(0), Qt::Checked);
    f.window->workPage().selectAll()->click();
    for (int row = 0; row < 10; ++row)
        QCOMPARE(f.chapters()->topLevelItem(row)->checkState(0), Qt::Unchecked);

    QTest::mouseClick(f.window->workPage().openFolderButton(), Qt::LeftButton);
    const fs::path folder = f.WorkFolder("星海书屋UTF8", "青云剑客&侠");
    QCOMPARE(f.hooks.openedFolders, std::vector<std::string>{folder.string()});
    QVERIFY(fs::is_directory(folder));
    QVERIFY(fs::is_empty(folder));

    // Nothing marked: the folders are made and the label says so.
    f.Download();
    QCOMPARE(f.Status(), U("你选中了0"));
}

// Loaded again, a work shows which chapters its folder holds; 全选 ticks
// the others, and every row once all are saved.
void TestNovelWorkflows::savedChaptersAreMarkedAndLeftOutOfSelectAll()
{
    Fixture f;
    f.Search(QString());
    f.ChooseWork(2); // 无图之书, five chapters
    for (int row : {0, 2})
        f.chapters()->topLevelItem(row)->setCheckState(0, Qt::Checked);
    f.Download();
    f.ChooseWork(0);
    f.ChooseWork(2);
    for (int row = 0; row < 5; ++row) {
        QTreeWidgetItem *item = f.chapters()->topLevelItem(row);
        QCOMPARE(item->toolTip(0).startsWith(U("已保存：")), row == 0 || row == 2);
        QVERIFY(!item->icon(0).isNull() == (row == 0 || row == 2));
    }
    f.window->workPage().selectAll()->click();
    for (int row = 0; row < 5; ++row)
        QCOMPARE(f.chapters()->topLevelItem(row)->checkState(0), row == 0 || row == 2 ? Qt::Unchecked : Qt::Checked);
    RunEventsFor(50);
    QVERIFY(f.window->workPage().selectAll()->isChecked()); // it stays ticked: what it ticks is ticked
    f.Download();
    QCOMPARE(f.Status(), U("下载结束：已保存 3 章，失败 0 章"));
    RunEventsFor(50);
    QVERIFY(!f.window->workPage().selectAll()->isChecked());
    f.window->workPage().selectAll()->click(); // everything is saved, so everything
    RunEventsFor(50);
    QVERIFY(f.window->workPage().selectAll()->isChecked());
    for (int row = 0; row < 5; ++row)
        QVERIFY2(f.chapters()->topLevelItem(row)->checkState(0) == Qt::Checked, qPrintable(QString::number(row)));
}

void TestNovelWorkflows::aFailingSiteIsNamedAndChangesNoFolder_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("work page 404") << static_cast<int>(FixtureFault::WorkPageNotFound) << U("无法打开页面：HTTP 404");
    QTest::newRow("contents 500") << static_cast<int>(FixtureFault::ContentsError) << U("无法打开目录：HTTP 500");
    QTest::newRow("contents lists two of five") << static_cast<int>(FixtureFault::ContentsShort) << U("远少于");
}

void TestNovelWorkflows::aFailingSiteIsNamedAndChangesNoFolder()
{
    QFETCH(int, fault);
    QFETCH(QString, message);
    Fixture f;
    f.Search(QString());
    f.ChooseWork(2);
    f.window->workPage().selectAll()->click();
    f.Download();
    const fs::path manifest = f.WorkFolder("星海书屋UTF8", "无图之书") / ".quillora-work.json";
    const std::string before = ReadFileBytes(manifest);
    QVERIFY(!before.empty());

    f.site.SetFault(static_cast<FixtureFault>(fault));
    f.ChooseWork(2);
    if (f.chapters()->topLevelItemCount() > 0) {
        f.window->workPage().selectAll()->click(); // saved rows stay unticked; tick them by hand
        for (int row = 0; row < f.chapters()->topLevelItemCount(); ++row)
            f.chapters()->topLevelItem(row)->setCheckState(0, Qt::Checked);
        f.Download();
    }
    QVERIFY2(!f.messages.isEmpty() && f.messages.last().contains(message), qPrintable(f.messages.join(u'|')));
    QCOMPARE(ReadFileBytes(manifest), before);
}

void TestNovelWorkflows::hostileSourceNameStaysInsideTheProgramFolder()
{
    Fixture f(false, "../..");
    f.Search(QString());
    f.results()->topLevelItem(0)->setText(1, QStringLiteral("../../../tmp/x"));
    f.ChooseWork(0);
    f.chapters()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    f.Download();
    const fs::path folder = f.program.path() / "未命名" / "......tmpx";
    QVERIFY(fs::exists(folder / "第1章星海1.txt"));
}

QTEST_MAIN(TestNovelWorkflows)
#include "tst_novel_workflows.moc"
