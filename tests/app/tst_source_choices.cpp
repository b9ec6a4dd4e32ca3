// Choosing a source in the manager switches the main window's radio buttons
// to the source's own choices; a source without stored choices gets the
// window's initial ones, never the previous source's.

#include "app/ProgramStore.h"
#include "app/gui/MainWindow.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/WindowSettings.h"
#include "sources/SourceStore.h"
#include "sources/SourceStoreSetup.h"
#include "sources/gui/SourceManagerWindow.h"
#include "sources/gui/WindowChoices.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Double-clicks row `row` of the source manager as soon as it is open.
void ChooseRowWhenOpen(int row)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, row] {
        auto *manager = qobject_cast<SourceManagerWindow *>(QApplication::activeModalWidget());
        if (manager == nullptr)
            return;
        poll->stop();
        poll->deleteLater();
        manager->list()->setCurrentItem(manager->list()->topLevelItem(row));
        manager->Choose();
    });
    poll->start();
}

} // namespace

class TestSourceChoices : public QObject {
    Q_OBJECT

private slots:
    void choosingASourceSwitchesTheRadioButtons()
    {
        TempFolder folder;
        {
            // The first start's store with its example (row 0), then a source
            // with choices of its own (row 1).
            OpenedStore opened = OpenProgramStore(folder.path());
            QVERIFY(opened.store->IsOpen());
            SourceStore::NewSource gbkSite;
            gbkSite.row.source.name = Utf8ToGbk("GBK站");
            gbkSite.row.source.searchAddress = "http://127.0.0.1:9/s?q=";
            gbkSite.choices = SourceChoices{KeywordForm::Escape, FetchMode::SingleRead, TranscodingChoice::Default};
            QVERIFY(opened.store->InsertWithChoices({gbkSite}));
        }
        MessageBox::SetResponder([](const MessageBox::Request &) { return QMessageBox::Ok; });
        PlatformHooks hooks;
        MainWindow window(folder.path(), hooks);
        window.show();
        const auto checked = [&window](const char *name) {
            return window.findChild<QRadioButton *>(QString::fromUtf8(name))->isChecked();
        };

        ChooseRowWhenOpen(1);
        window.findChild<QPushButton *>(QStringLiteral("按钮1"))->click();
        QCOMPARE(window.activeSource().name, Utf8ToGbk("GBK站"));
        QVERIFY(checked("单选框_USC2"));
        QVERIFY(checked("单选框_模式1"));
        QVERIFY(checked("单选框_编码普通"));

        // The example has no stored choices: the initial ones, not the GBK
        // site's.
        ChooseRowWhenOpen(0);
        window.findChild<QPushButton *>(QStringLiteral("按钮1"))->click();
        QCOMPARE(window.activeSource().name, Utf8ToGbk("演示书站"));
        QVERIFY(checked("单选框_UTF8"));
        QVERIFY(checked("单选框_模式2"));
        QVERIFY(checked("单选框_编码GBK"));
        MessageBox::SetResponder({});
    }

    // The radio buttons read back every set of choices they were given, so
    // what a search uses is what the window shows; and each group's button
    // comes back in a new window from the settings.
    void everyChoiceReadsBackAsItWasSet()
    {
        TempFolder folder;
        for (KeywordForm form : {KeywordForm::Utf8, KeywordForm::Escape}) {
            for (FetchMode mode : {FetchMode::SingleRead, FetchMode::Http10, FetchMode::Browser}) {
                for (Transcoding transcoding :
                     {Transcoding::Default, Transcoding::Utf8, Transcoding::Gbk, Transcoding::Auto}) {
                    const FetchChoices set{form, mode, transcoding};
                    WindowChoices choices;
                    choices.Apply(set);
                    const FetchChoices read = choices.Choices();
                    QVERIFY(read.keywordForm == form && read.fetchMode == mode && read.transcoding == transcoding);
                    {
                        WindowSettings settings(folder.path());
                        choices.Save(settings);
                    }
                    WindowChoices again;
                    again.Restore(WindowSettings(folder.path()));
                    const FetchChoices restored = again.Choices();
                    QVERIFY(restored.keywordForm == form && restored.fetchMode == mode &&
                            restored.transcoding == transcoding);
                }
            }
        }
    }
};

QTEST_MAIN(TestSourceChoices)
#include "tst_source_choices.moc"
