// Through the real main window (offscreen) against the fixture novel site:
// the search over every source, a work loaded with its own source, and the
// export of a downloaded work.

#include "app/ActiveSourceConfig.h"
#include "app/gui/MainWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "novel/gui/ExportHandler.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/MessageBox.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStore.h"
#include "sources/gui/SourceManagerWindow.h"
#include "support/FileBytes.h"
#include "support/FixtureSite.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int kSettleMs = 30000;

// A program folder whose store holds the fixture's GBK site (with "默认" of
// its own), a dead site and the UTF-8 site (without choices, the active
// source); the window keeps its initial choices, right for the UTF-8 site
// only.
struct Fixture {
    Fixture()
    {
        SourceStore store;
        store.Create(program.path() / SourceStore::kFileName);
        Add(store, "甲站", site.Source(true),
            SourceChoices{KeywordForm::Utf8, FetchMode::Http10, TranscodingChoice::Default});
        ActiveSource dead = site.Source(false);
        dead.searchAddress = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/search/";
        Add(store, "死站", dead, std::nullopt);
        ActiveSource utf8 = site.Source(false);
        utf8.name = Utf8ToGbk("乙站");
        Add(store, "乙站", utf8, std::nullopt);
        SaveActiveSource(program.path(), utf8);
        window = std::make_unique<MainWindow>(program.path(), hooks);
        MessageBox::SetResponder([this](const MessageBox::Request &request) {
            messages << request.text;
            return QMessageBox::Ok;
        });
    }
    ~Fixture() { MessageBox::SetResponder({}); }

    static void Add(SourceStore &store, const char *name, ActiveSource source, std::optional<SourceChoices> choices)
    {
        source.name = Utf8ToGbk(name);
        store.InsertWithChoices({{{"", EscapeExpressions(source), "d"}, choices}});
    }

    QTreeWidget *results() const { return window->resultPage().resultList(); }
    bool Settled() const { return QTest::qWaitFor([this] { return !window->FetchRunning(); }, kSettleMs); }
    int RowOf(const QString &source) const
    {
        for (int row = 0; row < results()->topLevelItemCount(); ++row) {
            if (results()->topLevelItem(row)->text(4) == source)
                return row;
        }
        return -1;
    }

    // The check box's tooltip as it shows when the mouse rests on it.
    static QString TipShown(QWidget *widget)
    {
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &help);
        return widget->toolTip();
    }

    FixtureSite site;
    TempFolder program;
    PlatformHooks hooks;
    std::unique_ptr<MainWindow> window;
    QStringList messages;
};

} // namespace

class TestSharingWorkflows : public QObject {
    Q_OBJECT

private slots:
    void allSourcesSearchNamesSourcesAndLoadsAWorkWithItsOwnSource()
    {
        Fixture f;
        f.window->OnDebugClicked();
        QVERIFY(f.window->debugWindow() != nullptr);
        f.window->findChild<QCheckBox *>(QStringLiteral("选择框_全部书源"))->setChecked(true);
        f.window->searchBox()->setText(QStringLiteral("青云"));
        f.window->OnSearchClicked();
        QVERIFY(f.Settled());

        QVERIFY(!f.results()->isColumnHidden(4));
        QCOMPARE(f.results()->topLevelItemCount(), 2);
        const int gbkRow = f.RowOf(QStringLiteral("甲站"));
        QVERIFY(gbkRow >= 0 && f.RowOf(QStringLiteral("乙站")) >= 0);
        QCOMPARE(f.results()->topLevelItem(gbkRow)->text(1), QStringLiteral("青云剑客&侠"));
        const QString notes = f.window->debugWindow()->pageTextBox()->toPlainText();
        QVERIFY2(notes.contains(QStringLiteral("书源「死站」")), qPrintable(notes));
        QVERIFY2(notes.contains(QStringLiteral("书源「甲站」")), qPrintable(notes));
        QVERIFY(f.messages.isEmpty());

        // The GBK site's row loads with "默认", although the window says GBK.
        f.results()->setCurrentItem(f.results()->topLevelItem(gbkRow));
        f.window->OnWorkChosen();
        QVERIFY(f.Settled());
        QCOMPARE(f.window->workPage().chapterList()->topLevelItemCount(), FixtureSite::ChapterCount(2));
        QCOMPARE(f.window->workPage().chapterList()->topLevelItem(0)->text(0),
                 QString::fromStdString(FixtureSite::ChapterTitle(2, 1)));
        QCOMPARE(GbkToUtf8(f.window->workflows().loadedWork().source.name), std::string("甲站"));
        // The active source is still the one the user chose.
        QCOMPARE(f.window->sourceName()->text(), QStringLiteral("乙站"));

        // Without the tick, a search is the active source's alone again.
        f.window->findChild<QCheckBox *>(QStringLiteral("选择框_全部书源"))->setChecked(false);
        f.window->OnSearchClicked();
        QVERIFY(f.Settled());
        QVERIFY(f.results()->isColumnHidden(4));
        QCOMPARE(f.results()->topLevelItem(0)->text(4), QString());
    }

