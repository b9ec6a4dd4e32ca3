/*
 * Builds the body shared by the add and modify source dialogs: a tab widget whose first, scrolling
 * tab holds one caption-and-box row per field plus the choices box, and whose second tab is the
 * extras page, above a bottom row that starts with the quote-token hint. The boxes sit in m_boxes
 * in the same order as kFields and FieldMembers, so Texts and SetTexts copy each box to and from
 * the matching ActiveSource member by index, converting between Qt text and GBK strings.
 * CheckBeforeSave runs CheckSource on those texts and moves the focus to the first wrong editor.
 * EscapeExpressionBoxes writes escaped texts back into the boxes. Buttons made by NewButton pass
 * through eventFilter, so Enter presses the focused button.
 */
#include "SourceFieldsDialog.h"

#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/WindowSettings.h"
#include "sources/QuoteToken.h"
#include "sources/SourceCheck.h"
#include "sources/gui/ExpressionEdit.h"
#include "sources/gui/SourceChoicesBox.h"
#include "sources/gui/SourceExtrasPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Names and texts for one form row: the box's object name, the caption label's object name, the
// visible caption and the box's tool tip.
struct FieldControl {
    const char *box;
    const char *label;
    const char *caption;
    const char *toolTip;
};

// One entry per box, indexed like m_boxes and FieldMembers: 0 the name, 1 the search address, 2 to
// 7 the expressions; reordering one of the three means reordering all of them.
constexpr FieldControl kFields[SourceFieldsDialog::kBoxCount] = {
    {"编辑框_添加名称", "标签1", "书源名称：", "书源的名字，也是下载文件夹的第一层"},
    {"编辑框_搜索地址", "透明标签_搜索地址", "搜索地址：", "网站的搜索地址，编码后的关键字接在它后面"},
    {"编辑框_搜索列表", "透明标签_搜索列表", "搜索列表：", "作用于搜索结果页：第1组为作品链接，第2组为作品名称"},
    {"编辑框_作品情况", "透明标签_作品情况", "作品数据：", "作用于作品页：第1组为作品数据"},
    {"编辑框_作品图片", "透明标签_作品图片", "作品图片：", "作用于搜索结果页：第1组为封面图片链接"},
    {"编辑框_作品目录", "透明标签_作品目录", "作品目录：", "作用于作品页：第1组为目录页链接"},
    {"编辑框_章节链接", "透明标签_章节链接", "章节链接：", "作用于目录页：第1组为章节链接，第2组为章节标题"},
    {"编辑框_作品内容", "透明标签_作品内容", "作品内容：", "作用于章节页：第1组为章节正文"},
};

// Boxes below this index are built as QLineEdit, the rest as ExpressionEdit; BoxText and
// SetBoxText tell them apart with qobject_cast, so both sides follow this split.
constexpr int kFirstExpression = 2;
// Expressions can be long; the default limit of 32767 characters would cut them.
constexpr int kMaxText = 1 << 20;

// Pointers to members in box order, so a single loop can copy each box into its field; the array
// type fixes the count to kBoxCount, and the order must match kFields.
std::array<std::string ActiveSource::*, SourceFieldsDialog::kBoxCount> FieldMembers()
{
    return {&ActiveSource::name,        &ActiveSource::searchAddress,   &ActiveSource::searchList,
            &ActiveSource::workData,    &ActiveSource::workPicture,     &ActiveSource::tableOfContents,
            &ActiveSource::chapterLink, &ActiveSource::chapterContent};
}

