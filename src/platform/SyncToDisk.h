#pragma once

#include <filesystem>
#include <vector>

// Pushing a file's bytes, or a folder's list of names, to the disk. A rename
// or link is only as durable as the folder entry it made, so a file that must
// survive a power cut is synced before it is put into place and its folder
// after. Both return false when the sync failed or the path cannot be opened.
bool SyncFileToDisk(const std::filesystem::path &file);
bool SyncFolderToDisk(const std::filesystem::path &folder);

// Many files made durable at once, for a writer that puts a batch of files
// into place together: the whole file system that holds `folder` is flushed
// (syncfs, one call however many files), or, where that fails, each of
// `files` (fdatasync). False when a file could not be flushed.
bool SyncFilesToDisk(const std::filesystem::path &folder, const std::vector<std::filesystem::path> &files);
