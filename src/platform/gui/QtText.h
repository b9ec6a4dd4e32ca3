#pragma once

#include "text/CodePage.h"

#include <QString>

#include <string>

// The one crossing between the program's code page and Qt's strings.
inline QString FromGbk(const std::string &gbk)
{
    // Titles, addresses and labels are short: they cross on the stack.
    char buffer[1024];
    const size_t length = GbkToUtf8(gbk, buffer, sizeof buffer);
    if (length != kDoesNotFit)
        return QString::fromUtf8(buffer, static_cast<qsizetype>(length));
    const std::string utf8 = GbkToUtf8(gbk);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string ToGbk(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToGbk(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}