// True only for a key press of Return or the keypad Enter; releases and all other event types give
// false, so the cast below only ever sees key-press events.
bool IsEnter(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// Order matters here: every box is created and stored in m_boxes before the returnPressed
// connections read m_boxes[i + 1], and the dialog is resized to defaultSize before FitOnScreen
// gets it.
SourceFieldsDialog::SourceFieldsDialog(QSize defaultSize, QWidget *parent)
    : QDialog(parent)
{
    auto *column = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("选择夹_书源"));
    m_tabs->setDocumentMode(true);
    // The first tab scrolls like the second: with the tab bar, a low screen
    // (1280 x 800 at scale 2) has no room for all its rows at their least.
    auto *basicScroll = new QScrollArea(m_tabs);
    basicScroll->setWidgetResizable(true);
    basicScroll->setFrameShape(QFrame::NoFrame);
    auto *basic = new QWidget(basicScroll);
    basic->setObjectName(QStringLiteral("页_基本"));
    basicScroll->setWidget(basic);
    m_form = new QFormLayout(basic);
    m_form->setContentsMargins(0, 4, 0, 0);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    m_form->setVerticalSpacing(3);
    // For i = 0 and 1 a one-line box with the raised length limit, for 2 to 7 an ExpressionEdit;
    // each caption label takes its box as buddy.
    for (int i = 0; i < kBoxCount; ++i) {
        auto *label = new QLabel(QString::fromUtf8(kFields[i].caption), basic);
        label->setObjectName(QString::fromUtf8(kFields[i].label));
        QWidget *box = nullptr;
        if (i < kFirstExpression) {
            auto *line = new QLineEdit(basic);
            line->setMaxLength(kMaxText);
            box = line;
        } else {
            box = new ExpressionEdit(basic);
        }
        box->setObjectName(QString::fromUtf8(kFields[i].box));
        box->setToolTip(QString::fromUtf8(kFields[i].toolTip));
        label->setBuddy(box);
        m_form->addRow(label, box);
        m_boxes[static_cast<size_t>(i)] = box;
    }
    // Enter moves on in the one-line boxes too, as it does in the expressions.
    for (int i = 0; i < kFirstExpression; ++i) {
        // With kFirstExpression = 2, Enter in the name moves to the search address and Enter there
        // moves to box 2, the first expression; i + 1 stays inside m_boxes because
        // kFirstExpression is below kBoxCount. Using next as the context object drops the
        // connection if that box is destroyed.
        QWidget *next = m_boxes[static_cast<size_t>(i) + 1];
        connect(static_cast<QLineEdit *>(m_boxes[static_cast<size_t>(i)]), &QLineEdit::returnPressed, next,
                [next] { next->setFocus(Qt::TabFocusReason); });
    }
    // Added after the loop, so the choices box is the form's last row, below all eight boxes.
    m_choices = new SourceChoicesBox(basic);
    auto *choicesLabel = new QLabel(QStringLiteral("书源选项："), basic);
    choicesLabel->setObjectName(QStringLiteral("标签_书源选项"));
    m_form->addRow(choicesLabel, m_choices);
    m_extras = new SourceExtrasPage(m_tabs);
    m_tabs->addTab(basicScroll, QStringLiteral("基本"));
    m_tabs->addTab(m_extras, QStringLiteral("高级"));
    column->addWidget(m_tabs, 1);

    // The hint shares the buttons' row: on a low screen (1280 x 800 at scale
    // 2) every line of height counts.
    auto *hint = new QLabel(QStringLiteral("表达式里 #引号 代表双引号（\"）；回车跳到下一栏"), this);
    hint->setObjectName(QStringLiteral("标签_提示"));
    hint->setToolTip(QStringLiteral("表达式里 #引号 代表一个双引号（\"），单引号可以直接输入；"
                                    "表达式只占一行，回车跳到下一栏。"));
    // An ignored horizontal policy lets the hint shrink below its text width instead of widening
    // the dialog; a cut hint still has its full text in the tool tip.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Holds only the hint here; NewButton appends buttons after it, and the hint's stretch of 1
    // pushes them to the right.
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addWidget(hint, 1);
    column->addLayout(m_buttonRow);

    resize(defaultSize);
    FitOnScreen(this);
    m_boxes[0]->setFocus();
}

QLineEdit *SourceFieldsDialog::nameBox() const
{
    // The cast holds because the constructor always builds box 0 as a QLineEdit.
    return static_cast<QLineEdit *>(m_boxes[0]);
}

