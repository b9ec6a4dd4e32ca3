#pragma once

#include <QPointer>

#include <functional>

class QMainWindow;
class ShelfWindow;
class WorkflowSet;
struct WindowParts;

// The shelf as the main window has it: a "书架" menu that opens the 书架
// window (Ctrl+B), and the answers to the window's requests. Opening a work
// puts it in the result list as a row of its own source and chooses it, as
// a click on a search result does; 继续阅读 turns the reader to the
// remembered chapter and place (saved chapters come from the work folder,
// without fetching), and the reader's place is kept on the shelf as the
// user reads; a folder opens in the file browser. The first start
// with a shelf puts the works saved before it on the shelf.
namespace ShelfAssembly {

// `chooseWork` opens the result list's current row, as a click on it does.
void Install(QMainWindow &window, WindowParts &parts, WorkflowSet &workflows, std::function<void()> chooseWork);

} // namespace ShelfAssembly
