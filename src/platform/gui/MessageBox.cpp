#include "MessageBox.h"

#include <QMessageBox>

namespace MessageBox {
namespace {

Responder &CurrentResponder()
{
    static Responder responder;
    return responder;
}

} // namespace

QMessageBox::StandardButton Show(QWidget *parent, const QString &text, const QString &title, Icon icon,
                                 Buttons buttons)
{
    const Request request{text, title.isEmpty() ? QStringLiteral("信息：") : title, icon, buttons};
    if (CurrentResponder())
        return CurrentResponder()(request);

    QMessageBox box(parent);
    box.setWindowTitle(request.title);
    box.setText(request.text);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    }
    box.setStandardButtons(buttons == Buttons::Ok ? QMessageBox::Ok : (QMessageBox::Ok | QMessageBox::Cancel));
    // Messages may carry a path or an address to copy.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A short text makes a narrow box, and the window manager then cuts the
    // title to "…": keep the box wide enough for its title and the title
    // bar's buttons.
    const int titleRoom = box.fontMetrics().horizontalAdvance(request.title) + 160;
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: %1px; }").arg(titleRoom - 60));
    box.setModal(true);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetResponder(Responder responder)
{
    CurrentResponder() = std::move(responder);
}

} // namespace MessageBox
