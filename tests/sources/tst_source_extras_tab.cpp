/*
 * Qt Test cases for the second tab of the add and modify dialogs, which holds a source's extras:
 * request headers, cookies, delay, POST body, next-page expressions, text rules, parallel requests
 * and proxy. Before each case, init gives a fresh temporary store and a MessageBox responder that
 * records each text and answers OK, so no box blocks. cleanup undoes these steps, closing the
 * store before the folder is removed. Widgets are found by object name and driven with setters,
 * clicks and key presses.
 */
#include "platform/gui/MessageBox.h"
#include "sources/SourceStore.h"
#include "sources/gui/AddSourceDialog.h"
#include "sources/gui/ExpressionEdit.h"
#include "sources/gui/ModifySourceDialog.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

namespace
{

QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A missing widget name stops the whole run with qFatal instead of letting the test go on with a
// null pointer.
template <typename T> T *Find(QWidget &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(Q(name));
    if (widget == nullptr)
        qFatal("no widget %s", name);
    return widget;
}

// Fills the first tab with a source that passes the check.
void TypeBasics(QWidget &dialog)
{
    // These are the fields a source needs to be saved; the optional ones stay empty.
    Find<QLineEdit>(dialog, "编辑框_添加名称")->setText(Q("站"));
    Find<QLineEdit>(dialog, "编辑框_搜索地址")->setText(Q("http://127.0.0.1:1/s/{key}/1.html"));
    Find<ExpressionEdit>(dialog, "编辑框_搜索列表")->setText(Q("<a href='(.*?)'>(.*?)</a>"));
    Find<ExpressionEdit>(dialog, "编辑框_作品目录")->setText(Q("toc='(.*?)'"));
    Find<ExpressionEdit>(dialog, "编辑框_章节链接")->setText(Q("<li><a href='(.*?)'>(.*?)</a>"));
    Find<ExpressionEdit>(dialog, "编辑框_作品内容")->setText(Q("<div>([\\s\\S]*?)</div>"));
}

} // namespace

class SourceExtrasTabTest : public QObject
{
    Q_OBJECT

  private slots:
    void init()
    {
        m_folder = std::make_unique<TempFolder>();
        QVERIFY(m_store.Create(m_folder->path() / SourceStore::kFileName));
        // Each shown text is recorded, and Ok stands for the user's answer.
        MessageBox::SetResponder([this](const MessageBox::Request &request) {
            m_shown << request.text;
            return QMessageBox::Ok;
        });
    }

    void cleanup()
    {
        // An empty responder lets message boxes show again; the store is closed before its folder
        // is deleted.
        MessageBox::SetResponder({});
        m_store.Close();
        m_shown.clear();
        m_folder.reset();
    }

    void addRefusesABrokenHeaderOnItsTabThenSavesEveryExtra()
    {
        std::string addResult;
        AddSourceDialog dialog(m_store, addResult);
        dialog.show();
        TypeBasics(dialog);
        auto *tabs = Find<QTabWidget>(dialog, "选择夹_书源");
        // Index 1 is the extras tab, titled 高级.
        QCOMPARE(tabs->tabText(1), Q("高级"));
        tabs->setCurrentIndex(1);
        auto *headers = Find<QPlainTextEdit>(dialog, "编辑框_请求头");
        // The click gives the editor focus so the key clicks land in it. The second header line
        // has a space in its name, which makes it invalid.
        QTest::mouseClick(headers->viewport(), Qt::LeftButton);
        QTest::keyClicks(headers, QStringLiteral("User-Agent: R/1"));
        QTest::keyClick(headers, Qt::Key_Return);
        QTest::keyClicks(headers, QStringLiteral("Bad Name: x"));
        Find<QCheckBox>(dialog, "复选框_保存Cookie")->setChecked(true);
        Find<QSpinBox>(dialog, "数值框_请求间隔")->setValue(400);
        Find<QLineEdit>(dialog, "编辑框_POST内容")->setText(QStringLiteral("searchkey={key}"));
        Find<ExpressionEdit>(dialog, "编辑框_章节下一页")->setText(Q("<a href='([^']*)'>下一页</a>"));
        Find<QPlainTextEdit>(dialog, "编辑框_正文净化")->setPlainText(Q("本站网址.* =>"));

        // Switching back to the first tab lets the test check that a refusal moves to the tab of
        // the wrong field.
        tabs->setCurrentIndex(0);
        QTest::mouseClick(Find<QPushButton>(dialog, "按钮_添加确认"), Qt::LeftButton);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown.front().contains(Q("请求头：第 2 行名称不可用")), qPrintable(m_shown.front()));
        // The refusal shows the field that is wrong.
        QCOMPARE(tabs->currentIndex(), 1);
        // QTRY polls because the focus change may only arrive through the event loop.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(headers));
        QVERIFY(m_store.ListAll().empty());

