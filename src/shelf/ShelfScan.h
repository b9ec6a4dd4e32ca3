#pragma once

#include "shelf/ShelfEntry.h"
#include "sources/SourceStore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ShelfStore;
struct WorkManifest;

// Putting works on the shelf: one folder at a time, or every work folder of
// the program folder at once ("shelf scan", and once at the first start with
// a shelf, for works saved before it existed).

// An entry for the work in `folder` as its manifest describes it: names,
// address, cover, the author when the work data names one, and the counts.
// No source yet (see AttachSource).
ShelfEntry EntryFromManifest(const std::filesystem::path &folder, const WorkManifest &manifest);

// The author a work data text names ("作者：NAME", "Author: NAME"); "" when
// it names none. Code page in and out.
std::string AuthorFromWorkData(const std::string &workData);

// The source of the store that the entry is checked with: the one with ID
// `sourceId` when given, else the first whose name is the entry's source
// name. Sets the entry's source ID, name, print and choices (the source's
// stored choices, else the window's initial ones). False when there is none.
bool AttachSource(ShelfEntry &entry, const SourceStore &sources, const std::string &sourceId = {});

// The work with shelf number `id` is checked and updated with the source of
// the store with ID `sourceId` from now on (its texts and choices as they
// are now): how a work whose source was deleted or changed goes on. False
// when there is no such source or the shelf cannot be written.
bool ChangeSource(ShelfStore &shelf, const SourceStore &sources, long long id, const std::string &sourceId);

// The source of the store with ID `id`, expressions as they are used
// (apostrophes, not the store's token).
std::optional<SourceRecord> FindSource(const SourceStore &sources, const std::string &id);

// The counts of a manifest: chapters listed, saved, failed.
struct ManifestCounts {
    int known = 0;
    int saved = 0;
    int failed = 0;
};
ManifestCounts CountsOf(const WorkManifest &manifest);

struct ShelfAddOutcome {
    ShelfEntry entry;
    bool added = false; // false: it was on the shelf already (entry is that one)
    std::string error;  // English; empty when the work is on the shelf now

    bool ok() const { return error.empty(); }
};

// Puts the work of `folder` on the shelf; the folder must hold a readable
// manifest. `sources` may be null (the source stays unknown).
ShelfAddOutcome AddWorkFolder(ShelfStore &shelf, const SourceStore *sources, const std::filesystem::path &folder,
                              const std::string &sourceId = {});

// A work that has no folder yet ("加入书架" on a loaded work, "shelf add
// WORK_URL"): its folder is made (named as a download would name it, with a
// manifest that names the work and no chapters yet) and it goes on the
// shelf, so an update fetches its chapters. Texts in the code page.
struct NewWork {
    std::string sourceName;
    std::string workName; // made usable as a download makes it
    std::string workAddress;
    std::string workData;
    std::string coverAddress;
    std::string contentsAddress; // "" when not known
};
ShelfAddOutcome AddNewWork(ShelfStore &shelf, const SourceStore *sources, const NewWork &work,
                           const std::string &sourceId = {});

// True when the folder holds a work manifest file (readable or not).
bool IsWorkFolder(const std::filesystem::path &folder);

// The work folders under the program folder (PROGRAM/SOURCE/WORK) that hold
// a manifest file, in name order.
std::vector<std::filesystem::path> WorkFoldersUnder(const std::filesystem::path &programFolder);

// The work folder under the program folder whose manifest names the work
// page `workAddress` (code page); nothing when no folder does.
std::optional<std::filesystem::path> FolderOfWork(const std::filesystem::path &programFolder,
                                                  const std::string &workAddress);

struct ScanReport {
    std::vector<ShelfEntry> added;
    int alreadyThere = 0;
    std::vector<std::string> problems; // English, one line per folder passed over
};

// Adds every work folder of the program folder that is not on the shelf.
// A damaged manifest is named in `problems` and passed over.
ScanReport ScanProgramFolder(ShelfStore &shelf, const SourceStore *sources);
