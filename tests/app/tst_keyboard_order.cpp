// Tab walks the main window in its reading order, from the keyword on:
// the rest of the search row, each choice group at its checked button,
// 调试, the tabs, then the page they show, and round to the start of the
// search row.

#include "app/gui/MainWindow.h"
#include "novel/gui/WorkPage.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/TabControl.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

namespace {

// The object names Tab reaches, from the focused widget until it comes back.
QStringList TabWalk(QWidget *window)
{
    QStringList names;
    const QWidget *start = QApplication::focusWidget();
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QWidget *now = QApplication::focusWidget();
        if (now == nullptr || now == start || !window->isAncestorOf(now))
            break;
        names << now->objectName();
    }
    return names;
}

} // namespace

class TestKeyboardOrder : public QObject {
    Q_OBJECT

private slots:
    void tabFollowsReadingOrder_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("fetchMode"); // the 取码 button checked before
        QTest::addColumn<QStringList>("expected");
        // A group of radio buttons is one stop, at its checked button.
        auto top = [](const QString &fetchMode) {
            return QStringList{QStringLiteral("按钮1"),          QStringLiteral("单选框_UTF8"), fetchMode,
                               QStringLiteral("单选框_编码GBK"), QStringLiteral("按钮2"),       QStringLiteral("qt_tabwidget_tabbar")};
        };
        const QString mode2 = QStringLiteral("单选框_模式2");
        const QString mode3 = QStringLiteral("单选框_模式3");
        const QStringList back = {QStringLiteral("按钮_搜索"), QStringLiteral("选择框_全部书源")};
        QTest::newRow("results") << 0 << mode2 << top(mode2) + QStringList{QStringLiteral("超级列表框_搜列表")} + back;
        QTest::newRow("results, 模3 chosen") << 0 << mode3
                                             << top(mode3) + QStringList{QStringLiteral("超级列表框_搜列表")} + back;
        // 全选 waits for a work to be chosen; 停止 for a download.
        QTest::newRow("work") << 1 << mode2
                              << top(mode2)
                                     + QStringList{QStringLiteral("超级列表框_章节列表"), QStringLiteral("按钮_下载1"),
                                                   QStringLiteral("按钮_下载"), QStringLiteral("按钮_导出"),
                                                   QStringLiteral("按钮_下载设置")}
                                     + back;
        QTest::newRow("instructions") << 2 << mode2 << top(mode2) + QStringList{QStringLiteral("编辑框1")} + back;
    }

    void tabFollowsReadingOrder()
    {
        QFETCH(int, page);
        QFETCH(QString, fetchMode);
        QFETCH(QStringList, expected);
        TempFolder folder;
        PlatformHooks hooks;
        MainWindow window(folder.path(), hooks);
        window.findChild<QRadioButton *>(fetchMode)->setChecked(true);
        window.tabs()->SetPageEnabled(WorkPage::kIndex, true);
        window.tabs()->SetCurrentPage(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        window.findChild<QLineEdit *>(QStringLiteral("编辑框_搜索框"))->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        QCOMPARE(TabWalk(&window), expected);
    }
};

QTEST_MAIN(TestKeyboardOrder)

#include "tst_keyboard_order.moc"
