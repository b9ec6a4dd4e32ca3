#pragma once

#include "sources/SourceRecord.h"

#include <QString>

#include <filesystem>
#include <functional>

class DebugWindow;
class PlatformHooks;
class QLabel;
class QWidget;
class ReaderWindow;
class ResultPage;
class SearchBar;
class TabControl;
class WindowChoices;
class WorkPage;
struct ReaderPage;

// The main window as its workflows see it: the parts they fill and read,
// and the few things only the window itself can do. The window makes one
// and hands it to each workflow; no workflow knows the window's class, so a
// workflow changes the window only through a part's typed calls.
struct WindowParts {
    // Parent of message boxes; results posted from background tasks are
    // dropped once it is gone.
    QWidget &window;
    std::filesystem::path programFolder;
    PlatformHooks &hooks;

    SearchBar &searchBar;
    WindowChoices &choices;
    TabControl &tabs;
    ResultPage &results;
    WorkPage &work;
    // A hidden box of the result list's cover size: each cover is drawn
    // there and captured.
    QLabel &coverSurface;

    // The source searches use, as the window holds it now.
    std::function<const ActiveSource &()> activeSource;
    // The status bar's line.
    std::function<void(const QString &)> showStatus;
    // Busy cursor and indicator on or off.
    std::function<void(bool)> showBusy;
    // The open debug window, or nullptr while there is none.
    std::function<DebugWindow *()> debugWindow;
    // Shows `page` in the reader (opened when there is none) and returns it.
    std::function<ReaderWindow *(const ReaderPage &)> showReader;
};
