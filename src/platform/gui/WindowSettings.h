#pragma once

#include <QPoint>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QVariant>

#include <filesystem>

class QTreeWidget;
class QWidget;

// What the windows remember between runs: each window's place and size, the
// lists' column widths, the keyword, the radio choices, the reader's font
// size. Kept in an INI file of its own in the program folder ("quillora.ini",
// UTF-8), beside 配置文件.ini and never in it, so that file stays what the
// sources rely on. Keys are ASCII; a missing or damaged file gives the
// defaults. Cheap to make: open one wherever a window needs it.
class WindowSettings {
public:
    static constexpr char kFileName[] = "quillora.ini";

    explicit WindowSettings(const std::filesystem::path &programFolder);

    // Gives `window` its remembered place and size, or `defaultSize` (the
    // layout's size at scale 1) at `defaultPlace` when nothing is remembered.
    // Either way the window ends up inside the available area of its screen,
    // shrunk when the screen is smaller (a scaled or small screen), but never
    // below its minimum size.
    // Returns true when a remembered place and size were given.
    bool RestoreWindow(QWidget *window, const QString &key, QSize defaultSize, QPoint defaultPlace = QPoint(50, 50));
    void SaveWindow(const QWidget *window, const QString &key);

    // Column widths (and hidden columns) of a list's header.
    void RestoreColumns(QTreeWidget *list, const QString &key);
    void SaveColumns(const QTreeWidget *list, const QString &key);

    QVariant Value(const QString &key, const QVariant &fallback = {}) const;
    void SetValue(const QString &key, const QVariant &value);

    // Writes what was set to the file now (it is written on destruction too).
    void Sync();

private:
    QSettings m_settings;
};

// Moves and shrinks `window` so that its frame lies inside the available
// area of the screen it is on, keeping at least its minimum size.
void FitOnScreen(QWidget *window);

// Puts `window` beside `anchor` (right of it, else left of it, else
// cascaded over it), inside the screen: a window opened from another must
// not hide it.
void PlaceBeside(QWidget *window, const QWidget *anchor);
