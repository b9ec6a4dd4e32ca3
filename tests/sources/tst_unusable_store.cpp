// A source store file that is no store (empty, random bytes, a store cut
// short): the main window and the source manager each say so once, over the
// window, and the file stays exactly as it was.

#include "app/ProgramStore.h"
#include "app/gui/MainWindow.h"
#include "app/gui/StartProgram.h"
#include "platform/gui/MessageBox.h"
#include "sources/SourceStore.h"
#include "sources/SourceStoreSetup.h"
#include "sources/gui/SourceManagerWindow.h"
#include "support/FileBytes.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string RandomBytes(size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A real store made by a first start, cut after its first 3,000 bytes.
std::string TruncatedStore()
{
    TempFolder folder;
    OpenProgramStore(folder.path()).store->Close();
    return ReadFileBytes(folder.path() / SourceStore::kFileName).substr(0, 3000);
}

// Every message box: its text and the windows that were up when it came.
struct Notes {
    QStringList texts;
    QList<QStringList> windowsUp;

    Notes()
    {
        MessageBox::SetResponder([this](const MessageBox::Request &request) {
            texts << request.text;
            QStringList up;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->isVisible())
                    up << widget->windowTitle();
            windowsUp << up;
            return QMessageBox::Ok;
        });
    }
    ~Notes() { MessageBox::SetResponder({}); }
};

void CloseEveryWindowSoon()
{
    QTimer::singleShot(300, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                widget->close();
    });
}

} // namespace

class TestUnusableStore : public QObject {
    Q_OBJECT

private slots:
    void windowsSayTheStoreIsUnusable_data();
    void windowsSayTheStoreIsUnusable();
};

void TestUnusableStore::windowsSayTheStoreIsUnusable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    const std::string random = RandomBytes(5000);
    QTest::newRow("random bytes") << QByteArray(random.data(), static_cast<qsizetype>(random.size()));
    const std::string cut = TruncatedStore();
    QTest::newRow("store cut short") << QByteArray(cut.data(), static_cast<qsizetype>(cut.size()));
}

void TestUnusableStore::windowsSayTheStoreIsUnusable()
{
    QFETCH(QByteArray, bytes);
    TempFolder program;
    const fs::path store = program.path() / SourceStore::kFileName;
    const std::string original = bytes.toStdString();
    WriteBytes(store, original);

    Notes notes;
    {
        // The start sequence after the toolkit is up.
        OpenedStore opened = OpenProgramStore(program.path());
        opened.store->Close();
        CloseEveryWindowSoon();
        RunMainWindow(program.path(), &opened);
    }
    QCOMPARE(notes.texts.size(), 1);
    QVERIFY2(notes.texts[0].contains(QStringLiteral("voldTorva.db 不是可用的信息源数据库")), qPrintable(notes.texts[0]));
    QVERIFY(notes.texts[0].contains(QStringLiteral("保持原样")));
    QCOMPARE(notes.windowsUp[0], QStringList{QStringLiteral("Quillora v1.2")});

    CloseEveryWindowSoon();
    SourceManagerWindow::Run(program.path(), QString(), {});
    QCOMPARE(notes.texts.size(), 2);
    QCOMPARE(notes.texts[1], notes.texts[0]);
    QCOMPARE(notes.windowsUp[1], QStringList{QStringLiteral("小说源添加")});

    QCOMPARE(ReadFileBytes(store), original);
}

QTEST_MAIN(TestUnusableStore)
#include "tst_unusable_store.moc"
