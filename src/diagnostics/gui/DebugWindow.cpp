#include "DebugWindow.h"

#include "novel/SourceTest.h"
#include "platform/gui/PlainToolTip.h"
#include "platform/gui/QtText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// A page is shown whole up to this many characters. Laying out a multi-megabyte
// page (often one line without breaks) takes the text box minutes and freezes
// the window; the start of a page is what tells whether a source's choices fit.
constexpr qsizetype kMaxShownCharacters = 64 * 1024;
// A matched group longer than this is cut in the list; the tooltip has it whole.
constexpr qsizetype kMaxShownGroup = 120;

QLabel *NewLabel(QWidget *parent, const QString &objectName, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // The hints are long sentences: on a narrow window they wrap instead of
    // widening it past the screen.
    label->setWordWrap(true);
    return label;
}

// The pane of a stage's summary: it asks for a few lines and scrolls the
// rest, so a long summary does not take the table's and the page's room.
class SummaryPane : public QScrollArea
{
public:
    explicit SummaryPane(QWidget *parent) : QScrollArea(parent)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    QSize sizeHint() const override
    {
        constexpr int kLines = 4;
        int wanted = 0;
        if (const QWidget *text = widget()) {
            const int width = viewport()->width();
            wanted = text->hasHeightForWidth() && width > 0 ? text->heightForWidth(width) : text->sizeHint().height();
        }
        return {QScrollArea::sizeHint().width(), std::min(wanted, fontMetrics().lineSpacing() * kLines) + 2};
    }

    QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing() + 2}; }
};

QString PageBoxName(Stage stage)
{
    switch (stage) {
    case Stage::Search:
        return QStringLiteral("编辑框_调试取码");
    case Stage::Work:
        return QStringLiteral("编辑框_调试作品页");
    case Stage::TableOfContents:
        return QStringLiteral("编辑框_调试目录");
    case Stage::Chapter:
        return QStringLiteral("编辑框_调试章节");
    }
    return {};
}

QString CharsetReasonZh(const std::string &reason)
{
    if (reason == "byte-order mark")
        return QStringLiteral("字节顺序标记");
    if (reason == "Content-Type")
        return QStringLiteral("HTTP Content-Type");
    if (reason == "meta")
        return QStringLiteral("网页 meta 标签");
    if (reason == "detected")
        return QStringLiteral("没有声明，按内容识别");
    if (reason == "default")
        return QStringLiteral("没有声明，按默认");
    if (reason == "user")
        return QStringLiteral("转码选项");
    return QString::fromStdString(reason);
}

QString Shortened(const QString &text);

// What went out: the header lines sent (the request line first) and a POST body.
void AddRequestLines(QStringList &lines, const StageRun &run)
{
    if (!run.report.sentHeaders.empty()) {
        QString sent = QString::fromStdString(run.report.sentHeaders).trimmed();
        sent.replace(QStringLiteral("\r\n"), QStringLiteral("\n    "));
        lines << QStringLiteral("发送的请求头：\n    ") + sent;
    }
    if (!run.requestBody.empty())
        lines << QStringLiteral("POST 内容：") + FromGbk(run.requestBody);
}

// The next pages a stage followed and what the cleaning rules did.
void AddExtrasLines(QStringList &lines, const StageRun &run)
{
    int number = 1;
    for (const FollowedPage &page : run.nextPages) {
        const QString result = page.report.ok() ? QStringLiteral("%1 字节").arg(page.report.bytes)
                                                : QString::fromStdString(FetchErrorTextZh(page.report));
        lines << QStringLiteral("下一页 %1：%2（%3）").arg(++number).arg(FromGbk(page.address), result);
    }
    if (!run.nextPagesStopZh.empty())
        lines << QStringLiteral("下一页：读了 %1 页，%2").arg(run.nextPages.size() + 1).arg(QString::fromStdString(run.nextPagesStopZh));
    for (const RuleHit &hit : run.ruleHits) {
        lines << QStringLiteral("净化%1第 %2 行：%3 处\n    之前：%4\n    之后：%5")
                     .arg(hit.global ? QStringLiteral("（全局）") : QString())
                     .arg(hit.line)
                     .arg(hit.matches)
                     .arg(Shortened(FromGbk(hit.before)), Shortened(FromGbk(hit.after)));
    }
    for (const std::string &rule : run.rulesGaveUp)
        lines << QStringLiteral("净化规则放弃（正文未经它净化）：") + QString::fromStdString(rule);
}

