/*
 * Builds where the reader opens a shelf work, and keeps the reader's position on the shelf.
 * ReadingStartOf rebuilds a DownloadWork from the manifest, taking the source from the store when
 * it is still there, then picks the row by remembered address, else by remembered row, else the
 * first saved chapter. SaveReadingOf writes only when the work is on the shelf and the position
 * differs from the one stored.
 */
#include "ShelfReading.h"

#include "novel/WorkManifest.h"
#include "shelf/ShelfCheck.h"
#include "shelf/ShelfStore.h"

#include <algorithm>

std::optional<ReadingStart> ReadingStartOf(const ShelfEntry &entry, const SourceStore *sources)
{
    std::optional<WorkManifest> manifest = LoadWorkManifest(entry.folder);
    if (!manifest || manifest->chapters.empty())
        return std::nullopt;
    ReadingStart start;
    DownloadWork &work = start.work;
    // A source gone from the store still reads what is saved.
    if (std::optional<ActiveSource> source = CheckWorkFor(entry, sources).source)
        work.source = std::move(*source);
    // The manifest's source name replaces the store's, so the reader shows the name the work was
    // saved with.
    work.source.name = manifest->sourceName;
    work.name = manifest->workName;
    work.address = manifest->workAddress;
    work.data = manifest->workData;
    work.coverAddress = manifest->coverAddress;
    work.chapters.reserve(manifest->chapters.size());
    for (std::size_t i = 0; i < manifest->chapters.size(); ++i) {
        ManifestChapter &chapter = manifest->chapters[i];
        // Titles and addresses are moved out of the manifest; the outcomes stay in place for the
        // saved-chapter search below.
        work.chapters.push_back({static_cast<int>(i) + 1, std::move(chapter.title), std::move(chapter.address)});
    }

    const ReadingPosition &reading = entry.reading;
    const int count = static_cast<int>(work.chapters.size());
    // An empty remembered address skips the search, so it cannot match chapters that have empty
    // addresses.
    for (int i = 0; i < count && !reading.address.empty(); ++i) {
        if (work.chapters[static_cast<std::size_t>(i)].address == reading.address) {
            start.row = i;
            start.place = std::max(0, reading.place);
            return start;
        }
    }
    // A chapter whose address is gone (the site renumbered) is found by its
    // row, but a place in another text means nothing.
    if (reading.chapter >= 1 && reading.chapter <= count) {
        start.row = reading.chapter - 1;
        // A position without an address keeps its place; one whose address no longer matches opens
        // at the top, so chapter 7 with a stale address opens row 6 at place 0.
        start.place = reading.address.empty() ? std::max(0, reading.place) : 0;
        return start;
    }
    // With nothing remembered the first saved chapter opens; when none is saved, row stays 0.
    for (int i = 0; i < count; ++i) {
        if (manifest->chapters[static_cast<std::size_t>(i)].outcome == ChapterOutcome::Saved) {
            start.row = i;
            break;
        }
    }
    return start;
}

long long SaveReadingOf(const std::filesystem::path &programFolder, const std::filesystem::path &workFolder,
                        const ReadingPosition &position)
{
    ShelfStore shelf;
    if (workFolder.empty() || !shelf.Open(programFolder))
        return 0;
    const std::optional<ShelfEntry> entry = shelf.FindFolder(workFolder);
    // An unchanged position is not written and gives 0, as does a failed save.
    if (!entry || entry->reading == position || !shelf.SaveReading(entry->id, position))
        return 0;
    return entry->id;
}
