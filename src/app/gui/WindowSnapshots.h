#pragma once

#include <QString>

class MainWindow;

// A way to look at what the user sees without a person at the screen: with
// QUILLORA_SNAPSHOT_DIR set, the program writes pictures of its windows
// (the main window with each tab page, the reader, the source manager, the
// add dialog, the debug window, the about window, and a search that fails:
// its message and the debug window after it) into that folder and then
// closes. Used by scripts/screenshot.

// The folder named by QUILLORA_SNAPSHOT_DIR, or empty text.
QString SnapshotFolderRequested();

// Once the event loop runs: writes the pictures, then closes `window`.
void ScheduleSnapshots(MainWindow &window, const QString &folder);
