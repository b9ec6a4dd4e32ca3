#pragma once

#include <QStringList>

struct OpenedStore;
class QWidget;

// The first-start notes of OpenSourceStore as a window tells them: calm
// Chinese lines about the old program's Access file, and about a store that
// could not be made or is no usable store (empty, damaged, foreign): then
// the list of sources is empty for that reason, and the file was left as it
// is.
QStringList StoreSetupNoteTexts(const OpenedStore &opened);

// Shows those lines in one information box; nothing when there are none.
void ShowStoreSetupNotes(QWidget *parent, const OpenedStore &opened);
