/*
 * Runs a chosen source through a test from a keyword and shows each stage's result in a table.
 * AddSourceTestButton puts a button in the source manager's button row. A click reads the selected
 * source from the store on disk, asks for a keyword and opens a SourceTestDialog. It then starts
 * the test through the SourceTestHandler. ShowRunning clears the table while the test runs,
 * ShowOutcome fills one row per stage reached, and closing the dialog cancels the test.
 */
#include "SourceTestDialog.h"

#include "diagnostics/gui/SourceTestHandler.h"
#include "novel/MultiSourceSearch.h"
#include "novel/SourceTest.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/WindowSettings.h"
#include "sources/SourceStore.h"
#include "sources/gui/SourceManagerWindow.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace
{

// Column indices in the order of the header labels set in the constructor; kAddress is the last
// shown column, which stretches, and kColumns is the count.
enum Column { kStage, kResult, kStatus, kBytes, kCharset, kTime, kAddress, kColumns };

// An HTTP status is shown whenever one came back, even for a failed fetch. A successful fetch
// without a status gives empty text, and any other failure gives its error text.
QString StatusText(const FetchReport &report)
{
    if (report.httpStatus != 0)
        return QStringLiteral("HTTP %1").arg(report.httpStatus);
    return report.ok() ? QString() : QString::fromStdString(FetchErrorTextZh(report));
}

} // namespace

SourceTestDialog::SourceTestDialog(QWidget *parent)
    : QDialog(parent), m_stages(new QTreeWidget(this)), m_result(new QLabel(this))
{
    setObjectName(QStringLiteral("窗口_测试书源"));
    setWindowTitle(QStringLiteral("测试书源"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    m_result->setObjectName(QStringLiteral("标签_测试结果"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_result);
    m_stages->setObjectName(QStringLiteral("列表_测试阶段"));
    m_stages->setRootIsDecorated(false);
    m_stages->setHeaderLabels({QStringLiteral("阶段"), QStringLiteral("结果"), QStringLiteral("状态"),
                               QStringLiteral("字节"), QStringLiteral("编码"), QStringLiteral("用时"),
                               QStringLiteral("地址")});
    m_stages->header()->setStretchLastSection(true);
    layout->addWidget(m_stages, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 280);
    FitOnScreen(this);
}

// Clears the rows first so an earlier outcome does not stay under the new "testing" line.
void SourceTestDialog::ShowRunning(const QString &sourceName, const QString &keyword)
{
    m_stages->clear();
    m_result->setText(QStringLiteral("正在用关键字「%1」测试书源「%2」……").arg(keyword, sourceName));
}

// Rebuilds the table from scratch, one row per stage in outcome order. A failed stage's problem is
// shown in red and repeated in the tooltip.
void SourceTestDialog::ShowOutcome(const SourceTestOutcome &outcome)
{
    m_stages->clear();
    for (const StageRun &run : outcome.stages) {
        auto *item = new QTreeWidgetItem(m_stages);
        item->setText(kStage, QString::fromUtf8(StageNameZh(run.stage)));
        item->setText(kResult, run.ok() ? QStringLiteral("正常") : QString::fromStdString(run.problemZh));
        item->setToolTip(kResult, item->text(kResult));
        if (!run.ok())
            item->setForeground(kResult, QBrush(Qt::red));
        item->setText(kStatus, StatusText(run.report));
        item->setText(kBytes, QString::number(run.report.bytes));
        item->setText(kCharset, QString::fromStdString(run.report.charset));
        item->setText(kTime, QStringLiteral("%1 秒").arg(run.report.seconds, 0, 'f', 2));
        item->setText(kAddress, FromGbk(run.address));
        item->setToolTip(kAddress, item->text(kAddress));
    }
    // Every column but the address fits its contents; the address takes the rest as the stretching
    // last section.
    for (int column = 0; column < kAddress; ++column)
        m_stages->resizeColumnToContents(column);
    // On a failure the last stage run is the one named. If the test failed with no stages, the
    // running text stays.
    if (outcome.passed())
        m_result->setText(QStringLiteral("测试通过：搜索、作品页、目录和第一章都正常。"));
    else if (!outcome.stages.empty())
        m_result->setText(QStringLiteral("测试未通过，在「%1」这一步：%2")
                              .arg(QString::fromUtf8(StageNameZh(outcome.stages.back().stage)),
                                   QString::fromStdString(outcome.stages.back().problemZh)));
}

// The dialog has `parent` as its Qt parent; the caller here also holds it in a unique_ptr, so it
// is gone once the click is handled.
QInputDialog *NewKeywordDialog(QWidget *parent, const QString &keyword)
{
    auto *ask = new QInputDialog(parent);
    ask->setObjectName(QStringLiteral("窗口_测试关键字"));
    ask->setWindowTitle(QStringLiteral("测试书源：关键字"));
    ask->setLabelText(QStringLiteral("关键字："));
    ask->setTextValue(keyword);
    return ask;
}

void AddSourceTestButton(SourceManagerWindow &manager, SourceTestHandler &tests, const QString &keyword)
{
    auto *button = new QPushButton(QStringLiteral("测试书源"), &manager);
    button->setObjectName(QStringLiteral("按钮_测试书源"));
    button->setAutoDefault(false);
    button->setToolTip(QStringLiteral("用一个关键字走一遍选中的书源：搜索 → 第一个结果 → 作品页 → 目录 → 第一章"));
    // Inserting at count() - 2 puts the button ahead of the row's last two items.
    manager.buttonRow()->insertWidget(manager.buttonRow()->count() - 2, button);
    // `manager` and `tests` are captured by reference, so both must outlive the button.
    QObject::connect(button, &QPushButton::clicked, &manager, [&manager, &tests, keyword] {
        const std::string id = manager.CurrentId();
        if (id.empty()) {
            MessageBox::Show(&manager, QStringLiteral("请先在列表里选中一个书源"));
            return;
        }
        const std::unique_ptr<QInputDialog> ask(NewKeywordDialog(&manager, keyword));
        if (ask->exec() != QDialog::Accepted)
            return;
        const QString chosen = ask->textValue();
        SourceStore store;
        std::vector<SearchSource> found;
        // The store is opened read-only anew on each click. A failed open and an id with no source
        // both end in the same "cannot read" message.
        if (store.Open(manager.programFolder() / SourceStore::kFileName, SourceStore::Mode::ReadOnly))
            found = SearchSourcesFromStore(store, {id});
        if (found.empty()) {
            MessageBox::Show(&manager, QStringLiteral("无法读取这个书源"));
            return;
        }
        // The dialog belongs to the manager and is deleted on close. The QPointer lets a late
        // outcome arrive after that without touching a deleted dialog.
        auto *dialog = new SourceTestDialog(&manager);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->ShowRunning(FromGbk(found.front().source.name), chosen);
        QPointer<SourceTestDialog> shown(dialog);
        tests.Start(found.front().source, found.front().choices, chosen, [shown](const SourceTestOutcome &outcome) {
            if (shown)
                shown->ShowOutcome(outcome);
        });
        // Closing the table stops a test that is still on its way.
        QObject::connect(dialog, &QDialog::finished, &manager, [&tests] { tests.Cancel(); });
        // open() returns at once, so the click handler ends while the test is still running.
        dialog->open();
    });
}