// One line per fact: where, how the fetch went, what was read, what went wrong.
QString SummaryText(const StageRun &run)
{
    const FetchReport &report = run.report;
    QStringList lines;
    lines << QStringLiteral("地址：%1").arg(run.address.empty() ? QStringLiteral("（无）") : FromGbk(run.address));
    if (Redirected(report))
        lines << QStringLiteral("跳转到：%1").arg(QString::fromStdString(report.finalAddress));
    QStringList fetch;
    if (report.httpStatus != 0)
        fetch << QStringLiteral("HTTP %1").arg(report.httpStatus);
    if (!report.ok() && report.error != FetchError::HttpStatus)
        fetch << QString::fromStdString(FetchErrorTextZh(report));
    fetch << QStringLiteral("%1 字节").arg(QLocale(QLocale::Chinese).toString(qulonglong(report.bytes)));
    if (!report.charset.empty())
        fetch << QStringLiteral("编码 %1（%2）")
                     .arg(QString::fromStdString(report.charset), CharsetReasonZh(report.charsetReason));
    fetch << QStringLiteral("用时 %1 秒").arg(report.seconds, 0, 'f', 2);
    lines << QStringLiteral("结果：") + fetch.join(QStringLiteral(" · "));
    lines << (run.ok() ? QStringLiteral("本阶段正常")
                       : QStringLiteral("问题：") + QString::fromStdString(run.problemZh));
    AddRequestLines(lines, run);
    AddExtrasLines(lines, run);
    return lines.join(QLatin1Char('\n'));
}

QString Shortened(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (shown.size() > kMaxShownGroup)
        shown = shown.left(kMaxShownGroup) + QStringLiteral("…");
    return shown;
}

void FillExpressions(QTreeWidget *list, const std::vector<ExpressionRun> &expressions)
{
    list->clear();
    for (const ExpressionRun &expression : expressions) {
        auto *item = new QTreeWidgetItem(list);
        item->setText(0, QString::fromUtf8(SourceFieldNameZh(expression.field)));
        item->setToolTip(0, PlainToolTip(FromGbk(expression.expression)));
        if (!expression.error.empty()) {
            item->setText(1, QStringLiteral("无法运行"));
            item->setText(2, QString::fromStdString(expression.error));
            item->setForeground(1, QBrush(Qt::red));
            continue;
        }
        item->setText(1, QString::number(expression.matchCount));
        if (expression.matchCount == 0)
            item->setForeground(1, QBrush(Qt::red));
        int number = 0;
        for (const std::vector<std::string> &match : expression.firstMatches) {
            auto *child = new QTreeWidgetItem(item);
            child->setText(0, QStringLiteral("第 %1 个匹配").arg(++number));
            QStringList groups;
            QStringList whole;
            for (size_t g = 1; g < match.size(); ++g) {
                const QString text = FromGbk(match[g]);
                groups << QStringLiteral("$%1=%2").arg(g).arg(Shortened(text));
                whole << QStringLiteral("$%1=%2").arg(g).arg(text);
            }
            if (groups.isEmpty()) {
                groups << Shortened(FromGbk(match.front()));
                whole << FromGbk(match.front());
            }
            child->setText(2, groups.join(QStringLiteral("  ")));
            child->setToolTip(2, PlainToolTip(whole.join(QLatin1Char('\n'))));
        }
        item->setExpanded(true);
    }
}

} // namespace

