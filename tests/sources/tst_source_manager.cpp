/*
 * Qt Test cases for the source manager window and its add and modify dialogs. They cover the list
 * layout, delete, modify and add with their checks and messages, choosing a source, ticks, import
 * and export through SourceFileActions, first-run setup notes and remembered geometry. A Setup
 * builds a temporary store with the given rows and a SourceManagerWindow over it; the window's
 * callback records the chosen source and renames a label, as the main window would. Boxes answers
 * message boxes in place of the user, and WhenOpen drives modal dialogs from a polling timer.
 * Locker, ImmutableFile or a moved file make the store unwritable so failures can be tested.
 */
#include "app/ActiveSourceConfig.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"
#include "sources/SourceDate.h"
#include "sources/SourceStore.h"
#include "sources/SourceStoreSetup.h"
#include "sources/gui/AddSourceDialog.h"
#include "sources/gui/ExpressionEdit.h"
#include "sources/gui/ModifySourceDialog.h"
#include "sources/gui/SourceFileActions.h"
#include "sources/gui/SourceManagerWindow.h"
#include "sources/gui/StoreSetupNotes.h"
#include "support/ImmutableFile.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QClipboard>
#include <QFontDatabase>
#include <QScreen>
#include <QStyle>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <sqlite3.h>

#include <deque>
#include <fstream>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

std::string G(const char *utf8)
{
    return Utf8ToGbk(utf8);
}

QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Answers the program's message boxes: records each one and gives the next
// queued answer (OK when none is queued).
struct Boxes {
    // Every request, in the order the boxes were shown.
    std::vector<MessageBox::Request> shown;
    std::deque<QMessageBox::StandardButton> answers;

    Boxes()
    {
        // The responder is set in the constructor and cleared in the destructor, so the most
        // recently built Boxes receives the requests.
        MessageBox::SetResponder([this](const MessageBox::Request &request) {
            shown.push_back(request);
            // With no answer queued, every box is taken as answered OK.
            if (answers.empty())
                return QMessageBox::Ok;
            const QMessageBox::StandardButton answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~Boxes() { MessageBox::SetResponder({}); }

    QStringList Texts() const
    {
        QStringList texts;
        for (const MessageBox::Request &request : shown)
            texts << request.text + QLatin1Char('|') + request.title;
        return texts;
    }
};

// Runs `act` on the modal dialog of type D as soon as it is open. `act`
// must close it; should it not, the dialog is rejected after a few seconds
// so that a failing test ends instead of hanging.
template <typename D>
void WhenOpen(std::function<void(D &)> act)
{
    // The test's call blocks in the dialog's exec, so a timer running inside that dialog's event
    // loop does the work. It checks every 5 ms and is deleted once it has found the dialog.
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // The cast fails for other modal widgets, such as a message box, so polling continues
        // until a dialog of type D is open.
        auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // The timer stops before `act` runs, so nested event loops opened by `act` cannot trigger
        // it a second time.
        poll->stop();
        poll->deleteLater();
        act(*dialog);
        if (dialog->isVisible())
            QTimer::singleShot(3000, dialog, [dialog] { dialog->reject(); });
    });
    poll->start();
}

// One box of a source dialog, whether a single-line box or an expression
// editor; used as Box(d, name)->setText(...).
struct TextBox {
    // Either a QLineEdit or an ExpressionEdit; any other type is treated as an ExpressionEdit by
    // the static casts below.
    QWidget *widget;

    QString text() const
    {
        if (auto *line = qobject_cast<QLineEdit *>(widget))
            return line->text();
        return static_cast<ExpressionEdit *>(widget)->text();
    }
    void setText(const QString &text) const
    {
        if (auto *line = qobject_cast<QLineEdit *>(widget))
            line->setText(text);
        else
            static_cast<ExpressionEdit *>(widget)->setText(text);
    }
    void clear() const { setText(QString()); }
    bool hasFocus() const { return widget->hasFocus(); }
    // Returning this lets Box(d, name)->setText(...) read like a call through a pointer.
    const TextBox *operator->() const { return this; }
};

TextBox Box(QWidget &dialog, const char *name)
{
    QWidget *widget = dialog.findChild<QWidget *>(Q(name));
    if (widget == nullptr)
        qFatal("no box %s", name);
    return {widget};
}

void Click(QWidget &dialog, const char *button)
{
    QPushButton *found = dialog.findChild<QPushButton *>(Q(button));
    // On failure, QVERIFY returns only from this helper, and the calling test goes on.
    QVERIFY(found != nullptr);
    found->click();
}

// Another program holding the store locked.
class Locker {
public:
    explicit Locker(const fs::path &file)
    {
        // A second SQLite connection holds an exclusive lock, so the store's writes fail until
        // Release. Setup's busy timeout of 50 ms keeps each wait short.
        sqlite3_open(file.c_str(), &m_db);
        sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    ~Locker() { Release(); }
    void Release()
    {
        // Release can be called twice; the destructor does nothing after an explicit Release.
        if (m_db != nullptr) {
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
        }
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
};

// A source that passes the check made on saving (optional fields left "0").
ActiveSource Row(const std::string &name, const std::string &searchList = "(a)(b)")
{
    // Fields in order: name, search address, search list, work data, work picture, table of
    // contents, chapter link, chapter content. The list and chapter-link expressions have the two
    // groups each needs.
    return {name, "http://s.example/s?q=", searchList, "0", "0", "(t)", "(c)(d)", "(e)"};
}

// Types what a new source needs to be saved into an add dialog's empty boxes.
void FillRequired(QWidget &d)
{
    // The name is not set here; each test types its own.
    Box(d, "编辑框_搜索地址")->setText(Q("http://s.example/s?q="));
    Box(d, "编辑框_搜索列表")->setText(Q("<a href=\"(.*?)\">(.*?)</a>"));
    Box(d, "编辑框_作品目录")->setText(Q("<a id=\"toc\" href=\"(.*?)\">"));
    Box(d, "编辑框_章节链接")->setText(Q("<dd><a href=\"(.*?)\">(.*?)</a>"));
    Box(d, "编辑框_作品内容")->setText(Q("<div id=\"content\">([\\s\\S]*?)</div>"));
}

} // namespace

class TestSourceManager : public QObject {
    Q_OBJECT

private:
    // A program folder with a store holding `rows`, and the window over it.
    struct Setup {
        TempFolder folder;
        // Initialised from `folder`, which is declared above it, so the member order matters.
        fs::path file = folder.path() / SourceStore::kFileName;
        SourceStore store;
        ActiveSource active; // as the window that opened the manager holds it
        QLabel label;
        std::unique_ptr<SourceManagerWindow> window;
        // Declared last, so it is destroyed first and the responder is cleared before the window
        // and the store go.
        Boxes boxes;

