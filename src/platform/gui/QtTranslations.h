#pragma once

#include <QLocale>

class QTranslator;

// Qt's own texts (the standard buttons "OK"/"Cancel", the file and colour
// dialogs, the text boxes' context menus) in the user's language, from the
// translations Debian ships with Qt (qt6-translations-l10n). The program's
// own texts are Chinese already; without this, a Chinese window would show
// English standard buttons.
//
// Installs the translator for `locale` on the running application and
// returns it (owned by the application), or nullptr when no translation for
// that language is installed.
QTranslator *InstallQtTranslations(const QLocale &locale = QLocale::system());
