#pragma once

#include "novel/DownloadEngine.h"
#include "shelf/ShelfEntry.h"

#include <filesystem>
#include <optional>

class SourceStore;

// Reading a work of the shelf: where 继续阅读 opens it, and the reader's
// position kept on the shelf as the user reads.

// The work as the reader turns through it (its manifest's chapters, its
// source from the store by ID, so chapters not saved can still be fetched),
// the row to open and the place in it: the remembered chapter (by address,
// else by its row) and place; else the first saved chapter; else the first.
struct ReadingStart {
    DownloadWork work;
    int row = 0;   // 0-based in work.chapters
    int place = 0; // the character at the top of the reader's view
};
// Nothing when the work folder's manifest cannot be read or lists nothing.
std::optional<ReadingStart> ReadingStartOf(const ShelfEntry &entry, const SourceStore *sources);

// Keeps `position` as the reading position of the work saved in
// `workFolder`, when that work is on the shelf of `programFolder` (reading a
// work puts nothing on the shelf). The entry's shelf number, or 0 when none
// was changed.
long long SaveReadingOf(const std::filesystem::path &programFolder, const std::filesystem::path &workFolder,
                        const ReadingPosition &position);