        explicit Setup(const std::vector<ActiveSource> &rows)
        {
            store.Create(file);
            // A short busy timeout makes writes against a Locker fail quickly instead of waiting.
            store.SetBusyTimeout(50);
            for (const ActiveSource &row : rows)
                store.Insert(row, G("2026年1月2日"));
            label.setText(Q("旧源"));
            // The label's text tells the window which source is active, and the callback updates
            // both `active` and the label when a source is chosen.
            window = std::make_unique<SourceManagerWindow>(folder.path(), store, label.text(),
                                                           [this](const ActiveSource &source) {
                                                               active = source;
                                                               label.setText(FromGbk(source.name));
                                                           });
            window->show();
            // The window is activated so that focus checks see real focus.
            window->activateWindow();
        }

        QTreeWidget &list() const { return *window->list(); }
        QString Cell(int row, int column) const { return list().topLevelItem(row)->text(column); }
        void Select(int row) const { list().setCurrentItem(list().topLevelItem(row)); }
        std::vector<std::string> StoredNames() const
        {
            std::vector<std::string> names;
            for (const SourceRecord &record : store.ListAll())
                names.push_back(record.source.name);
            return names;
        }
    };

private slots:
    void LayoutAndColumns()
    {
        Setup s({Row("a", G("href=Torva替换(.*?)Torva替换"))});
        SourceManagerWindow &w = *s.window;
        QCOMPARE(w.windowTitle(), Q("小说源添加"));
        // The first opening has the layout's size, narrowed to a narrower
        // screen; the window can be resized.
        const QRect screen = w.screen()->availableGeometry();
        // The layout's 939×250, with the width capped at the screen's available width minus 16.
        QCOMPARE(w.size(), QSize(std::min(939, screen.width() - 16), 250));
        QVERIFY(screen.contains(w.geometry()));
        // Different minimum and maximum sizes mean the window can be resized.
        QVERIFY(w.minimumSize() != w.maximumSize());
        QCOMPARE(s.list().objectName(), Q("超级列表框_自定义新闻源"));
        const struct {
            const char *name;
            const char *text;
        } buttons[] = {{"按钮_添加", "添加"}, {"按钮_修改", "修改"}, {"按钮_删除", "删除"}};
        for (const auto &b : buttons) {
            QPushButton *button = w.findChild<QPushButton *>(Q(b.name));
            QVERIFY(button != nullptr);
            QCOMPARE(button->text(), Q(b.text));
        }
        QCOMPARE(w.findChild<QLabel *>(Q("透明标签1"))->text(), Q("※注:双击选中"));

        const QStringList titles = {Q("I  D"),     Q("名    称"), Q("搜索地址"), Q("搜索列表"), Q("作品数据"),
                                    Q("作品图片"), Q("作品目录"), Q("章节链接"), Q("作品内容"), Q("日    期")};
        QCOMPARE(s.list().columnCount(), 10);
        for (int c = 0; c < 10; ++c) {
            QCOMPARE(s.list().headerItem()->text(c), titles[c]);
            QVERIFY(!s.list().isColumnHidden(c));
            if (c > 0)
                QCOMPARE(s.list().columnWidth(c), c == 1 ? 85 : 100);
        }
        // Column 0 holds the ID beside the row's check box, and shows both.
        QVERIFY(s.list().columnWidth(0) > w.style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                               s.list().fontMetrics().horizontalAdvance(Q("99")));
        QVERIFY(s.list().topLevelItem(0)->flags() & Qt::ItemIsUserCheckable);
        // Cells hold the stored texts: the quote token, "0", the ID.
        QCOMPARE(s.Cell(0, 0), Q("1"));
        // The cell shows the stored, escaped expression as it stands.
        QCOMPARE(s.Cell(0, 3), Q("href=Torva替换(.*?)Torva替换"));
        QCOMPARE(s.Cell(0, 4), Q("0"));
        QCOMPARE(s.Cell(0, 9), Q("2026年1月2日"));

        QStringList items;
        for (QAction *action : w.popupMenu()->actions())
            items << (action->isSeparator() ? Q("-") : action->text());
        // A separator comes first, then modify at index 1 and delete at index 2; a later test
        // triggers these actions by index.
        QCOMPARE(items, (QStringList{Q("-"), Q("修改信息源"), Q("删除")}));
        QCOMPARE(w.popupMenu()->title(), Q("右键菜单"));
    }

    void DeleteMovesTheCurrentRow_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("currentName");
        // Expected current row after deleting: the last row moves back to r1; the middle keeps
        // index 1, now holding r2; the first keeps index 0, now r1; the only row leaves none (-1).
        QTest::newRow("last") << 3 << 2 << 1 << Q("r1");
        QTest::newRow("middle") << 3 << 1 << 1 << Q("r2");
        QTest::newRow("first") << 3 << 0 << 0 << Q("r1");
        QTest::newRow("only") << 1 << 0 << -1 << QString();
    }

    void DeleteMovesTheCurrentRow()
    {
        QFETCH(int, rows);
        QFETCH(int, selected);
        QFETCH(int, current);
        QFETCH(QString, currentName);
        std::vector<ActiveSource> seed;
        for (int i = 0; i < rows; ++i)
            seed.push_back(Row("r" + std::to_string(i)));
        Setup s(seed);
        s.Select(selected);
        s.window->Delete();

        // A confirmation first, then the success message.
        QCOMPARE(s.boxes.Texts(), (QStringList{Q("您真的要删除选中的数据吗？|删除提示"), Q("删除成功|信息：")}));
        QCOMPARE(s.boxes.shown[0].icon, MessageBox::Icon::Exclamation);
        QCOMPARE(s.boxes.shown[0].buttons, MessageBox::Buttons::OkCancel);
        QCOMPARE(s.boxes.shown[1].icon, MessageBox::Icon::Information);
        QCOMPARE(s.list().topLevelItemCount(), rows - 1);
        QCOMPARE(s.window->CurrentRow(), current);
        if (current >= 0)
            QCOMPARE(s.Cell(current, 1), currentName);
        QCOMPARE(static_cast<int>(s.StoredNames().size()), rows - 1);
        // After a delete the focus returns to the list.
        QCOMPARE(s.window->focusWidget(), &s.list());
    }

    void CancelledDeleteChangesNothingButTheFocus()
    {
        Setup s({Row("a"), Row("b")});
        s.Select(1);
        s.window->findChild<QPushButton *>(Q("按钮_添加"))->setFocus();
        // The queued Cancel answers the confirmation.
        s.boxes.answers.push_back(QMessageBox::Cancel);
        s.window->Delete();
        // Only the confirmation is shown, with no result message.
        QCOMPARE(s.boxes.shown.size(), size_t{1});
        QCOMPARE(s.list().topLevelItemCount(), 2);
        QCOMPARE(s.window->CurrentRow(), 1);
        QCOMPARE(s.StoredNames().size(), size_t{2});
        // The focus moves to the list even though nothing was deleted.
        QCOMPARE(s.window->focusWidget(), &s.list());
    }