        // With valid headers the second click saves.
        headers->setPlainText(QStringLiteral("User-Agent: R/1\nReferer: http://127.0.0.1:1/"));
        QTest::mouseClick(Find<QPushButton>(dialog, "按钮_添加确认"), Qt::LeftButton);
        QCOMPARE(addResult, AddSourceDialog::AddedResult());
        const SourceExtras stored = m_store.ListAll().front().source.extras;
        QCOMPARE(QString::fromStdString(stored.requestHeaders),
                 QStringLiteral("User-Agent: R/1\nReferer: http://127.0.0.1:1/"));
        QVERIFY(stored.keepCookies);
        QCOMPARE(stored.delayMs, 400);
        // Fields left untouched keep their defaults: parallel 0 and the default limit on next
        // pages.
        QCOMPARE(stored.parallel, 0);
        QCOMPARE(stored.maxNextPages, SourceExtras::kDefaultMaxNextPages);
        QCOMPARE(QString::fromStdString(stored.searchBody), QStringLiteral("searchkey={key}"));
        // Text rules are stored as GBK, so they are converted back to compare them.
        QCOMPARE(QString::fromStdString(GbkToUtf8(stored.textRules)), Q("本站网址.* =>"));
    }

    void modifyShowsTheStoredExtrasAndKeepsThemWithTheTexts()
    {
        ActiveSource source;
        source.name = "a";
        source.searchAddress = "http://127.0.0.1:1/s?q=";
        source.searchList = "<a href='(.*?)'>(.*?)</a>";
        source.tableOfContents = "toc='(.*?)'";
        source.chapterLink = "<li><a href='(.*?)'>(.*?)</a>";
        source.chapterContent = "<div>(.*?)</div>";
        source.extras.contentsNextPage = "<a class=next href='(.*?)'>";
        source.extras.parallel = 3;
        std::vector<std::string> ids;
        // InsertWithChoices writes the new row's ID into `ids`.
        QVERIFY(m_store.InsertWithChoices({{{"", source, "d"}, std::nullopt}}, &ids));

        ActiveSource shown = source;
        shown.extras = {}; // as the list row gives it
        // The record passed in has no extras, so the dialog must read them from the store by ID to
        // show them.
        ModifySourceDialog dialog(SourceRecord{ids.front(), shown, "d"}, m_store);
        QCOMPARE(Find<ExpressionEdit>(dialog, "编辑框_目录下一页")->text(), QStringLiteral("<a class=next href='(.*?)'>"));
        QCOMPARE(Find<QSpinBox>(dialog, "数值框_同时请求")->value(), 3);
        // A delay that was never set shows the spin box's text 默认 rather than a number.
        QCOMPARE(Find<QSpinBox>(dialog, "数值框_请求间隔")->text(), Q("默认"));
        Find<QLineEdit>(dialog, "编辑框_代理")->setText(QStringLiteral("socks5://u:p@127.0.0.1:1080"));
        QTest::mouseClick(Find<QPushButton>(dialog, "按钮_确认修改"), Qt::LeftButton);
        // Exactly one box, the success message, and nothing else.
        QVERIFY2(m_shown.size() == 1 && m_shown.front() == Q("修改成功"), qPrintable(m_shown.join(QLatin1Char('|'))));
        const SourceExtras stored = m_store.ReadExtras(ids.front());
        QCOMPARE(stored.parallel, 3);
        QCOMPARE(QString::fromStdString(stored.proxy), QStringLiteral("socks5://u:p@127.0.0.1:1080"));
        QVERIFY(dialog.saved().has_value());
        // saved() gives the source as written, including the extras the store now holds.
        QCOMPARE(dialog.saved()->source.extras, stored);
    }

  private:
    std::unique_ptr<TempFolder> m_folder;
    SourceStore m_store;
    QStringList m_shown;
};

QTEST_MAIN(SourceExtrasTabTest)
#include "tst_source_extras_tab.moc"
