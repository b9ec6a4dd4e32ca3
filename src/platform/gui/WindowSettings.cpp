/*
 * Keeps window geometry, header states and loose values in a QSettings INI file in the program
 * folder, under keys built as "key/geometry", "key/columns" and "key/columnCount". Restoring falls
 * back to defaults when nothing usable is stored, and FitOnScreen then pulls the window inside its
 * screen's available area. PlaceBeside picks a spot next to another window and runs the same fit
 * afterwards.
 */
#include "WindowSettings.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>

namespace {

// Before a window is shown its frame is not known yet; leave room for a
// title bar and borders so that the bottom row of buttons stays on the
// screen.
constexpr QSize kFrameAllowance(16, 40);

QString FilePath(const std::filesystem::path &programFolder)
{
    // u8string yields UTF-8, so a folder with non-ASCII characters reaches QString unchanged.
    const std::u8string utf8 = (programFolder / WindowSettings::kFileName).u8string();
    return QString::fromUtf8(reinterpret_cast<const char *>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

} // namespace

WindowSettings::WindowSettings(const std::filesystem::path &programFolder)
    : m_settings(FilePath(programFolder), QSettings::IniFormat)
{
}

bool WindowSettings::RestoreWindow(QWidget *window, const QString &key, QSize defaultSize, QPoint defaultPlace)
{
    const QByteArray saved = m_settings.value(key + QStringLiteral("/geometry")).toByteArray();
    // An empty value or one restoreGeometry rejects both count as nothing remembered.
    const bool restored = !saved.isEmpty() && window->restoreGeometry(saved);
    if (!restored) {
        // The default is raised to the window's minimum size where the minimum is larger.
        window->resize(defaultSize.expandedTo(window->minimumSize()));
        window->move(defaultPlace);
    }
    // Runs in both cases, so a geometry saved on a larger screen is pulled back inside the present
    // one.
    FitOnScreen(window);
    return restored;
}

void WindowSettings::SaveWindow(const QWidget *window, const QString &key)
{
    m_settings.setValue(key + QStringLiteral("/geometry"), window->saveGeometry());
}

void WindowSettings::RestoreColumns(QTreeWidget *list, const QString &key)
{
    const QByteArray saved = m_settings.value(key + QStringLiteral("/columns")).toByteArray();
    QHeaderView *header = list->header();
    const int columns = header->count();
    // A header saved with another set of columns would hide or misplace the
    // wrong ones: keep the layout's own widths then.
    if (saved.isEmpty() || m_settings.value(key + QStringLiteral("/columnCount")).toInt() != columns)
        return;
    // The hidden flags are read before restoreState, which may change them, so they can be put
    // back afterwards.
    QList<bool> hidden;
    for (int c = 0; c < columns; ++c)
        hidden << header->isSectionHidden(c);
    header->restoreState(saved);
    // Hidden columns carry the rows' addresses and IDs: they stay hidden,
    // and the visible ones stay visible, whatever the file says.
    for (int c = 0; c < columns; ++c)
        header->setSectionHidden(c, hidden[c]);
}

void WindowSettings::SaveColumns(const QTreeWidget *list, const QString &key)
{
    m_settings.setValue(key + QStringLiteral("/columns"), list->header()->saveState());
    // The count is stored beside the state so RestoreColumns can refuse a state saved from a
    // header with a different number of columns.
    m_settings.setValue(key + QStringLiteral("/columnCount"), list->header()->count());
}

QVariant WindowSettings::Value(const QString &key, const QVariant &fallback) const
{
    return m_settings.value(key, fallback);
}

void WindowSettings::SetValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
}

void WindowSettings::Sync()
{
    m_settings.sync();
}

void FitOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is the difference between the outer and inner sizes; a hidden window has none yet,
    // so kFrameAllowance is used instead.
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (!window->isVisible())
        frame = kFrameAllowance;
    const QSize room = area.size() - frame;
    // Capped at the room left once the frame is taken off, then raised back to the minimum size,
    // so the minimum wins when the screen is smaller than it.
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    const QSize outer = size + frame;
    // With area left 0, right 1919 and an outer width of 1000, x is held within 0 to 920; the max
    // keeps the upper bound at the left edge when the window is wider than the area.
    const int x = std::clamp(window->x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(window->y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (x != window->x() || y != window->y())
        window->move(x, y);
}

void PlaceBeside(QWidget *window, const QWidget *anchor)
{
    const QScreen *screen = anchor->screen() != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QRect beside = anchor->frameGeometry();
    // As in FitOnScreen, a hidden window is given the fixed allowance for its frame.
    const QSize frame = window->isVisible() ? window->frameGeometry().size() - window->geometry().size() : kFrameAllowance;
    const int outerWidth = window->width() + frame.width();
    // Right of the anchor only when the outer width fits before the area's right edge: with the
    // anchor's right at 999 and an outer width of 500, area.right() must be at least 1499.
    if (beside.right() + 1 + outerWidth <= area.right() + 1)
        window->move(beside.right() + 1, beside.top());
    else if (beside.left() - outerWidth >= area.left())
        window->move(beside.left() - outerWidth, beside.top());
    else
        window->move(beside.topLeft() + QPoint(40, 40));
    // Placing uses the anchor's top, which can leave the bottom off the screen; the fit also
    // brings the cascaded position back inside.
    FitOnScreen(window);
}
