#pragma once

#include "novel/WorkExport.h"
#include "novel/gui/WorkflowSet.h"

struct WindowParts;

// "导出" beside the download buttons: the downloaded chapters of the work on
// the page as one TXT (GB18030 or UTF-8) or an EPUB, written beside the
// work's folder. The message says where it went and which chapters were
// left out and why.
namespace ExportHandler {

// Adds the button (按钮_导出) and its menu of formats to the work page; each
// exports the work loaded on the page then.
void Install(WindowParts &parts, WorkflowSet &workflows);

// Exports `loaded`, the work on the page.
void ExportLoadedWork(WindowParts &parts, const LoadedWork &loaded, const ExportOptions &options);

} // namespace ExportHandler
