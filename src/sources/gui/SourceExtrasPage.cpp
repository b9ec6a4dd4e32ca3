/*
 * Builds the advanced page of the source dialogs as a scrolling form of request, proxy,
 * POST-search, next-page and cleaning settings. Extras reads every box into a SourceExtras,
 * converting text to GBK. SetExtras shows a SourceExtras, converting its text back from GBK. The
 * constructor ends with SetExtras of a default SourceExtras, so the boxes start at its values.
 * Editor maps a SourceField number to the widget that edits it, so a caller can reach that box.
 */
#include "SourceExtrasPage.h"

#include "platform/gui/QtText.h"
#include "sources/SourceCheck.h"
#include "sources/gui/ExpressionEdit.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{

// Several lines of text: headers and rules, one per line.
QPlainTextEdit *LinesEdit(QWidget *parent, const char *name, const char *placeholder)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setPlaceholderText(QString::fromUtf8(placeholder));
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit->setTabChangesFocus(true);
    // At least three lines high in the system's fixed font, whatever its size.
    edit->setMinimumHeight(edit->fontMetrics().lineSpacing() * 3);
    return edit;
}

QSpinBox *NumberBox(QWidget *parent, const char *name, int low, int high, const char *lowText)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setRange(low, high);
    // The special text replaces only the lowest value. For example, the delay box shows 默认 at -1,
    // while the page limit, given no text, shows its low of 1 as a plain number.
    if (lowText != nullptr)
        box->setSpecialValueText(QString::fromUtf8(lowText));
    return box;
}

QLineEdit *LineEdit(QWidget *parent, const char *name, const char *placeholder)
{
    auto *line = new QLineEdit(parent);
    line->setObjectName(QString::fromUtf8(name));
    line->setPlaceholderText(QString::fromUtf8(placeholder));
    return line;
}

} // namespace

SourceExtrasPage::SourceExtrasPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("页_高级"));
    // The page scrolls: on a low screen its rows do not all fit.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // With a resizable widget the inner page takes the scroll area's width, so fields grow across
    // it, and scrolling is needed only when the rows are taller than the view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *inner = new QWidget(scroll);
    scroll->setWidget(inner);
    auto *form = new QFormLayout(inner);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Labels sit at the top of their rows, so they line up with the first line of the multi-line
    // boxes rather than their middle.
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    form->setVerticalSpacing(3);

    m_headers = LinesEdit(inner, "编辑框_请求头", "每行一个“名称: 值”，如 User-Agent: ... 或 Referer: ...");
    m_keepCookies = new QCheckBox(QStringLiteral("保存网站的 Cookie（只发回设置它的网站）"), inner);
    m_keepCookies->setObjectName(QStringLiteral("复选框_保存Cookie"));
    // The range starts at -1, the value shown as 默认; 0 and above are shown with the millisecond
    // suffix.
    m_delay = NumberBox(inner, "数值框_请求间隔", -1, SourceExtras::kMaxDelayMs, "默认");
    m_delay->setSuffix(QStringLiteral(" 毫秒"));
    // Here 0 is the lowest value, and so it is the one shown as 默认.
    m_parallel = NumberBox(inner, "数值框_同时请求", 0, SourceExtras::kMaxParallel, "默认");
    m_proxy = LineEdit(inner, "编辑框_代理", "留空：用程序的设置或环境变量 http_proxy；direct：不用代理");
    m_proxy->setToolTip(QStringLiteral("http://主机:端口、https://… 或 socks5://用户:密码@主机:端口。"
                                       "留空时用下载设置里的代理，也没有设置时用环境变量 http_proxy、"
                                       "https_proxy、no_proxy。密码不会显示在调试窗口里，也不会导出。"));
    m_searchBody = LineEdit(inner, "编辑框_POST内容", "填写后用 POST 搜索，如 searchkey={key}&type=all");
    m_contentType = LineEdit(inner, "编辑框_POST类型", "application/x-www-form-urlencoded");
    m_chapterNext = new ExpressionEdit(inner);
    m_chapterNext->setObjectName(QStringLiteral("编辑框_章节下一页"));
    m_chapterNext->setToolTip(QStringLiteral("作用于章节页：第1组为下一页链接，正文接着下一页的正文"));
    m_contentsNext = new ExpressionEdit(inner);
    m_contentsNext->setObjectName(QStringLiteral("编辑框_目录下一页"));
    m_contentsNext->setToolTip(QStringLiteral("作用于目录页：第1组为下一页链接，章节接着下一页的章节"));
    m_maxPages = NumberBox(inner, "数值框_下一页上限", 1, SourceExtras::kMaxNextPagesLimit, nullptr);
    m_textRules = LinesEdit(inner, "编辑框_正文净化", "每行一条：表达式 => 替换（替换留空即删除，$1 为分组）");
    m_titleRules = LinesEdit(inner, "编辑框_标题净化", "每行一条：表达式 => 替换");

    form->addRow(QStringLiteral("请求头："), m_headers);
    form->addRow(QString(), m_keepCookies);
    form->addRow(QStringLiteral("请求间隔："), m_delay);
    form->addRow(QStringLiteral("同时请求："), m_parallel);
    form->addRow(QStringLiteral("代理："), m_proxy);
    form->addRow(QStringLiteral("POST 搜索："), m_searchBody);
    form->addRow(QStringLiteral("内容类型："), m_contentType);
    form->addRow(QStringLiteral("章节下一页："), m_chapterNext);
    form->addRow(QStringLiteral("目录下一页："), m_contentsNext);
    form->addRow(QStringLiteral("下一页上限："), m_maxPages);
    form->addRow(QStringLiteral("正文净化："), m_textRules);
    form->addRow(QStringLiteral("标题净化："), m_titleRules);
    auto *hint = new QLabel(QStringLiteral("搜索地址里可用 {key}（关键字）和 {page}（页码）"), inner);
    hint->setObjectName(QStringLiteral("标签_高级提示"));
    hint->setWordWrap(true);
    form->addRow(QString(), hint);
    // QSpinBox clamps each number to its box's range; for example, a maxNextPages below 1 is shown
    // and read back as 1.
    SetExtras({});
}

