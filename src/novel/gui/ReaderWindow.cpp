/*
 * Provides a non-modal reader dialog that shows one chapter at a time in a read-only text box,
 * with the font size and window geometry kept in WindowSettings. It never fetches anything itself.
 * It emits ChapterRequested for the row before or after the current one, triggered by the buttons,
 * the arrow keys, or paging past either end of the text. It emits PlaceChanged with the character
 * position at the view's top-left, once scrolling has rested for 800 ms and again when the window
 * closes. On each show and resize, the side margins are recalculated so lines stay about 40
 * characters wide.
 */
#include "ReaderWindow.h"

#include "novel/WorkDetails.h"
#include "platform/gui/QtText.h"
#include "platform/gui/WindowSettings.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextFrame>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSettingsKey = QStringLiteral("Reader");
const QString kFontSizeKey = QStringLiteral("Reader/fontSize");
constexpr int kDefaultFontSize = 14;
constexpr int kMinFontSize = 8;
constexpr int kMaxFontSize = 40;
// Lines of about this many characters read best; a wider window gets
// margins instead of longer lines.
constexpr int kColumnCharacters = 40;
// The line height is 130 percent of normal; it applies only to texts up to the size limit below.
constexpr int kLineHeightPercent = 130;
// Line spacing is set paragraph by paragraph, which for a text of millions
// of characters costs seconds; such a text is shown with the font's own.
constexpr qsizetype kSpacedTextLimit = 512 * 1024;
constexpr int kPlaceRestMs = 800;

// Buttons never become default, so Enter does nothing. With tab-only focus, a click leaves focus
// in the text box, so the arrow keys keep reaching the event filter.
QPushButton *NewButton(const QString &objectName, const QString &text, const QString &toolTip)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

ReaderWindow::ReaderWindow(const std::filesystem::path &programFolder, QWidget *parent)
    : QDialog(parent)
    , m_programFolder(programFolder)
    , m_text(new QTextEdit)
    , m_previous(NewButton(QStringLiteral("按钮_上一章"), QStringLiteral("上一章"), QStringLiteral("上一章（←）")))
    , m_next(NewButton(QStringLiteral("按钮_下一章"), QStringLiteral("下一章"), QStringLiteral("下一章（→）")))
    , m_smaller(NewButton(QStringLiteral("按钮_字号减小"), QStringLiteral("A-"), QStringLiteral("字号减小（Ctrl+-）")))
    , m_larger(NewButton(QStringLiteral("按钮_字号增大"), QStringLiteral("A+"), QStringLiteral("字号增大（Ctrl+=）")))
    , m_placeTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("窗口_阅读"));
    setModal(false);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    // The filter sees the text box's key presses before it handles them itself.
    m_text->setObjectName(QStringLiteral("超级编辑框1"));
    m_text->setReadOnly(true);
    m_text->setAcceptRichText(false);
    m_text->installEventFilter(this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addStretch(1);
    buttons->addWidget(m_smaller);
    buttons->addWidget(m_larger);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 4);
    column->addWidget(m_text, 1);
    column->addLayout(buttons);
    buttons->setContentsMargins(6, 0, 6, 0);

    connect(m_previous, &QPushButton::clicked, this, &ReaderWindow::ShowPrevious);
    connect(m_next, &QPushButton::clicked, this, &ReaderWindow::ShowNext);
    connect(m_smaller, &QPushButton::clicked, this, &ReaderWindow::ShrinkFont);
    connect(m_larger, &QPushButton::clicked, this, &ReaderWindow::GrowFont);
    // Ctrl+= is Ctrl++ without Shift, as browsers take it.
    for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_Equal, Qt::CTRL | Qt::Key_Plus})
        connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, this, &ReaderWindow::GrowFont);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), this), &QShortcut::activated, this,
            &ReaderWindow::ShrinkFont);

    // Told once the scrolling rests, not on every step of it.
    m_placeTimer->setSingleShot(true);
    m_placeTimer->setInterval(kPlaceRestMs);
    // Every scroll step restarts the single-shot timer, so the signal fires only after 800 ms
    // without scrolling.
    connect(m_text->verticalScrollBar(), &QScrollBar::valueChanged, m_placeTimer, qOverload<>(&QTimer::start));
    connect(m_placeTimer, &QTimer::timeout, this, [this] { emit PlaceChanged(place()); });

    WindowSettings settings(m_programFolder);
    // SetFontSize clamps the stored size, so an out-of-range value in the settings shows as 8 or
    // 40.
    SetFontSize(settings.Value(kFontSizeKey, kDefaultFontSize).toInt());
    m_placeRemembered = settings.RestoreWindow(this, kSettingsKey, QSize(615, 585));
    // The chapter buttons stay off until a shown chapter gives them a row.
    m_previous->setEnabled(false);
    m_next->setEnabled(false);
}

ReaderWindow::~ReaderWindow() = default;

