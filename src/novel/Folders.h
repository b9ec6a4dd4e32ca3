#pragma once

#include <filesystem>
#include <string_view>

// Folders and files of the download. Paths are file-system paths (UTF-8 on
// this platform); the names that come from the code page are converted by
// WorkFolderPath and ChapterFilePath.

// True when `path` names an existing directory.
bool FolderExists(const std::filesystem::path &path);

// Creates every missing directory of `path`; true when it exists afterwards.
bool EnsureFolder(const std::filesystem::path &path);

// programFolder / source name / work name, each name made safe first
// (SafeFolderName), so the result always lies inside programFolder.
std::filesystem::path SourceFolderPath(const std::filesystem::path &programFolder, std::string_view sourceNameGbk);
std::filesystem::path WorkFolderPath(const std::filesystem::path &programFolder, std::string_view sourceNameGbk,
                                     std::string_view workNameGbk);

// workFolder / (CleanChapterTitle(title) + ".txt").
std::filesystem::path ChapterFilePath(const std::filesystem::path &workFolder, std::string_view chapterTitleGbk);

// Writes `bytes` to `path`, replacing any file there, through a temporary
// file in the same folder that is flushed to the disk (fsync) and renamed
// into place, after which the folder itself is flushed: the file holds either
// its old content or all of the new one, never part of it, also after a
// power loss. False when nothing could be written (the temporary file is
// removed again), with the system's reason in `error` when given.
// A caller writing many files into one folder may pass `syncFolder` false
// and call SyncFolder once after the last: until then a power loss may lose
// a rename (the file is missing), never a file's content.
bool WriteFileReplacing(const std::filesystem::path &path, std::string_view bytes, std::string *error = nullptr,
                        bool syncFolder = true);

// Flushes the folder's entries (renames, new files) to the disk.
void SyncFolder(const std::filesystem::path &folder);

// Removes the temporary ".part" files that WriteFileReplacing leaves behind
// when its process is killed between the write and the rename. Files of a
// process that still runs are left alone. Returns how many were removed.
int RemoveStalePartFiles(const std::filesystem::path &folder);
