// The 书架 window: check, update and continue reading, as a user does them.

#include "app/ActiveSourceConfig.h"
#include "app/gui/MainWindow.h"
#include "novel/DownloadEngine.h"
#include "novel/WorkDetails.h"
#include "novel/WorkExport.h"
#include "novel/gui/ResultPage.h"
#include "novel/gui/WorkflowSet.h"
#include "novel/gui/ReaderWindow.h"
#include "platform/PlatformHooks.h"
#include "shelf/ShelfScan.h"
#include "shelf/ShelfStore.h"
#include "shelf/gui/ShelfWindow.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStore.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTest>
#include <QTreeWidget>

namespace {

namespace fs = std::filesystem;

// Column indexes in the shelf list: source, saved shown as saved/known, new chapters and reading
// position.
constexpr int kSourceColumn = 2;
constexpr int kNewColumn = 4;
constexpr int kSavedColumn = 3;
constexpr int kReadingColumn = 6;

// Builds a QString from UTF-8 bytes with an explicit length, for comparing with the fixture's
// UTF-8 text.
QString U(const std::string &utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Nothing of the desktop is opened.
class NoDesktop : public PlatformHooks {
public:
    // Reports success without opening anything.
    bool OpenFolder(const std::string &) override { return true; }
};

} // namespace

class TestShelfWindow : public QObject {
    Q_OBJECT

private slots:
    void checkUpdateAndContinueReading()
    {
        TempFolder program;
        FixtureSite site;
        NoDesktop hooks;
        {
            // The source store is created with the fixture site's source in a scope of its own, so
            // it is closed before the windows open it.
            SourceStore store;
            QVERIFY(store.Create(program.path() / SourceStore::kFileName));
            QVERIFY(static_cast<bool>(store.InsertWithChoices({{{"", EscapeExpressions(site.Source(true)), "d"},
                                                                SourceChoices{KeywordForm::Utf8, FetchMode::Browser,
                                                                              TranscodingChoice::Gbk}}})));
        }
        // Work 3 saved whole, and followed.
        DownloadWork job;
        job.source = site.Source(true);
        job.name = Utf8ToGbk(FixtureSite::WorkName(3));
        job.address = site.SiteUrl(true) + "/book/3/";
        for (int n = 1; n <= FixtureSite::ChapterCount(3); ++n)
            job.chapters.push_back({n, CleanTitle(Utf8ToGbk(FixtureSite::ChapterTitle(3, n))),
                                    job.address + std::to_string(n) + ".html"});
        // All five chapters of work 3 are saved and the folder is put on the shelf; the site then
        // grows by two, which the check must find.
        const DownloadSummary summary = DownloadEngine().Run(program.path(), job, {1, 2, 3, 4, 5});
        {
            ShelfStore shelf;
            QVERIFY(static_cast<bool>(shelf.Open(program.path())));
            SourceStore sources;
            QVERIFY(sources.Open(program.path() / SourceStore::kFileName, SourceStore::Mode::ReadOnly));
            QVERIFY(AddWorkFolder(shelf, &sources, summary.folder).ok());
        }
        site.GrowWork(3, 2);

        ShelfWindow window(program.path());
        window.resize(900, 500);
        window.show();
        auto *list = window.findChild<QTreeWidget *>(QStringLiteral("超级列表框_书架"));
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(kSavedColumn), QStringLiteral("5/5"));

        // 检查更新 with no row chosen checks every work.
        window.findChild<QPushButton *>(QStringLiteral("按钮_检查更新"))->click();
        // The check runs in the background, so the test polls up to 10 s for the new column to
        // read 2, then waits for the window to be idle.
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItem(0)->text(kNewColumn), QStringLiteral("2"), 10000);
        QTRY_VERIFY(!window.Busy());