void ReaderWindow::ShowChapter(const ReaderPage &page)
{
    const int row = page.row;
    const int rowCount = page.rowCount;
    m_row = row;
    m_rowCount = rowCount;
    // The show count lets a delayed scroll find out whether its chapter is still the one shown.
    ++m_shownCount;
    setWindowTitle(FromGbk(ReaderTitle(page.workName, page.chapterTitle)));
    // The text box shows line breaks as "\n"; the text keeps its own.
    const QString text = FromGbk(ReaderText(page.workName, page.chapterTitle, page.chapterText));
    m_text->clear();
    QTextCursor cursor(m_text->document());
    if (text.size() <= kSpacedTextLimit) {
        QTextBlockFormat spaced;
        spaced.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
        // The format is set on the cursor before inserting the text, so each paragraph inherits
        // it.
        cursor.setBlockFormat(spaced); // every paragraph inserted below takes it
    }
    cursor.insertText(text);
    FitTextColumn();
    m_text->moveCursor(QTextCursor::Start);
    m_text->verticalScrollBar()->setValue(0);
    // For example, row 0 of 10 enables only 下一章, and row -1 leaves both buttons off.
    m_previous->setEnabled(row > 0 && row - 1 < rowCount);
    m_next->setEnabled(row >= 0 && row + 1 < rowCount);
    if (page.place > 0) {
        ScrollToPlace(page.place);
        // Once more when the window has been laid out: a window shown just
        // now wraps its lines at its final width only then.
        QTimer::singleShot(0, this, [this, place = page.place, shown = m_shownCount] {
            if (m_shownCount == shown)
                ScrollToPlace(place);
        });
    }
}

int ReaderWindow::place() const
{
    // The place is the document position under the view's top-left corner.
    return m_text->cursorForPosition(QPoint(0, 0)).position();
}

void ReaderWindow::ScrollToPlace(int place)
{
    QTextCursor cursor(m_text->document());
    // Positions past the end clamp to characterCount()-1, because the document counts a final
    // paragraph separator beyond the text.
    cursor.setPosition(std::clamp(place, 0, std::max(0, m_text->document()->characterCount() - 1)));
    m_text->setTextCursor(cursor);
    QScrollBar *bar = m_text->verticalScrollBar();
    // Adding the cursor's offset within the viewport brings that line to the top.
    bar->setValue(bar->value() + m_text->cursorRect(cursor).top());
}

int ReaderWindow::fontSize() const
{
    return m_text->font().pointSize();
}

void ReaderWindow::ShowPrevious()
{
    // The guard keeps keys from asking for a row that the disabled button would refuse.
    if (m_previous->isEnabled())
        emit ChapterRequested(m_row - 1);
}

void ReaderWindow::ShowNext()
{
    if (m_next->isEnabled())
        emit ChapterRequested(m_row + 1);
}

void ReaderWindow::GrowFont()
{
    // The clamped size is what gets saved, so growing at 40 stores 40 again.
    SetFontSize(fontSize() + 1);
    WindowSettings(m_programFolder).SetValue(kFontSizeKey, fontSize());
}

void ReaderWindow::ShrinkFont()
{
    SetFontSize(fontSize() - 1);
    WindowSettings(m_programFolder).SetValue(kFontSizeKey, fontSize());
}

void ReaderWindow::SetFontSize(int points)
{
    QFont font = m_text->font();
    font.setPointSize(std::clamp(points, kMinFontSize, kMaxFontSize));
    m_text->setFont(font);
    m_smaller->setEnabled(font.pointSize() > kMinFontSize);
    m_larger->setEnabled(font.pointSize() < kMaxFontSize);
    FitTextColumn();
}

void ReaderWindow::FitTextColumn()
{
    // Side margins inside the page (so they share its colour) keep the lines
    // to a readable width in a wide window.
    const int column = m_text->fontMetrics().horizontalAdvance(QChar(0x5B57)) * kColumnCharacters;
    const int room = m_text->viewport()->width();
    // For example, a 1000-pixel viewport and a 560-pixel column give 220-pixel sides; any window
    // narrower than the column gets 8.
    const int side = std::max(8, (room - column) / 2);
    QTextFrame *root = m_text->document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    // Unchanged margins are not set again, to avoid a relayout on every resize step.
    if (static_cast<int>(format.leftMargin()) == side && static_cast<int>(format.rightMargin()) == side)
        return;
    format.setLeftMargin(side);
    format.setRightMargin(side);
    root->setFrameFormat(format);
}

void ReaderWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FitTextColumn();
}

bool ReaderWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QScrollBar *bar = m_text->verticalScrollBar();
        // The keypad modifier counts as plain, so the keypad arrows also turn chapters.
        const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (plain && key->key() == Qt::Key_Left) {
            ShowPrevious();
            return true;
        }
        if (plain && key->key() == Qt::Key_Right) {
            ShowNext();
            return true;
        }
        // Paging on past either end of a chapter turns to the next one.
        if (key->key() == Qt::Key_PageDown && bar->value() >= bar->maximum()) {
            ShowNext();
            return true;
        }
        if (key->key() == Qt::Key_PageUp && bar->value() <= bar->minimum()) {
            ShowPrevious();
            return true;
        }
    }
    // All other events, and every other watched object, go to the base filter.
    return QDialog::eventFilter(watched, event);
}

void ReaderWindow::done(int result)
{
    // The timer is stopped so that the closing place is reported only once, by the emit below.
    m_placeTimer->stop();
    emit PlaceChanged(place());
    WindowSettings(m_programFolder).SaveWindow(this, kSettingsKey);
    QDialog::done(result);
}