    void WithoutACurrentRowOnlyHintsAreShown()
    {
        Setup s({Row("a")});
        QPushButton *add = s.window->findChild<QPushButton *>(Q("按钮_添加"));
        add->setFocus();
        const QString deleteHint = Q("您还没有选择要删除的数据呢！|友情提示");
        const QString modifyHint = Q("您还没有选择要修改的数据呢！|友情提示");
        // Both ways to each command: its button and its popup menu item.
        const struct {
            std::function<void()> trigger;
            QString hint;
        } entries[] = {
            {[&] { Click(*s.window, "按钮_删除"); }, deleteHint},
            {[&] { s.window->popupMenu()->actions().at(2)->trigger(); }, deleteHint},
            {[&] { Click(*s.window, "按钮_修改"); }, modifyHint},
            {[&] { s.window->popupMenu()->actions().at(1)->trigger(); }, modifyHint},
        };
        for (const auto &entry : entries) {
            s.boxes.shown.clear();
            entry.trigger();
            QCOMPARE(s.boxes.Texts(), QStringList{entry.hint});
            QCOMPARE(s.boxes.shown[0].icon, MessageBox::Icon::Information);
            // A hint leaves the focus where it was, on the add button.
            QCOMPARE(s.window->focusWidget(), add);
        }
        QCOMPARE(s.list().topLevelItemCount(), 1);
        // No source has been chosen.
        QVERIFY(s.active.name.empty());
    }

    void FailedDeleteOfALockedStoreKeepsTheRow()
    {
        Setup s({Row("a"), Row("b")});
        s.Select(1);
        // The lock is held while Delete runs, so the store write fails.
        Locker locker(s.file);
        s.window->Delete();
        QCOMPARE(s.boxes.Texts().last(), Q("删除失败|信息："));
        QCOMPARE(s.list().topLevelItemCount(), 2);
        QCOMPARE(s.window->CurrentRow(), 1);
        locker.Release();
        // Once the lock is released, both rows are still stored.
        QCOMPARE(s.StoredNames().size(), size_t{2});
    }

    void AnUnwritableStoreFailsEveryChange_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::newRow("locked") << Q("locked");
        QTest::newRow("read-only") << Q("read-only");
        QTest::newRow("missing") << Q("missing");
    }

    void AnUnwritableStoreFailsEveryChange()
    {
        QFETCH(QString, condition);
        Setup s({Row("a")});
        // In the "missing" case the store file is moved away while the connection stays open.
        const fs::path movedAway = s.file.string() + ".moved";
        std::unique_ptr<Locker> locker;
        std::unique_ptr<ImmutableFile> readOnly;
        if (condition == Q("locked")) {
            locker = std::make_unique<Locker>(s.file);
        } else if (condition == Q("read-only")) {
            // The store is closed before the file is made immutable and opened again; where the
            // filesystem cannot do this, the case is skipped.
            s.store.Close();
            readOnly = std::make_unique<ImmutableFile>(s.file);
            if (!readOnly->ok())
                QSKIP("cannot make a file immutable here");
            QVERIFY(s.store.Open(s.file));
        } else {
            fs::rename(s.file, movedAway);
        }

        s.Select(0);
        // WhenOpen is set up before Add because Add blocks in the dialog until it closes.
        WhenOpen<AddSourceDialog>([&](AddSourceDialog &d) {
            Box(d, "编辑框_添加名称")->setText(Q("b"));
            FillRequired(d);
            Click(d, "按钮_添加确认");
            // A failed save leaves the dialog open, so it is cancelled.
            Click(d, "按钮_取消添加");
        });
        s.window->Add();
        WhenOpen<ModifySourceDialog>([&](ModifySourceDialog &d) {
            Box(d, "编辑框_添加名称")->setText(Q("b"));
            Click(d, "按钮_确认修改");
            Click(d, "按钮_取消添加");
        });
        s.window->Modify();
        s.window->Delete();

        QCOMPARE(s.boxes.Texts(), (QStringList{Q("添加失败|失败"), Q("修改失败|失败"),
                                               Q("您真的要删除选中的数据吗？|删除提示"), Q("删除失败|信息：")}));
        // Boxes 0, 1 and 3 are result messages with the information icon; box 2 is the
        // confirmation.
        for (int i : {0, 1, 3})
            QCOMPARE(s.boxes.shown[static_cast<size_t>(i)].icon, MessageBox::Icon::Information);
        QCOMPARE(s.list().topLevelItemCount(), 1);
        QCOMPARE(s.Cell(0, 1), Q("a"));
        QCOMPARE(s.window->CurrentRow(), 0);

        // The store is made writable again before it is read.
        locker.reset();
        readOnly.reset();
        if (fs::exists(movedAway))
            fs::rename(movedAway, s.file);
        QCOMPARE(s.StoredNames(), std::vector<std::string>{"a"});
    }

    void ModifyShowsTheRowAndLeavesTheActiveSourceWhenCancelled()
    {
        // The second row's name holds an apostrophe, and its search list is stored with the token
        // in place of an apostrophe.
        Setup s({Row("a"), Row(G("站'乙"), G("x=Torva替换"))});
        s.Select(1);
        QStringList shownInBoxes;
        WhenOpen<ModifySourceDialog>([&](ModifySourceDialog &d) {
            shownInBoxes << d.windowTitle() << Box(d, "编辑框_添加名称")->text() << Box(d, "编辑框_搜索列表")->text()
                         << Box(d, "编辑框_作品情况")->text();
            Click(d, "按钮_取消添加");
        });
        s.window->Modify();
        // The name shows its apostrophe, the expression shows the stored token, and the empty work
        // data shows "0".
        QCOMPARE(shownInBoxes, (QStringList{Q("修改信息源"), Q("站'乙"), Q("x=Torva替换"), Q("0")}));
        // Cancel leaves the chosen source untouched.
        QCOMPARE(s.active, ActiveSource{});
        QCOMPARE(s.Cell(1, 3), Q("x=Torva替换"));
        QCOMPARE(s.label.text(), Q("旧源"));
        // No configuration file is written.
        QVERIFY(!fs::exists(ConfigFilePath(s.folder.path())));
        QVERIFY(s.boxes.shown.empty());
        QCOMPARE(s.window->CurrentRow(), 1);
        QCOMPARE(s.window->focusWidget(), &s.list());
    }

