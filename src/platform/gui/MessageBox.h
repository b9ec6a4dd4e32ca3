#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Every message the program shows goes through here: a modal box titled
// "信息：" unless a title is given. Tests install a responder to read the
// text and answer without a real modal loop.
//
// The box shows its whole text, wrapped to the screen (a long address or
// path breaks inside itself) and selectable (it may be copied from the box);
// a long list (more lines than fit a box) shows its first line above a
// scrolling details section holding the rest, and a text taller than the
// screen scrolls in a box as high as the screen. The box can be resized
// like any window.
namespace MessageBox {

enum class Icon { None, Information, Exclamation };
enum class Buttons { Ok, OkCancel };

struct Request {
    QString text;
    QString title;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
};

// Returns QMessageBox::Ok or QMessageBox::Cancel.
QMessageBox::StandardButton Show(QWidget *parent, const QString &text, const QString &title = QString(),
                                 Icon icon = Icon::None, Buttons buttons = Buttons::Ok);

// The box Show opens for `request`, not yet shown (for tests of its layout).
QDialog *NewDialog(QWidget *parent, const Request &request);

// Test hook: while set, Show() calls it instead of opening a box. Pass an
// empty function to remove it.
using Responder = std::function<QMessageBox::StandardButton(const Request &)>;
void SetResponder(Responder responder);

} // namespace MessageBox
