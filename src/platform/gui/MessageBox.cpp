#include "MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace MessageBox {
namespace {

// A list longer than this goes into the details section.
constexpr int kLinesInLabel = 8;
// Wide enough for a path or an address on one or two lines at scale 1.
constexpr int kPreferredWidth = 460;

Responder &CurrentResponder()
{
    static Responder responder;
    return responder;
}

QStyle::StandardPixmap PixmapOf(Icon icon)
{
    return icon == Icon::Exclamation ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
}

QLabel *NewTextLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("标签_消息"));
    // Messages carry texts from pages and sources: never rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The room the box may take: the screen of its parent (or the primary one),
// less a margin for the window's frame.
QRect Room(const QWidget *parent)
{
    const QScreen *screen = parent != nullptr && parent->screen() != nullptr ? parent->screen()
                                                                               : QGuiApplication::primaryScreen();
    return screen == nullptr ? QRect(0, 0, 800, 600) : screen->availableGeometry().adjusted(8, 8, -8, -40);
}

} // namespace

QDialog *NewDialog(QWidget *parent, const Request &request)
{
    auto *box = new QDialog(parent);
    box->setObjectName(QStringLiteral("窗口_消息"));
    box->setWindowTitle(request.title);
    box->setModal(true);
    box->setSizeGripEnabled(true);

    QStringList lines = request.text.split(QLatin1Char('\n'));
    const bool withDetails = lines.size() > kLinesInLabel;
    auto *grid = new QGridLayout(box);
    if (request.icon != Icon::None) {
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("标签_图标"));
        const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        icon->setPixmap(box->style()->standardIcon(PixmapOf(request.icon), nullptr, box).pixmap(side, side));
        icon->setAlignment(Qt::AlignTop);
        grid->addWidget(icon, 0, 0, withDetails ? 2 : 1, 1);
    }
    QLabel *label = NewTextLabel(withDetails ? lines.takeFirst() : request.text);
    grid->addWidget(label, 0, 1);
    if (withDetails) {
        // The rest of a long list, whole and selectable, scrolling in its own box.
        auto *details = new QPlainTextEdit(lines.join(QLatin1Char('\n')));
        details->setObjectName(QStringLiteral("编辑框_详细信息"));
        details->setReadOnly(true);
        details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        grid->addWidget(details, 1, 1);
        grid->setRowStretch(1, 1);
    }
    grid->setColumnStretch(1, 1);

    auto *buttons = new QDialogButtonBox(request.buttons == Buttons::Ok
                                             ? QDialogButtonBox::Ok
                                             : (QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    grid->addWidget(buttons, 2, 0, 1, 2);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);

    // As wide as the text wants up to a comfortable width, never wider than
    // the screen; as high as the wrapped text needs.
    const QRect room = Room(parent);
    const int textWidth = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), room.height()),
                                                            Qt::TextWordWrap, label->text()).width();
    const int titleWidth = label->fontMetrics().horizontalAdvance(request.title) + 120;
    const int width = std::min(room.width(), std::max({std::min(textWidth + 80, kPreferredWidth), titleWidth, 240}));
    box->setMinimumWidth(std::min(room.width(), 200));
    box->resize(width, 10);
    const int height = grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : box->sizeHint().height();
    box->resize(width, std::min(room.height(), std::max(height, withDetails ? 320 : 0)));
    return box;
}

QMessageBox::StandardButton Show(QWidget *parent, const QString &text, const QString &title, Icon icon,
                                 Buttons buttons)
{
    const Request request{text, title.isEmpty() ? QStringLiteral("信息：") : title, icon, buttons};
    if (CurrentResponder())
        return CurrentResponder()(request);
    QDialog *box = NewDialog(parent, request);
    const int result = box->exec();
    delete box;
    return result == QDialog::Accepted ? QMessageBox::Ok : QMessageBox::Cancel;
}

void SetResponder(Responder responder)
{
    CurrentResponder() = std::move(responder);
}

} // namespace MessageBox