    // Sources ticked in the source manager are the only ones searched; the
    // check box's tooltip and the debug window say so.
    void tickedSourcesAreTheOnlyOnesSearched()
    {
        Fixture f;
        auto *box = f.window->findChild<QCheckBox *>(QStringLiteral("选择框_全部书源"));
        QCOMPARE(box->text(), QStringLiteral("全部书源"));
        QVERIFY2(f.TipShown(box).startsWith(QStringLiteral("全部书源：3 个")), qPrintable(box->toolTip()));
        {
            SourceStore store;
            QVERIFY(store.Open(f.program.path() / SourceStore::kFileName));
            SourceManagerWindow manager(f.program.path(), store);
            manager.list()->topLevelItem(2)->setCheckState(0, Qt::Checked); // 乙站
        }
        QVERIFY2(f.TipShown(box).startsWith(QStringLiteral("已勾选书源：1 个")), qPrintable(box->toolTip()));

        f.window->OnDebugClicked();
        box->setChecked(true);
        f.window->searchBox()->setText(QStringLiteral("青云"));
        f.window->OnSearchClicked();
        QVERIFY(f.Settled());
        QCOMPARE(f.results()->topLevelItemCount(), 1);
        QCOMPARE(f.results()->topLevelItem(0)->text(4), QStringLiteral("乙站"));
        QCOMPARE(f.window->debugWindow()->addressBox()->text(), QStringLiteral("已勾选书源：1 个"));
        const QString notes = f.window->debugWindow()->pageTextBox()->toPlainText();
        QVERIFY2(!notes.contains(QStringLiteral("死站")) && !notes.contains(QStringLiteral("甲站")), qPrintable(notes));
        QVERIFY(f.messages.isEmpty());
    }

    // Every row of a search across sources gets its own cover, although the
    // sources' rows come in one source after another.
    void coversOfASearchAcrossSourcesGoToTheirOwnRows()
    {
        Fixture f;
        f.window->findChild<QCheckBox *>(QStringLiteral("选择框_全部书源"))->setChecked(true);
        f.window->searchBox()->setText(QString());
        f.window->OnSearchClicked();
        QVERIFY(f.Settled());
        QCOMPARE(f.results()->topLevelItemCount(), 2 * FixtureSite::kWorkCount);
        const QString noCover = QString::fromStdString(FixtureSite::WorkName(3));
        for (int row = 0; row < f.results()->topLevelItemCount(); ++row) {
            const QTreeWidgetItem *item = f.results()->topLevelItem(row);
            const QString where = item->text(4) + QLatin1Char(' ') + item->text(1);
            QVERIFY2(!item->icon(0).isNull(), qPrintable(where));
            // The site of its own source, the picture of its own work: the
            // missing cover shows the empty box, see-through.
            QVERIFY2(item->text(3).contains(item->text(4) == QStringLiteral("甲站") ? QStringLiteral("/gbk/cover/")
                                                                                 : QStringLiteral("/utf8/cover/")),
                     qPrintable(where + item->text(3)));
            const QImage cover = item->icon(0).pixmap(QSize(100, 132)).toImage();
            QCOMPARE(qAlpha(cover.pixel(50, 100)) == 0, item->text(1) == noCover);
        }
        QVERIFY(f.messages.isEmpty());
    }

    void aDownloadedWorkExportsAsTxtAndEpub()
    {
        Fixture f;
        f.window->searchBox()->setText(QStringLiteral("青云"));
        f.window->OnSearchClicked();
        QVERIFY(f.Settled());
        f.results()->setCurrentItem(f.results()->topLevelItem(0));
        f.window->OnWorkChosen();
        QVERIFY(f.Settled());

        // Before any download there is nothing to export.
        ExportHandler::ExportLoadedWork(f.window->parts(), f.window->workflows().loadedWork(), {ExportFormat::Txt});
        QVERIFY(f.messages.last().startsWith(QStringLiteral("导出失败：")));

        f.window->workPage().selectAll()->click();
        f.window->OnDownloadClicked();
        QVERIFY(f.Settled());
        QVERIFY(QTest::qWaitFor([&f] { return f.window->workPage().downloadStatus()->text().startsWith(
                                           QStringLiteral("下载结束")); }, kSettleMs));

        auto *button = f.window->findChild<QPushButton *>(QStringLiteral("按钮_导出"));
        QVERIFY(button != nullptr && button->menu() != nullptr);
        QCOMPARE(button->menu()->actions().size(), 3);
        button->menu()->actions().at(1)->trigger(); // TXT (UTF-8)
        QVERIFY2(f.messages.last().startsWith(QStringLiteral("导出成功：")), qPrintable(f.messages.last()));
        const fs::path txt = f.program.path() / "乙站" / "青云剑客&侠.txt";
        const std::string text = ReadFileBytes(txt);
        QVERIFY(text.rfind("青云剑客&侠\n\n" + FixtureSite::ChapterTitle(2, 1) + "\n\n", 0) == 0);

        button->menu()->actions().at(2)->trigger(); // EPUB
        QVERIFY2(f.messages.last().startsWith(QStringLiteral("导出成功：")), qPrintable(f.messages.last()));
        QVERIFY(fs::exists(f.program.path() / "乙站" / "青云剑客&侠.epub"));
    }
};

QTEST_MAIN(TestSharingWorkflows)
#include "tst_sharing_workflows.moc"