SourceExtras SourceExtrasPage::Extras() const
{
    SourceExtras extras;
    // Multi-line boxes are taken whole, line breaks included, because headers and rules are kept
    // one per line.
    extras.requestHeaders = ToGbk(m_headers->toPlainText());
    extras.keepCookies = m_keepCookies->isChecked();
    extras.delayMs = m_delay->value();
    extras.parallel = m_parallel->value();
    // Proxy and content type lose surrounding spaces; the POST body, expressions and rules are
    // kept exactly as typed.
    extras.proxy = ToGbk(m_proxy->text().trimmed());
    extras.searchBody = ToGbk(m_searchBody->text());
    extras.searchContentType = ToGbk(m_contentType->text().trimmed());
    extras.chapterNextPage = ToGbk(m_chapterNext->text());
    extras.contentsNextPage = ToGbk(m_contentsNext->text());
    extras.maxNextPages = m_maxPages->value();
    extras.textRules = ToGbk(m_textRules->toPlainText());
    extras.titleRules = ToGbk(m_titleRules->toPlainText());
    return extras;
}

void SourceExtrasPage::SetExtras(const SourceExtras &extras)
{
    m_headers->setPlainText(FromGbk(extras.requestHeaders));
    m_keepCookies->setChecked(extras.keepCookies);
    m_delay->setValue(extras.delayMs);
    m_parallel->setValue(extras.parallel);
    m_proxy->setText(FromGbk(extras.proxy));
    m_searchBody->setText(FromGbk(extras.searchBody));
    m_contentType->setText(FromGbk(extras.searchContentType));
    m_chapterNext->setText(FromGbk(extras.chapterNextPage));
    m_contentsNext->setText(FromGbk(extras.contentsNextPage));
    m_maxPages->setValue(extras.maxNextPages);
    m_textRules->setPlainText(FromGbk(extras.textRules));
    m_titleRules->setPlainText(FromGbk(extras.titleRules));
}

QWidget *SourceExtrasPage::Editor(int sourceField) const
{
    // sourceField holds a SourceField value as an int. Fields this page does not edit, and any
    // other number, give nullptr, which a caller must check before using the widget.
    switch (static_cast<SourceField>(sourceField)) {
    case SourceField::RequestHeaders: return m_headers;
    case SourceField::Proxy: return m_proxy;
    case SourceField::Delay: return m_delay;
    case SourceField::Parallel: return m_parallel;
    case SourceField::SearchBody: return m_searchBody;
    case SourceField::SearchContentType: return m_contentType;
    case SourceField::ChapterNextPage: return m_chapterNext;
    case SourceField::ContentsNextPage: return m_contentsNext;
    case SourceField::MaxNextPages: return m_maxPages;
    case SourceField::TextRules: return m_textRules;
    case SourceField::TitleRules: return m_titleRules;
    default: return nullptr;
    }
}