    // Saving the active source makes the edit the source that searches use,
    // and the label, the configuration file and the mark follow it; saving
    // another source changes none of them.
    void ModifyOfTheActiveSourceIsFollowedEverywhere_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("activeAfter"); // the label, the file, the marked row
        QTest::newRow("the active source") << 0 << Q("新源");
        QTest::newRow("another source") << 1 << Q("旧源");
    }

    void ModifyOfTheActiveSourceIsFollowedEverywhere()
    {
        QFETCH(int, row);
        QFETCH(QString, activeAfter);
        Setup s({Row(G("旧源")), Row("b")});
        s.Select(row);
        WhenOpen<ModifySourceDialog>([&](ModifySourceDialog &d) {
            // Row 0 is named like the label, so it is the active source.
            Box(d, "编辑框_添加名称")->setText(row == 0 ? Q("新源") : Q("b2"));
            Box(d, "编辑框_搜索列表")->setText(Q("it's(.*)(.*)"));
            Click(d, "按钮_确认修改");
        });
        s.window->Modify();
        QCOMPARE(s.boxes.Texts(), QStringList{Q("修改成功|成功")});
        QCOMPARE(s.label.text(), activeAfter);
        if (row == 0) {
            QCOMPARE(s.active.name, G("新源"));
            QCOMPARE(s.active.searchList, std::string("it's(.*)(.*)")); // apostrophes, as searches take them
            QCOMPARE(LoadActiveSource(s.folder.path()).name, G("新源"));
        } else {
            QCOMPARE(s.active, ActiveSource{});
            QVERIFY(!fs::exists(ConfigFilePath(s.folder.path())));
        }
        for (int r = 0; r < 2; ++r)
            QCOMPARE(s.list().topLevelItem(r)->font(1).bold(), s.Cell(r, 1) == activeAfter);
    }

    void ModifySavesEscapedTextsAndShowsThemInTheRow()
    {
        Setup s({Row("a", G("x=Torva替换(a)(b)"))});
        s.Select(0);
        WhenOpen<ModifySourceDialog>([&](ModifySourceDialog &d) {
            // The apostrophe typed is saved as the token.
            Box(d, "编辑框_作品情况")->setText(Q("it's(.*)"));
            // A cleared picture is stored as "0".
            Box(d, "编辑框_作品图片")->clear();
            Click(d, "按钮_确认修改");
        });
        s.window->Modify();
        QCOMPARE(s.boxes.Texts(), QStringList{Q("修改成功|成功")});
        QCOMPARE(s.boxes.shown[0].icon, MessageBox::Icon::Information);
        QCOMPARE(s.Cell(0, 3), Q("x=Torva替换(a)(b)"));
        QCOMPARE(s.Cell(0, 4), Q("itTorva替换s(.*)"));
        QCOMPARE(s.Cell(0, 5), QString()); // "0" appears only after a reload
        // The row's date becomes today's date.
        QCOMPARE(s.Cell(0, 9), FromGbk(TodaySourceDate()));
        const SourceRecord stored = s.store.ListAll()[0];
        QCOMPARE(stored.source.workPicture, std::string("0"));
        QCOMPARE(stored.source.searchList, G("x=Torva替换(a)(b)"));
        QCOMPARE(stored.source.workData, G("itTorva替换s(.*)"));
        QCOMPARE(stored.date, TodaySourceDate());
    }

    void FailedModifyThenRetryDoesNotEscapeTwice()
    {
        Setup s({Row("a")});
        s.Select(0);
        auto locker = std::make_unique<Locker>(s.file);
        QString afterFailure;
        WhenOpen<ModifySourceDialog>([&](ModifySourceDialog &d) {
            // The first click fails against the lock but leaves the box escaped. The second click
            // must not escape the token again.
            Box(d, "编辑框_搜索列表")->setText(Q("a'(b)(c)"));
            Click(d, "按钮_确认修改");
            afterFailure = Box(d, "编辑框_搜索列表")->text();
            locker.reset();
            Click(d, "按钮_确认修改");
        });
        s.window->Modify();
        QCOMPARE(s.boxes.Texts(), (QStringList{Q("修改失败|失败"), Q("修改成功|成功")}));
        // After the failed save the box already shows the escaped text.
        QCOMPARE(afterFailure, Q("aTorva替换(b)(c)"));
        QCOMPARE(s.store.ListAll()[0].source.searchList, G("aTorva替换(b)(c)"));
        QCOMPARE(s.Cell(0, 3), Q("aTorva替换(b)(c)"));
    }

    void CancelAfterAFailedModifyLeavesTheRow()
    {
        Setup s({Row("a")});
        s.Select(0);
        Locker locker(s.file);
        WhenOpen<ModifySourceDialog>([&](ModifySourceDialog &d) {
            Box(d, "编辑框_添加名称")->setText(Q("b"));
            Click(d, "按钮_确认修改");
            Click(d, "按钮_取消添加");
        });
        s.window->Modify();
        locker.Release();
        // Cancel after a failed save keeps the old row in the list and in the store.
        QCOMPARE(s.Cell(0, 1), Q("a"));
        QCOMPARE(s.StoredNames(), std::vector<std::string>{"a"});
    }

    void AddToAnEmptyListMakesTheNewRowCurrent()
    {
        Setup s({});
        bool focusOnName = false;
        QString title;
        WhenOpen<AddSourceDialog>([&](AddSourceDialog &d) {
            title = d.windowTitle();
            // QTRY waits until the dialog has given the name box focus.
            QTRY_VERIFY(Box(d, "编辑框_添加名称")->hasFocus());
            focusOnName = true;
            Box(d, "编辑框_添加名称")->setText(Q("O'Neil站"));
            FillRequired(d);
            Box(d, "编辑框_搜索列表")->setText(Q("href='(.*?)'>(.*?)<"));
            // Blanks in work data count as an expression with no group, which brings up a warning;
            // the default OK answer saves anyway.
            Box(d, "编辑框_作品情况")->setText(Q("  "));
            Click(d, "按钮_添加确认");
        });
        s.window->Add();
        QVERIFY(focusOnName);
        QCOMPARE(title, Q("添加信息源"));
        // The blank work-data expression has no group: saved once the user agrees.
        QCOMPARE(s.boxes.Texts(), (QStringList{Q("作品数据：表达式有 0 个分组，此项要用 1 个\n\n仍然保存吗？|提醒"),
                                               Q("添加成功|成功")}));
        QCOMPARE(s.boxes.shown[1].icon, MessageBox::Icon::Information);
        // After a successful add, the result holds the GBK text 添加.
        QCOMPARE(s.window->addDialogResult(), G("添加"));
        QCOMPARE(s.list().topLevelItemCount(), 1);
        QCOMPARE(s.window->CurrentRow(), 0);
        QCOMPARE(s.Cell(0, 1), Q("O'Neil站"));
        QCOMPARE(s.Cell(0, 3), Q("href=Torva替换(.*?)Torva替换>(.*?)<"));
        QCOMPARE(s.Cell(0, 5), Q("0"));
        // Blanks are kept as typed, while the empty picture becomes "0".
        QCOMPARE(s.Cell(0, 4), Q("  "));
        QCOMPARE(s.Cell(0, 9), FromGbk(TodaySourceDate()));
        QCOMPARE(s.window->focusWidget(), &s.list());
    }

    // A source that cannot work is refused with the reason, the dialog stays
    // open on the first wrong box; a warning the user declines saves nothing.
    void ASourceThatCannotWorkIsRefused_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");
        // With every box empty, each required field is listed in form order.
        const QString all = Q("书源未保存：\n搜索地址：必须填写\n搜索列表：必须填写\n作品目录：必须填写\n"
                              "章节链接：必须填写\n作品内容：必须填写|无法保存");
        QTest::newRow("every box empty") << QString() << QString() << all << Q("编辑框_搜索地址");
        QTest::newRow("no http address") << Q("编辑框_搜索地址") << Q("www.site.com/s?q=")
                                         << Q("书源未保存：\n搜索地址：不是 http 或 https 地址|无法保存")
                                         << Q("编辑框_搜索地址");
        QTest::newRow("broken expression")
            << Q("编辑框_章节链接") << Q("<dd><a href=\"(.*?\">")
            << Q("书源未保存：\n章节链接：表达式无效（第 19 个字符）：missing closing parenthesis|无法保存")
            << Q("编辑框_章节链接");
        QTest::newRow("one group where two are used, declined")
            << Q("编辑框_搜索列表") << Q("<a href=\"(.*?)\">")
            << Q("搜索列表：表达式有 1 个分组，此项要用 2 个\n\n仍然保存吗？|提醒") << QString();
        QTest::newRow("a name another source has, declined")
            << Q("编辑框_添加名称") << Q("a") << Q("已有同名的书源：a\n\n仍然保存吗？|提醒") << QString();
    }

    void ASourceThatCannotWorkIsRefused()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        Setup s({Row("a")});
        // The queued Cancel answers a warning; a refusal only shows its box.
        s.boxes.answers = {QMessageBox::Cancel};
        bool stayedOpen = false;
        QString focus;
        WhenOpen<AddSourceDialog>([&](AddSourceDialog &d) {
            Box(d, "编辑框_添加名称")->setText(Q("b"));
            if (!box.isEmpty()) {
                FillRequired(d);
                Box(d, box.toUtf8().constData())->setText(text);
            }
            Click(d, "按钮_添加确认");
            stayedOpen = d.isVisible();
            if (QWidget *widget = d.focusWidget())
                focus = widget->objectName();
            Click(d, "按钮_取消添加");
        });
        s.window->Add();
        QVERIFY(stayedOpen);
        QCOMPARE(s.boxes.Texts(), QStringList{message});
        // Refusals and warnings both use the exclamation icon.
        QCOMPARE(s.boxes.shown[0].icon, MessageBox::Icon::Exclamation);
        // Focus is checked only for refusals; a declined warning leaves it unchecked.
        if (!focused.isEmpty())
            QCOMPARE(focus, focused);
        QCOMPARE(s.StoredNames(), std::vector<std::string>{"a"});
    }

    void AddToAReadOnlyStoreFailsAndKeepsTheDialogOpen()
    {
        Setup s({Row("a")});
        s.store.Close();
        ImmutableFile readOnly(s.file);
        if (!readOnly.ok())
            QSKIP("cannot make a file immutable here");
        QVERIFY(s.store.Open(s.file));
        bool stayedOpen = false;
        QString escaped;
        WhenOpen<AddSourceDialog>([&](AddSourceDialog &d) {
            Box(d, "编辑框_添加名称")->setText(Q("b"));
            FillRequired(d);
            // The apostrophe in "(')" is escaped in the box by the save attempt even though the
            // save failed.
            Box(d, "编辑框_作品内容")->setText(Q("(')"));
            Click(d, "按钮_添加确认");
            stayedOpen = d.isVisible();
            escaped = Box(d, "编辑框_作品内容")->text();
            Click(d, "按钮_取消添加");
        });
        s.window->Add();
        QVERIFY(stayedOpen);
        QCOMPARE(escaped, Q("(Torva替换)"));
        QCOMPARE(s.boxes.Texts(), QStringList{Q("添加失败|失败")});
        // An empty result means nothing was added.
        QVERIFY(s.window->addDialogResult().empty());
        QCOMPARE(s.list().topLevelItemCount(), 1);
        QCOMPARE(s.StoredNames(), std::vector<std::string>{"a"});
    }

    void ChooseWritesApostrophesAndCloses()
    {
        // The token appears in lower and upper case in both the name and the expression.
        Setup s({Row("a"), Row(G("站'torva替换乙"), G("TORVA替换x=torva替换y"))});
        QTreeWidgetItem *item = s.list().topLevelItem(1);
        const QPoint centre = s.list().visualItemRect(item).center();
        // The click makes the row current, and the double click chooses it and accepts the window.
        QTest::mouseClick(s.list().viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(s.list().viewport(), Qt::LeftButton, {}, centre);

        QCOMPARE(s.window->result(), int(QDialog::Accepted));
        // The name keeps the token; the expressions get apostrophes.
        QCOMPARE(s.label.text(), Q("站'torva替换乙"));
        QCOMPARE(s.active.name, G("站'torva替换乙"));
        // Both case forms of the token become apostrophes in expressions.
        QCOMPARE(s.active.searchList, std::string("'x='y"));
        const ActiveSource saved = LoadActiveSource(s.folder.path());
        QCOMPARE(saved, s.active);
        // A "0" expression is passed on as it stands.
        QCOMPARE(saved.workData, std::string("0"));
        // The list keeps the stored text.
        QCOMPARE(s.Cell(1, 3), Q("TORVA替换x=torva替换y"));
    }

    void FirstRunMakesTheExampleActiveAndReportsAnUnreadableAccessFile()
    {
        TempFolder folder;
        // A text file with the Access file's name, which cannot be read as a database.
        std::ofstream(folder.path() / "voldTorva.mdb") << "not access";
        Boxes boxes;
        ActiveSource active;
        QLabel label;
        int listed = -1;
        WhenOpen<SourceManagerWindow>([&](SourceManagerWindow &w) {
            listed = w.list()->topLevelItemCount();
            w.reject();
        });
        // Run opens the store in the folder and shows the window modally; WhenOpen closes it.
        SourceManagerWindow::Run(folder.path(), label.text(), [&](const ActiveSource &source) {
            active = source;
            label.setText(FromGbk(source.name));
        });
        QCOMPARE(listed, 1);
        // The example is made active on first run even though the window was rejected.
        QCOMPARE(label.text(), Q("演示书站"));
        QCOMPARE(active.name, G("演示书站"));
        QCOMPARE(LoadActiveSource(folder.path()), active);
        // The setup note is shown once, with the information icon.
        QCOMPARE(boxes.Texts(),
                 QStringList{Q("voldTorva.mdb 不是可读取的 Access 数据库，未从中导入信息源；该文件保持原样。|信息：")});
        QCOMPARE(boxes.shown[0].icon, MessageBox::Icon::Information);
    }

    void SetupNotesAreShownInChinese()
    {
        OpenedStore opened;
        opened.imported = 3;
        const struct {
            SetupNoteKind kind;
            QString shown;
            bool diskFull = false;
        } cases[] = {
            {SetupNoteKind::Imported, Q("已从 voldTorva.mdb 导入 3 个信息源。")},
            {SetupNoteKind::MdbUnreadable, Q("voldTorva.mdb 不是可读取的 Access 数据库，未从中导入信息源；该文件保持原样。")},
            {SetupNoteKind::StoreNotMade,
             Q("无法在程序文件夹中建立信息源数据库 voldTorva.db，书源列表为空，添加的书源也无法保存。请检查该文件夹是否可写。")},
            // No room is no matter of the folder's rights: the message says so.
            {SetupNoteKind::StoreNotMade,
             Q("磁盘空间不足，无法在程序文件夹中建立信息源数据库 voldTorva.db，书源列表为空，添加的书源也无法保存。"
               "请腾出磁盘空间后重新启动程序。"),
             true},
            {SetupNoteKind::StoreUnusable, Q("voldTorva.db 不是可用的信息源数据库（文件为空、已损坏或不是本程序的数据库），"
                                             "该文件保持原样，未做任何改动；书源列表因此为空。")},
        };
        for (const auto &c : cases) {
            // The English text is ignored; only the kind and the disk-full flag choose the Chinese
            // message.
            opened.notes = {{c.kind, "an English line", c.diskFull}};
            QCOMPARE(StoreSetupNoteTexts(opened), c.shown.isEmpty() ? QStringList() : QStringList{c.shown});
        }
    }

    void DialogLayouts()
    {
        SourceStore store;
        std::string addResult;
        AddSourceDialog add(store, addResult);
        // This record is built inline and the store is never created; the layouts are checked
        // without saving.
        ModifySourceDialog modify({"1", Row("n"), "d"}, store);
        const char *boxes[] = {"编辑框_添加名称", "编辑框_搜索地址", "编辑框_搜索列表", "编辑框_作品情况",
                               "编辑框_作品图片", "编辑框_作品目录", "编辑框_章节链接", "编辑框_作品内容"};
        const char *labels[] = {"标签1", "透明标签_搜索地址", "透明标签_搜索列表", "透明标签_作品情况",
                                "透明标签_作品图片", "透明标签_作品目录", "透明标签_章节链接", "透明标签_作品内容"};
        const char *captions[] = {"书源名称：", "搜索地址：", "搜索列表：", "作品数据：",
                                  "作品图片：", "作品目录：", "章节链接：", "作品内容："};
        const struct {
            QDialog *dialog;
            QSize size;
        } dialogs[] = {{&add, {528, 450}}, {&modify, {511, 432}}}; // room for the source's choices
        for (const auto &d : dialogs) {
            d.dialog->show();
            QCoreApplication::processEvents();
            int lastTop = -1;
            for (int i = 0; i < 8; ++i) {
                QWidget *box = Box(*d.dialog, boxes[i]).widget;
                QLabel *label = d.dialog->findChild<QLabel *>(Q(labels[i]));
                QVERIFY(label != nullptr);
                QCOMPARE(label->text(), Q(captions[i]));
                // The caption's buddy is its box.
                QCOMPARE(label->buddy(), box);
                // Top to bottom, each caption to the left of its box.
                QVERIFY(box->y() > lastTop);
                lastTop = box->y();
                QVERIFY(label->x() + label->width() <= box->x());
                // The name and the address are one line; the six expressions
                // get multi-line monospace editors.
                auto *editor = qobject_cast<ExpressionEdit *>(box);
                // The first two boxes are line edits and the six after them are ExpressionEdit.
                QCOMPARE(editor != nullptr, i >= 2);
                // The system's fixed-width font, whichever face the machine's
                // fonts resolve it to (a CJK face may not report a fixed pitch).
                if (editor != nullptr)
                    QCOMPARE(editor->font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));
            }
            // The layout's size, or more where the fonts make its rows taller.
            QCOMPARE(d.dialog->size(), d.size.expandedTo(d.dialog->minimumSize()));
            QVERIFY(d.dialog->minimumSize() != d.dialog->maximumSize());
            const QString hint = d.dialog->findChild<QLabel *>(Q("标签_提示"))->text();
            // The hint explains the #引号 placeholder.
            QVERIFY(hint.contains(Q("#引号")));
        }
        QCOMPARE(add.windowTitle(), Q("添加信息源"));
        QCOMPARE(modify.windowTitle(), Q("修改信息源"));
        const struct {
            QDialog *dialog;
            const char *name;
            const char *text;
        } buttons[] = {{&add, "按钮_添加确认", "确定"},
                       {&add, "按钮_取消添加", "取消"},
                       {&modify, "按钮_确认修改", "修改"},
                       {&modify, "按钮_取消添加", "取消"}};
        for (const auto &b : buttons) {
            QPushButton *button = b.dialog->findChild<QPushButton *>(Q(b.name));
            QVERIFY(button != nullptr);
            QCOMPARE(button->text(), Q(b.text));
        }
    }

    // An expression stays one line: Enter moves on instead of breaking it,
    // and pasted line breaks are dropped.
    void ExpressionEditorsKeepOneLine()
    {
        SourceStore store;
        std::string addResult;
        AddSourceDialog add(store, addResult);
        add.show();
        auto *editor = add.findChild<ExpressionEdit *>(Q("编辑框_搜索列表"));
        editor->setFocus();
        QTest::keyClicks(editor, Q("<a href=\"(.*?)\">"));
        // Return moves the focus on instead of adding a line, and the dialog stays open.
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(editor->text(), Q("<a href=\"(.*?)\">"));
        QVERIFY(!editor->hasFocus());
        QVERIFY(add.isVisible());

        // Pasted text holds both CRLF and LF breaks; every one must be dropped.
        QGuiApplication::clipboard()->setText(Q("(.*?)\r\n</a>\n"));
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        editor->paste();
        QCOMPARE(editor->text(), Q("<a href=\"(.*?)\">(.*?)</a>"));
    }

    // Enter on the focused confirm button saves, in both dialogs; Enter in a
    // box never does.
    void EnterOnTheConfirmButtonSaves()
    {
        Setup s({Row("a")});
        s.Select(0);
        QStringList savedBeforeButton;
        const auto enterThenConfirm = [&](QDialog &d, const char *button) {
            // The count of shown boxes is taken after Enter in the name box, so a save there would
            // show up before the button is pressed.
            QTest::keyClick(Box(d, "编辑框_添加名称").widget, Qt::Key_Return);
            savedBeforeButton << QString::number(s.boxes.shown.size());
            QPushButton *confirm = d.findChild<QPushButton *>(Q(button));
            confirm->setFocus();
            QTest::keyClick(confirm, Qt::Key_Return);
        };
        WhenOpen<AddSourceDialog>([&](AddSourceDialog &d) {
            Box(d, "编辑框_添加名称")->setText(Q("b"));
            FillRequired(d);
            enterThenConfirm(d, "按钮_添加确认");
        });
        s.window->Add();
        WhenOpen<ModifySourceDialog>([&](ModifySourceDialog &d) {
            Box(d, "编辑框_添加名称")->setText(Q("c"));
            enterThenConfirm(d, "按钮_确认修改");
        });
        s.window->Modify();
        // No box had been shown before the first confirm, and one before the second.
        QCOMPARE(savedBeforeButton, (QStringList{Q("0"), Q("1")}));
        QCOMPARE(s.boxes.Texts(), (QStringList{Q("添加成功|成功"), Q("修改成功|成功")}));
        // Add makes the new row "b" current, so Modify renames it to "c".
        QCOMPARE(s.StoredNames(), (std::vector<std::string>{"a", "c"}));
    }

    // The source the main window names is marked; every expression cell
    // shows its whole text as a tooltip.
    void ActiveSourceIsMarkedAndCellsHaveToolTips()
    {
        // 300 filler characters make the expression far wider than its cell.
        const std::string longExpression = "<div class=\"book\">" + std::string(300, 'x') + "(.*?)</div>";
        Setup s({Row("a"), Row(G("旧源"), longExpression), Row("b")});
        for (int row = 0; row < 3; ++row) {
            QTreeWidgetItem *item = s.list().topLevelItem(row);
            const bool active = row == 1;
            // Only the active row has a bold name and an icon.
            QCOMPARE(item->font(1).bold(), active);
            QCOMPARE(item->icon(1).isNull(), !active);
        }
        // Shown as written, not taken for markup.
        QTextDocument shown;
        // The tooltip is HTML; its plain text must equal the expression, so the angle brackets
        // were escaped.
        shown.setHtml(s.list().topLevelItem(1)->toolTip(3));
        QCOMPARE(shown.toPlainText(), QString::fromStdString(longExpression));
        QCOMPARE(s.Cell(1, 1), Q("旧源")); // the mark is not part of the name
    }

    // Size, place and column widths come back when the manager opens again.
    void GeometryAndColumnsAreRemembered()
    {
        Setup s({Row("a")});
        s.window->resize(700, 300);
        s.list().setColumnWidth(3, 240);
        // Width 0 for column 0.
        s.list().setColumnWidth(0, 0); // as a hidden ID column was saved before
        // Closing stores the size and column widths in the folder's ini file, checked below.
        s.window->reject();
        SourceManagerWindow again(s.folder.path(), s.store, s.label.text());
        QCOMPARE(again.size(), QSize(700, 300));
        QCOMPARE(again.list()->columnWidth(3), 240);
        // The check boxes never come back hidden.
        QVERIFY(!again.list()->isColumnHidden(0));
        // Column 0 comes back at 56 px or more.
        QVERIFY(again.list()->columnWidth(0) >= 56);
        QVERIFY(fs::exists(s.folder.path() / "quillora.ini"));
    }

    // An import fills the list anew but keeps the widths the user gave it.
    void ImportKeepsColumnWidths()
    {
        Setup s({Row("a")});
        const QString file = QString::fromStdString((s.folder.path() / "shared.json").string());
        // The same path serves both export and import; the flag passed to the chooser is ignored.
        SourceFileActions::SetFileChooser([file](bool) { return file; });
        s.window->ExportFile();
        s.list().setColumnWidth(3, 240);
        s.window->ImportFile();
        SourceFileActions::SetFileChooser({});
        QCOMPARE(s.list().topLevelItemCount(), 1); // "a" is stored already, as it is: no copy
        QCOMPARE(s.list().columnWidth(3), 240);
    }

    // The add and modify dialogs keep each source's choices; they survive a
    // restart and come back when the source is chosen.
    void ChoicesAreSavedPerSourceAndComeBackOnChoose()
    {
        auto setup = std::make_unique<Setup>(std::vector<ActiveSource>{Row("a")});
        Setup &s = *setup;
        WhenOpen<AddSourceDialog>([](AddSourceDialog &dialog) {
            auto *choices = dialog.findChild<QWidget *>(Q("分组框_书源选择"));
            // A new source starts with "自动".
            QVERIFY(choices->findChild<QRadioButton *>(Q("单选框_自动"))->isChecked());
            Box(dialog, "编辑框_添加名称")->setText(Q("新站"));
            FillRequired(dialog);
            // USC2, 模式3 and 编码普通 become Escape, Browser and Default, as the comparison below
            // shows.
            choices->findChild<QRadioButton *>(Q("单选框_USC2"))->setChecked(true);
            choices->findChild<QRadioButton *>(Q("单选框_模式3"))->setChecked(true);
            choices->findChild<QRadioButton *>(Q("单选框_编码普通"))->setChecked(true);
            Click(dialog, "按钮_添加确认");
        });
        s.window->Add();
        const SourceChoices added{KeywordForm::Escape, FetchMode::Browser, TranscodingChoice::Default};
        // The new row takes ID "2".
        QCOMPARE(s.store.ReadChoices("2"), std::optional<SourceChoices>(added));

        // Row "a" has none: the dialog shows the window's initial choices.
        s.Select(0);
        WhenOpen<ModifySourceDialog>([](ModifySourceDialog &dialog) {
            auto *choices = dialog.findChild<QWidget *>(Q("分组框_书源选择"));
            // Row "a" has no stored choices, so the dialog shows UTF8, 模式2 and 编码GBK.
            QVERIFY(choices->findChild<QRadioButton *>(Q("单选框_UTF8"))->isChecked());
            QVERIFY(choices->findChild<QRadioButton *>(Q("单选框_模式2"))->isChecked());
            QVERIFY(choices->findChild<QRadioButton *>(Q("单选框_编码GBK"))->isChecked());
            choices->findChild<QRadioButton *>(Q("单选框_自动"))->setChecked(true);
            Click(dialog, "按钮_确认修改");
        });
        s.window->Modify();
        // Only transcoding is checked: it changed to Auto.
        QCOMPARE(s.store.ReadChoices("1")->transcoding, TranscodingChoice::Auto);

        // A restart: a new store connection and a new window over the file.
        const TempFolder &folder = s.folder;
        // The window is destroyed before the store it uses is closed.
        s.window.reset();
        s.store.Close();
        SourceStore reopened;
        QVERIFY(reopened.Open(folder.path() / SourceStore::kFileName));
        ActiveSource active;
        SourceManagerWindow window(folder.path(), reopened, QString(), [&active](const ActiveSource &source) {
            active = source;
        });
        // Row 1 is 新站.
        window.list()->setCurrentItem(window.list()->topLevelItem(1));
        window.Choose();
        // Choosing returns the choices stored for that source.
        QCOMPARE(window.chosenChoices(), std::optional<SourceChoices>(added));
        QCOMPARE(active.name, G("新站"));
    }

    void SourcesGoToAFileAndComeBack()
    {
        Setup s({Row("a", G("href=Torva替换(.*?)Torva替换")), Row("b")});
        const fs::path file = s.folder.path() / "书源.json";
        SourceFileActions::SetFileChooser([&file](bool) { return QString::fromStdString(file.string()); });
        // With a row selected the user may export it alone (OK) or all (Cancel).
        s.Select(0);
        // With a row selected, OK exports that row alone and Cancel exports all rows.
        s.boxes.answers = {QMessageBox::Ok};
        Click(*s.window, "按钮_导出");
        QCOMPARE(s.boxes.Texts().last(), Q("导出成功：1个书源|成功"));
        s.boxes.answers = {QMessageBox::Cancel};
        Click(*s.window, "按钮_导出");
        QCOMPARE(s.boxes.Texts().last(), Q("导出成功：2个书源|成功"));

        // Source a changes after the export, b stays as it is: b is not
        // imported a second time, a comes back beside the changed one.
        const SourceRecord a = s.store.ListAll().at(0);
        ActiveSource changed = a.source;
        changed.workData = "changed(.*)";
        // Update's result converts to bool.
        QVERIFY(static_cast<bool>(s.store.Update(a.id, changed, a.date)));
        Click(*s.window, "按钮_导入");
        SourceFileActions::SetFileChooser({});
        // b matches its stored copy and is skipped. a differs from the changed row, so it is
        // imported as "a (2)".
        QCOMPARE(s.boxes.Texts().last(), Q("导入成功：1个书源\n已有相同书源，未导入：b\n改名：a -> a (2)|成功"));
        QCOMPARE(s.list().topLevelItemCount(), 3);
        QCOMPARE(s.Cell(2, 1), Q("a (2)"));
        QCOMPARE(s.Cell(2, 3), Q("href=Torva替换(.*?)Torva替换"));

        // A broken file imports nothing and says why.
        std::ofstream(file) << "{";
        SourceFileActions::SetFileChooser([&file](bool) { return QString::fromStdString(file.string()); });
        Click(*s.window, "按钮_导入");
        SourceFileActions::SetFileChooser({});
        QVERIFY(s.boxes.Texts().last().startsWith(Q("导入失败：not a JSON file: ")));
        // The failed import leaves the three rows.
        QCOMPARE(s.StoredNames().size(), size_t{3});
    }

    // A tick (click, Space) is stored at once, comes back with the window,
    // and goes with its source.
    void TicksAreStoredAtOnceAndComeBack()
    {
        Setup s({Row("a"), Row("b"), Row("c")});
        for (int row = 0; row < 3; ++row)
            QCOMPARE(s.list().topLevelItem(row)->checkState(0), Qt::Unchecked);
        // A change of check state is written to the store's picks at once, listed by ID.
        s.list().topLevelItem(1)->setCheckState(0, Qt::Checked);
        QCOMPARE(s.store.ReadPicks(), (std::vector<std::string>{"2"}));
        s.Select(2);
        s.list().setFocus();
        // Space toggles the current row's tick.
        QTest::keyClick(&s.list(), Qt::Key_Space);
        QCOMPARE(s.list().topLevelItem(2)->checkState(0), Qt::Checked);
        QCOMPARE(s.store.ReadPicks(), (std::vector<std::string>{"2", "3"}));
        s.list().topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(s.store.ReadPicks(), (std::vector<std::string>{"3"}));
        QVERIFY(s.boxes.shown.empty());

        {
            // A new window reads the ticks back from the store.
            SourceManagerWindow again(s.folder.path(), s.store, s.label.text());
            for (int row = 0; row < 3; ++row)
                QCOMPARE(again.list()->topLevelItem(row)->checkState(0), row == 2 ? Qt::Checked : Qt::Unchecked);
        }
        // Editing a ticked row keeps its tick.
        s.Select(2);
        WhenOpen<ModifySourceDialog>([&](ModifySourceDialog &d) {
            Box(d, "编辑框_添加名称")->setText(Q("c2"));
            Click(d, "按钮_确认修改");
            Click(d, "按钮_取消添加");
        });
        s.window->Modify();
        QCOMPARE(s.list().topLevelItem(2)->checkState(0), Qt::Checked);
        QCOMPARE(s.store.ReadPicks(), (std::vector<std::string>{"3"}));
        s.Select(2);
        // Deleting a ticked row also removes its pick.
        s.window->Delete();
        QCOMPARE(s.list().topLevelItemCount(), 2);
        QCOMPARE(s.store.ReadPicks(), std::vector<std::string>{});
    }

    void AFailedTickIsUndoneAndSaysWhy_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("reason");
        QTest::newRow("locked") << Q("locked") << Q("书源库正被其他程序占用，请稍后再试");
        QTest::newRow("read-only") << Q("read-only") << Q("书源库不能写入（只读）");
    }

    void AFailedTickIsUndoneAndSaysWhy()
    {
        QFETCH(QString, condition);
        QFETCH(QString, reason);
        Setup s({Row("a"), Row("b")});
        // Row "b" is ticked in the store, and Load shows that tick in the list.
        QVERIFY(s.store.WritePicks({"2"}, true));
        s.window->Load();
        std::unique_ptr<Locker> locker;
        std::unique_ptr<ImmutableFile> readOnly;
        if (condition == Q("locked")) {
            locker = std::make_unique<Locker>(s.file);
        } else {
            s.store.Close();
            readOnly = std::make_unique<ImmutableFile>(s.file);
            if (!readOnly->ok())
                QSKIP("cannot make a file immutable here");
            QVERIFY(s.store.Open(s.file));
        }
        s.list().topLevelItem(0)->setCheckState(0, Qt::Checked);
        s.list().topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        // Each failure names its action and the reason for the condition, with the title 失败.
        QCOMPARE(s.boxes.Texts(), (QStringList{Q("勾选没有保存：") + reason + Q("|失败"),
                                               Q("取消勾选没有保存：") + reason + Q("|失败")}));
        // Both failed changes are undone in the list.
        QCOMPARE(s.list().topLevelItem(0)->checkState(0), Qt::Unchecked);
        QCOMPARE(s.list().topLevelItem(1)->checkState(0), Qt::Checked);
        locker.reset();
        readOnly.reset();
        QCOMPARE(s.store.ReadPicks(), std::vector<std::string>{"2"});
        // Once the store can be written again, the same box works.
        if (condition == Q("locked")) {
            // Retried only in the locked case; with the lock gone the tick saves and shows no box.
            s.list().topLevelItem(0)->setCheckState(0, Qt::Checked);
            QCOMPARE(s.store.ReadPicks(), (std::vector<std::string>{"1", "2"}));
            QCOMPARE(s.boxes.shown.size(), size_t{2});
        }
    }

    void PopupMenuOpensBesideTheMouse()
    {
        Setup s({Row("a")});
        const QPoint at(20, 10);
        emit s.list().customContextMenuRequested(at);
        QTRY_VERIFY(s.window->popupMenu()->isVisible());
        // The menu opens at the clicked point mapped to global coordinates, moved 3 px right and 3
        // px down.
        QCOMPARE(s.window->popupMenu()->pos(), s.list().viewport()->mapToGlobal(at) + QPoint(3, 3));
        s.window->popupMenu()->close();
    }
};

QTEST_MAIN(TestSourceManager)
#include "tst_source_manager.moc"
