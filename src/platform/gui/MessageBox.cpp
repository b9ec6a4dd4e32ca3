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
#include <QTextEdit>

#include <algorithm>
#include <cmath>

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

// The message's text: plain (messages carry texts from pages and sources,
// never rich text), selectable, wrapped at word boundaries and, where one
// word is wider than the box (an address, a path), anywhere inside it. A
// label cannot break such a word and would cut it off at its right edge.
QTextEdit *NewTextBox(const QString &text)
{
    auto *edit = new QTextEdit;
    edit->setObjectName(QStringLiteral("标签_消息"));
    edit->setAcceptRichText(false);
    edit->setPlainText(text);
    edit->setReadOnly(true);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It reads as the box's text, not as a field to fill in.
    edit->setFrameShape(QFrame::NoFrame);
    edit->viewport()->setAutoFillBackground(false);
    edit->setFocusPolicy(Qt::ClickFocus);
    return edit;
}

// The height `edit` needs to show its whole text at its present width.
int TextHeight(QTextEdit *edit)
{
    QTextDocument *document = edit->document();
    document->setTextWidth(edit->viewport()->width());
    return static_cast<int>(std::ceil(document->size().height())) + 2 * edit->frameWidth();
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
    QTextEdit *text = NewTextBox(withDetails ? lines.takeFirst() : request.text);
    grid->addWidget(text, 0, 1);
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
    // the screen; as high as the wrapped text needs, and where the screen is
    // too low for it, as high as the screen with the text scrolling.
    const QRect room = Room(parent);
    const QFontMetrics metrics = text->fontMetrics();
    const int textWidth =
        metrics.boundingRect(QRect(0, 0, room.width(), room.height()), Qt::TextWordWrap, text->toPlainText()).width();
    const int titleWidth = metrics.horizontalAdvance(request.title) + 120;
    const int width = std::min(room.width(), std::max({std::min(textWidth + 80, kPreferredWidth), titleWidth, 240}));
    box->setMinimumWidth(std::min(room.width(), 200));
    text->setMinimumHeight(metrics.lineSpacing() + 2 * static_cast<int>(text->document()->documentMargin()));
    box->resize(width, room.height());
    grid->activate();
    const int rest = grid->totalMinimumSize().height() - text->minimumHeight();
    const int wanted = rest + TextHeight(text) + (withDetails ? 240 : 0);
    box->resize(width, std::min(room.height(), wanted));
    buttons->button(QDialogButtonBox::Ok)->setFocus();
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
