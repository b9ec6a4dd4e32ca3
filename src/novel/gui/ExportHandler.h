#pragma once

#include "novel/WorkExport.h"

class MainWindow;

// "导出" beside the download buttons: the downloaded chapters of the work on
// the page as one TXT (GB18030 or UTF-8) or an EPUB, written beside the
// work's folder. The message says where it went and which chapters were
// left out and why.
namespace ExportHandler {

// Adds the button (按钮_导出) and its menu of formats to the work page.
void Install(MainWindow &window);

// Exports the work loaded on the page.
void ExportLoadedWork(MainWindow &window, const ExportOptions &options);

} // namespace ExportHandler