QString SourceFieldsDialog::BoxText(int index) const
{
    // The index is not range-checked: it must lie in 0 to kBoxCount - 1. Boxes that are not
    // QLineEdit are ExpressionEdit by construction.
    QWidget *box = m_boxes[static_cast<size_t>(index)];
    if (auto *line = qobject_cast<QLineEdit *>(box))
        return line->text();
    return static_cast<ExpressionEdit *>(box)->text();
}

void SourceFieldsDialog::SetBoxText(int index, const QString &text)
{
    QWidget *box = m_boxes[static_cast<size_t>(index)];
    if (auto *line = qobject_cast<QLineEdit *>(box))
        line->setText(text);
    else
        static_cast<ExpressionEdit *>(box)->setText(text);
}

ActiveSource SourceFieldsDialog::Texts() const
{
    // Each box's text goes, as GBK, into the member at the same index (box 2 into searchList, box
    // 7 into chapterContent); the extras come from the second tab.
    ActiveSource texts;
    const auto members = FieldMembers();
    for (size_t i = 0; i < members.size(); ++i)
        texts.*members[i] = ToGbk(BoxText(static_cast<int>(i)));
    texts.extras = m_extras->Extras();
    return texts;
}

void SourceFieldsDialog::SetTexts(const ActiveSource &texts)
{
    const auto members = FieldMembers();
    for (size_t i = 0; i < members.size(); ++i)
        SetBoxText(static_cast<int>(i), FromGbk(texts.*members[i]));
    m_extras->SetExtras(texts.extras);
}

bool SourceFieldsDialog::CheckBeforeSave(const std::vector<std::string> &otherNames)
{
    // All errors are listed in the message, but only the first one decides where the focus goes;
    // the result is true without a question when there are no warnings, and with warnings only
    // when the user presses OK.
    const SourceCheckResult check = CheckSource(Texts(), otherNames);
    if (!check.ok()) {
        // The boxes follow the order of the fields; the extras are on their tab.
        const SourceField field = check.errors.front().field;
        // A non-null editor means the field is edited on the extras tab; otherwise the field's
        // number is used as a box index on the first tab, so those SourceField values must follow
        // the box order.
        if (QWidget *editor = m_extras->Editor(static_cast<int>(field))) {
            m_tabs->setCurrentWidget(m_extras);
            editor->setFocus();
        } else {
            m_tabs->setCurrentIndex(0);
            box(static_cast<int>(field))->setFocus();
        }
        MessageBox::Show(this, QStringLiteral("书源未保存：\n") + QString::fromStdString(check.ErrorsZh()),
                         QStringLiteral("无法保存"), MessageBox::Icon::Exclamation);
        return false;
    }
    if (check.warnings.empty())
        return true;
    const QString text = QString::fromStdString(check.WarningsZh()) + QStringLiteral("\n\n仍然保存吗？");
    return MessageBox::Show(this, text, QStringLiteral("提醒"), MessageBox::Icon::Exclamation,
                            MessageBox::Buttons::OkCancel) == QMessageBox::Ok;
}

void SourceFieldsDialog::EscapeExpressionBoxes()
{
    // The name is never escaped; the boxes keep what was stored, so a second
    // save after a failure finds nothing left to escape.
    for (int i = 1; i < kBoxCount; ++i)
        SetBoxText(i, FromGbk(EscapeQuotes(ToGbk(BoxText(i)))));
}

QPushButton *SourceFieldsDialog::NewButton(const QString &objectName, const QString &text)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    // Not a default button: Enter in a box must not save by surprise;
    // Escape still cancels.
    button->setAutoDefault(false);
    // The dialog filters this button's events, which is how Enter on the focused button reaches
    // eventFilter.
    button->installEventFilter(this);
    m_buttonRow->addWidget(button);
    return button;
}

bool SourceFieldsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a watched push button clicks it and is consumed; every other event, and any other
    // watched object, goes on to QDialog's filter.
    if (auto *button = qobject_cast<QPushButton *>(watched); button != nullptr && IsEnter(event)) {
        button->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
