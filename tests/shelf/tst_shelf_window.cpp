// The 书架 window: check, update and continue reading, as a user does them.

#include "app/gui/ShelfAssembly.h"
#include "novel/DownloadEngine.h"
#include "novel/WorkDetails.h"
#include "shelf/ShelfScan.h"
#include "shelf/ShelfStore.h"
#include "shelf/gui/ShelfWindow.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStore.h"
#include "support/FixtureSite.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace {

constexpr int kNewColumn = 4;
constexpr int kSavedColumn = 3;

} // namespace

class TestShelfWindow : public QObject {
    Q_OBJECT

private slots:
    void checkUpdateAndContinueReading()
    {
        TempFolder program;
        FixtureSite site;
        {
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
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItem(0)->text(kNewColumn), QStringLiteral("2"), 10000);
        QTRY_VERIFY(!window.Busy());

        // 下载新章节 fetches the two and the row says so.
        list->setCurrentItem(list->topLevelItem(0));
        list->topLevelItem(0)->setSelected(true);
        window.findChild<QPushButton *>(QStringLiteral("按钮_下载新章节"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.Busy() && list->topLevelItemCount() == 1 &&
                                     list->topLevelItem(0)->text(kSavedColumn) == QStringLiteral("7/7"),
                                 10000);
        QCOMPARE(list->topLevelItem(0)->text(kNewColumn), QString());

        // 继续阅读 asks for the work's reader; the chapter comes from the
        // folder, so it reads with the site gone.
        QSignalSpy reading(&window, &ShelfWindow::continueReadingRequested);
        list->setCurrentItem(list->topLevelItem(0));
        list->topLevelItem(0)->setSelected(true);
        window.findChild<QPushButton *>(QStringLiteral("按钮_继续阅读"))->click();
        QCOMPARE(reading.count(), 1);
        const ShelfEntry entry = reading.takeFirst().at(0).value<ShelfEntry>();
        const std::optional<ShelfAssembly::SavedChapter> chapter = ShelfAssembly::ReadSavedChapter(entry);
        QVERIFY(chapter);
        QCOMPARE(chapter->text, FixtureSite::ChapterFileText(3, 1));
    }
};

QTEST_MAIN(TestShelfWindow)
#include "tst_shelf_window.moc"