        // 下载新章节 fetches the two and the row says so; the EPUB is made
        // again, as asked.
        window.findChild<QCheckBox *>(QStringLiteral("选择框_更新后重新导出"))->setChecked(true);
        // The row is made both current and selected before the button is clicked; the test then
        // waits until the row reads 7/7, its new column is empty and the EPUB exists at the
        // default export path.
        list->setCurrentItem(list->topLevelItem(0));
        list->topLevelItem(0)->setSelected(true);
        window.findChild<QPushButton *>(QStringLiteral("按钮_下载新章节"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.Busy() && list->topLevelItemCount() == 1 &&
                                     list->topLevelItem(0)->text(kSavedColumn) == QStringLiteral("7/7"),
                                 10000);
        QCOMPARE(list->topLevelItem(0)->text(kNewColumn), QString());
        QVERIFY(fs::is_regular_file(DefaultExportPath(summary.folder, ExportFormat::Epub)));

        // 继续阅读 of a work never read opens its first saved chapter, from
        // the folder: nothing is fetched.
        SaveActiveSource(program.path(), site.Source(true));
        MainWindow main(program.path(), hooks);
        auto *openShelf = main.findChild<QAction *>(QStringLiteral("菜单_打开书架"));
        QVERIFY(openShelf);
        openShelf->trigger();
        auto *shelf = main.findChild<ShelfWindow *>();
        QVERIFY(shelf);
        list = shelf->findChild<QTreeWidget *>(QStringLiteral("超级列表框_书架"));
        QCOMPARE(list->topLevelItem(0)->text(kReadingColumn), QStringLiteral("未读"));
        // Every chapter shown from here on is read from the folder, so the site's request count
        // must stay the same, as checked after chapter 6 and again after reopening.
        const int requests = site.RequestCount();
        auto continueReading = [&] {
            list->setCurrentItem(list->topLevelItem(0));
            list->topLevelItem(0)->setSelected(true);
            shelf->findChild<QPushButton *>(QStringLiteral("按钮_继续阅读"))->click();
        };
        continueReading();
        QTRY_VERIFY(main.reader() && main.reader()->isVisible());
        ReaderWindow *reader = main.reader();
        QTRY_VERIFY(reader->textBox()->toPlainText().contains(U(FixtureSite::ChapterParagraphs(3, 1).front())));
        // The reading column changes from 未读 to the chapter being read.
        QCOMPARE(list->topLevelItem(0)->text(kReadingColumn), U(FixtureSite::ChapterTitle(3, 1)));

        // On to chapter 6 (fetched by the update), down into it, and away.
        for (int n = 2; n <= 6; ++n) {
            reader->ShowNext();
            QTRY_VERIFY(reader->textBox()->toPlainText().contains(U(FixtureSite::ChapterParagraphs(3, n).front())));
        }
        QCOMPARE(site.RequestCount(), requests);
        QCOMPARE(list->topLevelItem(0)->text(kReadingColumn), U(FixtureSite::ChapterTitle(3, 6)));
        // The reader is made small so the chapter overflows and the scroll bar gets a range;
        // halfway down gives a place above 0, which closing the reader saves as chapter 6 with
        // that place.
        reader->resize(320, 160);
        QScrollBar *bar = reader->textBox()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        const int place = reader->place();
        QVERIFY(place > 0);
        reader->close();
        {
            ShelfStore stored;
            QVERIFY(static_cast<bool>(stored.Open(program.path())));
            const ReadingPosition position = stored.List().front().reading;
            QCOMPARE(position.chapter, 6);
            QCOMPARE(position.place, place);
        }

        // 继续阅读 again: chapter 6, where the reader stood.
        continueReading();
        QTRY_VERIFY(main.reader() && main.reader()->isVisible());
        reader = main.reader();
        QTRY_VERIFY(reader->textBox()->toPlainText().contains(U(FixtureSite::ChapterParagraphs(3, 6).front())));
        reader->resize(320, 160);
        // The place is restored once the resized reader lays out the text; row 5 is chapter 6
        // counted from 0, so the previous button is enabled.
        QTRY_COMPARE(reader->place(), place);
        QCOMPARE(reader->row(), 5);
        QVERIFY(reader->previousButton()->isEnabled());
        QCOMPARE(site.RequestCount(), requests);

        // 加入书架 on a work opened in the main window and not saved: it
        // gets a folder and a row of its own.
        main.resultPage().AddCurrentRow({Utf8ToGbk(FixtureSite::WorkName(4)), site.SiteUrl(true) + "/book/4/", {}, {}, {}});
        main.OnWorkChosen();
        QTRY_VERIFY_WITH_TIMEOUT(!main.FetchRunning() && !main.workflows().loadedWork().chapters.empty(), 10000);
        main.findChild<QAction *>(QStringLiteral("菜单_加入书架"))->trigger();
        QTRY_COMPARE(list->topLevelItemCount(), 2);
        QVERIFY(main.StatusText().contains(QStringLiteral("已加入书架")));
        main.findChild<QAction *>(QStringLiteral("菜单_加入书架"))->trigger();
        QVERIFY(main.StatusText().contains(QStringLiteral("已在书架上")));
        QCOMPARE(list->topLevelItemCount(), 2);

        // The source is deleted: a check says so in the row, and another
        // source takes its place.
        std::vector<std::string> ids;
        {
            // The only source is deleted and a copy under another name, with default choices, is
            // inserted; ids receives the new source's id.
            SourceStore store;
            QVERIFY(store.Open(program.path() / SourceStore::kFileName));
            const std::vector<SourceRecord> rows = store.ListAll();
            QCOMPARE(rows.size(), std::size_t{1});
            QVERIFY(static_cast<bool>(store.Delete(rows.front().id)));
            ActiveSource copy = site.Source(true);
            copy.name = Utf8ToGbk("另一个书源");
            QVERIFY(static_cast<bool>(store.InsertWithChoices({{{"", EscapeExpressions(copy), "d"}, SourceChoices{}}}, &ids)));
        }
        // Selection is cleared so the check covers every work, including the one whose source is
        // gone.
        list->clearSelection();
        list->setCurrentItem(nullptr);
        shelf->findChild<QPushButton *>(QStringLiteral("按钮_检查更新"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!shelf->Busy(), 10000);
        QTRY_VERIFY(list->topLevelItem(0)->text(kSourceColumn).endsWith(QStringLiteral("（书源已删除）")));
        // Each row keeps its shelf id in column 0 under Qt::UserRole; UseSource points that entry
        // at the new source, and the column shows its name at once.
        const long long id = list->topLevelItem(0)->data(0, Qt::UserRole).toLongLong();
        QVERIFY(shelf->UseSource(id, ids.front()));
        QCOMPARE(list->topLevelItem(0)->text(kSourceColumn), QStringLiteral("另一个书源"));
    }
};

QTEST_MAIN(TestShelfWindow)
#include "tst_shelf_window.moc"
