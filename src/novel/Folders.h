#pragma once

#include "fetch/HttpClient.h"
#include "platform/SyncToDisk.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Folders and files of the download. Paths are file-system paths (UTF-8 on
// this platform); the names that come from the code page are converted by
// WorkFolderPath and ChapterFilePath.

// A chapter file may be as large as a page may be (the fetch's limit): what
// the download saves, an export reads.
inline constexpr std::uintmax_t kMaxChapterFileBytes = kDefaultMaxBodyBytes;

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
// and call SyncFolderToDisk once after the last: until then a power loss may
// lose a rename (the file is missing), never a file's content.
bool WriteFileReplacing(const std::filesystem::path &path, std::string_view bytes, std::string *error = nullptr,
                        bool syncFolder = true);

// WriteFileReplacing in steps, for a writer that makes many files durable at
// once (one flush per batch instead of one per file): write each to its
// temporary file, flush them all, move each into place, flush the folder.
// Named only once its bytes are on the disk, a file is whole or absent after
// a power loss. WriteTemporaryBeside returns the temporary file (not yet
// flushed), or an empty path and the system's reason; SyncFilesToDisk
// flushes the batch. MoveIntoPlace renames, or removes the temporary file
// and gives the reason.
std::filesystem::path WriteTemporaryBeside(const std::filesystem::path &path, std::string_view bytes,
                                           std::string *error = nullptr);
bool MoveIntoPlace(const std::filesystem::path &temporary, const std::filesystem::path &path,
                   std::string *error = nullptr);

// Removes the temporary ".part" files that WriteFileReplacing leaves behind
// when its process is killed between the write and the rename. Files of a
// process that still runs are left alone. Returns how many were removed.
int RemoveStalePartFiles(const std::filesystem::path &folder);

// What became of reading one file of a work folder.
enum class FolderFileStatus {
    Ok,
    Missing,    // no such file
    Refused,    // not a regular file inside the folder: a symbolic link, a
                // folder, a device or pipe, or a name that leaves the folder
    TooLarge,   // larger than the limit asked for
    Unreadable, // the system refused to read it
};

struct FolderFile {
    FolderFileStatus status = FolderFileStatus::Missing;
    std::string bytes;  // the whole file when Ok
    std::string reason; // English, e.g. "a symbolic link", "larger than 64 MB"; empty when Ok
};

// Reads the file called `name` (a plain file name, UTF-8) inside `folder`,
// and only a regular file that lies there: a symbolic link is not followed
// (O_NOFOLLOW), anything but a regular file is refused before a byte is
// read, and no read waits on a pipe. For exports, which must never embed
// what a link in the folder points to.
FolderFile ReadFileInFolder(const std::filesystem::path &folder, const std::filesystem::path &name,
                            std::uintmax_t maxBytes);
