#pragma once

#include <filesystem>

// Pushing a file's bytes, or a folder's list of names, to the disk. A rename
// or link is only as durable as the folder entry it made, so a file that must
// survive a power cut is synced before it is put into place and its folder
// after. Both return false when the sync failed or the path cannot be opened.
bool SyncFileToDisk(const std::filesystem::path &file);
bool SyncFolderToDisk(const std::filesystem::path &folder);
