#pragma once

#include <QString>
#include <QTextDocument>

// A tooltip that shows `text` as it is. Qt takes a tooltip that looks like
// markup for rich text, so an expression such as `<a class=…>(.*?)</a>`
// would show as a link reading "(.*?)"; such a text is handed over escaped,
// its spaces and line breaks kept.
inline QString PlainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
