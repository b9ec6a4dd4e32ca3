#pragma once

#include "shelf/ShelfEntry.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QMainWindow;
class ShelfWindow;
class WorkflowSet;
struct WindowParts;

// The shelf as the main window has it: a "书架" menu that opens the 书架
// window (Ctrl+B), and the answers to the window's requests. Opening a work
// puts it in the result list as a row of its own source and chooses it, as
// a click on a search result does; 继续阅读 shows the remembered chapter
// from the work folder, without fetching, when it was saved (the work is
// opened otherwise); a folder opens in the file browser. The first start
// with a shelf puts the works saved before it on the shelf.
namespace ShelfAssembly {

// `chooseWork` opens the result list's current row, as a click on it does.
void Install(QMainWindow &window, WindowParts &parts, WorkflowSet &workflows, std::function<void()> chooseWork);

// The text of the saved chapter the reading position names (else the first
// saved chapter) and its title, code page; nothing when none is saved.
struct SavedChapter {
    std::string title;
    std::string text;
};
std::optional<SavedChapter> ReadSavedChapter(const ShelfEntry &entry);

} // namespace ShelfAssembly
