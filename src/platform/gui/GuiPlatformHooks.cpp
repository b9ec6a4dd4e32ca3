/*
 * Hands a UTF-8 folder path to the desktop as a local file URL and returns whether it opened.
 */
#include "GuiPlatformHooks.h"

#include <QDesktopServices>
#include <QUrl>

bool GuiPlatformHooks::OpenFolder(const std::string &utf8Path)
{
    const QString path = QString::fromUtf8(utf8Path.data(), static_cast<qsizetype>(utf8Path.size()));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
