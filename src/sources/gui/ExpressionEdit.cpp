/*
 * Keeps an expression to one line of text while showing it wrapped over several. Enter and Return
 * move focus on, and pasted or dropped text loses its line breaks. The box is at least one line
 * high plus its frame.
 */
#include "ExpressionEdit.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>

namespace {

QString WithoutLineBreaks(QString text)
{
    // Carriage return, line feed and the Unicode line and paragraph separators all count as
    // breaks; the pattern is compiled once.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
    return text.remove(lineBreaks);
}

} // namespace

ExpressionEdit::ExpressionEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Expressions have few spaces: wrap inside words, or nothing would wrap.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    document()->setDocumentMargin(2);
    const int line = fontMetrics().lineSpacing();
    // Frame and document margin count on both top and bottom; for example, a frame of 1 and a
    // margin of 2 add 6 pixels to the line spacing.
    const int frame = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
    setMinimumHeight(line + frame);
}

void ExpressionEdit::setText(const QString &text)
{
    // A stored text is shown as it is, whatever it holds.
    setPlainText(text);
}

void ExpressionEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ExpressionEdit::insertFromMimeData(const QMimeData *source)
{
    if (source == nullptr || !source->hasText())
        return;
    insertPlainText(WithoutLineBreaks(source->text()));
}
