#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;
class SourceStore;

// "导入" and "导出" of the source manager: sources to and from a source file
// (see SourceFile.h). Each asks for the file, does the work and tells the
// user in a message box what came of it.
namespace SourceFileActions {

// Exports the sources with the given IDs (all when empty).
void Export(QWidget *parent, const SourceStore &store, const std::vector<std::string> &ids);

// Imports a file, renaming sources whose name is taken; true when any
// source was added.
bool Import(QWidget *parent, SourceStore &store);

// The file dialog an export (`save`) or an import asks with, not yet shown.
QFileDialog *NewFileDialog(QWidget *parent, bool save);

// Test hook: while set, it names the file instead of a file dialog (an empty
// name cancels). `save` tells an export from an import.
using FileChooser = std::function<QString(bool save)>;
void SetFileChooser(FileChooser chooser);

} // namespace SourceFileActions