DebugWindow::DebugWindow(const StageLog *log, QWidget *parent)
    : QWidget(parent, Qt::Window), m_address(new QLineEdit(QStringLiteral("*"), this)), m_tabs(new QTabWidget(this)),
      m_testKeyword(new QLineEdit(this)), m_testButton(new QPushButton(QStringLiteral("测试书源"), this)),
      m_testResult(NewLabel(this, QStringLiteral("标签_测试结果"), QString()))
{
    setObjectName(QStringLiteral("窗口_调试"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("调试"));

    // Every line of height goes to the stages' tables and pages (a 1280 x 800
    // screen at scale 2 has 400 lines): the hints are one line each, whole
    // in their tooltips.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 6);
    layout->setSpacing(3);
    auto *addressRow = new QHBoxLayout;
    QLabel *addressLabel = NewLabel(this, QStringLiteral("透明标签1"), QStringLiteral("搜索地址："));
    addressLabel->setWordWrap(false);
    addressLabel->setToolTip(
        QStringLiteral("搜索地址：检测小说官网搜索时，浏览器地址转换的网址是否一致，调整URL假加密即可；"));
    addressRow->addWidget(addressLabel);
    m_address->setObjectName(QStringLiteral("编辑框_调试搜索地址"));
    addressRow->addWidget(m_address, 1);
    layout->addLayout(addressRow);
    m_tabs->setObjectName(QStringLiteral("选择夹_调试阶段"));
    m_tabs->setToolTip(QStringLiteral("取码及编码检测：是否有乱码、是否有查询的作品名称，调整取码模式2或或者3；"));
    for (Stage stage : kStages)
        m_tabs->addTab(BuildStagePage(stage), QString::fromUtf8(StageNameZh(stage)));
    layout->addWidget(m_tabs, 1);

    auto *testRow = new QHBoxLayout;
    auto *testLabel = NewLabel(this, QStringLiteral("标签_测试关键字"), QStringLiteral("关键字："));
    testLabel->setWordWrap(false);
    testRow->addWidget(testLabel);
    m_testKeyword->setObjectName(QStringLiteral("编辑框_测试关键字"));
    m_testKeyword->setToolTip(QStringLiteral("用这个关键字走一遍：搜索 → 第一个结果 → 作品页 → 目录 → 第一章"));
    testRow->addWidget(m_testKeyword, 1);
    m_testButton->setObjectName(QStringLiteral("按钮_测试书源"));
    testRow->addWidget(m_testButton);
    layout->addLayout(testRow);
    layout->addWidget(m_testResult);
    connect(m_testButton, &QPushButton::clicked, this, [this] { emit TestRequested(m_testKeyword->text()); });
    connect(m_testKeyword, &QLineEdit::returnPressed, m_testButton, &QPushButton::click);

    // Resizable, with the old size as the default; the stages take the extra
    // room. On a small or scaled screen it opens inside the screen.
    setMinimumSize(320, 240);
    resize(613, 560);
    if (const QScreen *shown = screen()) {
        const QRect area = shown->availableGeometry();
        resize(size().boundedTo(area.size() - QSize(40, 60)).expandedTo(minimumSize()));
        move(area.topLeft() + QPoint(20, 20));
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    if (log != nullptr)
        for (Stage stage : kStages)
            if (std::optional<StageRun> run = log->Last(stage))
                ShowStage(stage, run);
}

QWidget *DebugWindow::BuildStagePage(Stage stage)
{
    const size_t i = Index(stage);
    auto *page = new QWidget(m_tabs);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    m_summaries[i] = NewLabel(page, QStringLiteral("标签_调试阶段_%1").arg(i + 1), QStringLiteral("*"));
    m_summaries[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The summary, the expressions' table and the page share the page's
    // height, and the user moves the lines between them. A summary with the
    // headers sent, next pages and cleaning rules runs to dozens of lines:
    // it scrolls in its own pane rather than pushing the table and the page
    // down to a line each.
    auto *split = m_splits[i] = new QSplitter(Qt::Vertical, page);
    split->setObjectName(QStringLiteral("分隔_调试阶段_%1").arg(i + 1));
    split->setChildrenCollapsible(false);
    auto *summary = new SummaryPane(split);
    summary->setObjectName(QStringLiteral("滚动_调试阶段_%1").arg(i + 1));
    summary->setWidget(m_summaries[i]);
    m_expressions[i] = new QTreeWidget(split);
    m_expressions[i]->setObjectName(QStringLiteral("列表_调试表达式_%1").arg(i + 1));
    m_expressions[i]->setHeaderLabels(
        {QStringLiteral("表达式"), QStringLiteral("匹配数"), QStringLiteral("前几个匹配")});
    m_expressions[i]->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_expressions[i]->setColumnWidth(0, 110);
    m_expressions[i]->setColumnWidth(1, 60);
    m_pages[i] = new QPlainTextEdit(QStringLiteral("*"), split);
    m_pages[i]->setObjectName(PageBoxName(stage));
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 2);
    split->setStretchFactor(2, 3);
    column->addWidget(split, 1);
    return page;
}

void DebugWindow::SetPageText(QPlainTextEdit *box, const std::string &pageText)
{
    QString text = FromGbk(pageText);
    if (text.size() > kMaxShownCharacters) {
        const qsizetype total = text.size();
        text.truncate(kMaxShownCharacters);
        text += QStringLiteral("\r\n……（页面共 %1 个字符，这里只显示前 %2 个）").arg(total).arg(kMaxShownCharacters);
    }
    box->setPlainText(text);
}

void DebugWindow::SetSummary(size_t i, const QString &text)
{
    m_summaries[i]->setText(text);
    // The split was laid out for the summary shown before: a longer one gets
    // the few lines its pane asks for, from the page below it. Before the
    // first layout the pane's size hint does that.
    QSplitter *split = m_splits[i];
    QList<int> sizes = split->sizes();
    if (sizes.size() != 3 || sizes[0] + sizes[1] + sizes[2] == 0)
        return;
    const int wanted = split->widget(0)->sizeHint().height();
    const int pageKeeps = 3 * m_pages[i]->fontMetrics().lineSpacing();
    const int moved = std::min(wanted - sizes[0], sizes[2] - pageKeeps);
    if (moved <= 0)
        return;
    sizes[0] += moved;
    sizes[2] -= moved;
    split->setSizes(sizes);
}

void DebugWindow::ShowStage(Stage stage, const std::optional<StageRun> &run)
{
    const size_t i = Index(stage);
    if (!run) {
        m_summaries[i]->setText(QStringLiteral("*"));
        m_expressions[i]->clear();
        m_pages[i]->setPlainText(QStringLiteral("*"));
        return;
    }
    if (stage == Stage::Search)
        m_address->setText(FromGbk(run->address));
    SetSummary(i, SummaryText(*run));
    FillExpressions(m_expressions[i], run->expressions);
    SetPageText(m_pages[i], run->pageText);
}

void DebugWindow::ShowSearch(const std::string &address, const std::string &pageText)
{
    m_address->setText(FromGbk(address));
    SetSummary(0, FromGbk(address));
    m_expressions[0]->clear();
    SetPageText(m_pages[0], pageText);
}

void DebugWindow::AddSourceNote(const QString &line)
{
    m_pages[0]->appendPlainText(line);
}

void DebugWindow::ShowTestStarted()
{
    for (Stage stage : kStages)
        m_tabs->setTabText(static_cast<int>(Index(stage)), QString::fromUtf8(StageNameZh(stage)));
    m_testResult->setText(QStringLiteral("正在测试……"));
}

void DebugWindow::ShowTestOutcome(const SourceTestOutcome &outcome)
{
    for (const StageRun &run : outcome.stages) {
        const QString mark = run.ok() ? QStringLiteral(" ✓") : QStringLiteral(" ✗");
        m_tabs->setTabText(static_cast<int>(Index(run.stage)), QString::fromUtf8(StageNameZh(run.stage)) + mark);
    }
    if (outcome.passed() || outcome.stages.empty()) {
        m_testResult->setText(QStringLiteral("测试通过：搜索、作品页、目录和第一章都正常。"));
        return;
    }
    const StageRun &failed = outcome.stages.back();
    m_tabs->setCurrentIndex(static_cast<int>(Index(failed.stage)));
    m_testResult->setText(
        QStringLiteral("测试未通过，在「%1」这一步：%2")
            .arg(QString::fromUtf8(StageNameZh(failed.stage)), QString::fromStdString(failed.problemZh)));
}
