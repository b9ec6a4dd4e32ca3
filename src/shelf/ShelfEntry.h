#pragma once

#include "sources/SourceChoices.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// One work the user follows: where its folder is, the source and choices it
// was downloaded with, what its manifest counted, what the last check found
// and where the user stopped reading. Texts are in the program's code page,
// like every other text; the shelf file holds UTF-8.

// What the last check of a work came to.
enum class CheckState {
    Never,           // not checked yet
    NewChapters,     // the contents list chapters the folder does not have
    UpToDate,        // nothing new
    ContentsShrank,  // the contents list far fewer chapters than the folder knows: the site is failing
    Failed,          // the work page or the contents could not be fetched or read
    SourceMissing,   // the source the work came from is gone from the source store
    ManifestDamaged, // the work folder's manifest is missing or cannot be read
    Cancelled,       // stopped before it ended
};

// "new", "none", "shrank", "failed", "source-missing", "manifest-damaged",
// "cancelled", "" (never): the stored and the command line's word.
const char *CheckStateWord(CheckState state);
CheckState CheckStateFromWord(std::string_view word);
// True for the outcomes that say the check itself did not work.
bool CheckFailed(CheckState state);

// The reader's place in a work.
struct ReadingPosition {
    std::string address; // the chapter's address (code page); "" when nothing was read
    std::string title;   // the chapter's title (code page), for the shelf's 读到
    int chapter = 0;     // its 1-based row in the contents when it was read
    int place = 0;       // where in the chapter text the reader stood (characters from the start)

    bool empty() const { return address.empty() && chapter == 0; }
    bool operator==(const ReadingPosition &) const = default;
};

struct ShelfEntry {
    long long id = 0;             // the shelf number, assigned when added, never reused
    std::filesystem::path folder; // the work folder (absolute)

    std::string sourceId;    // the source's ID in the source store; "" when unknown
    std::string sourceName;  // the source's name when the work was added
    std::string sourcePrint; // SourcePrint of the source's texts then; "" when unknown
    SourceChoices choices;   // how the work page was fetched and read

    std::string workName;
    std::string author;          // "" when not known
    std::string workAddress;     // the work page
    std::string contentsAddress; // the table of contents, once a check found it
    std::string coverFile;       // inside the folder; "" when none

    int chaptersKnown = 0;
    int chaptersSaved = 0;
    int chaptersFailed = 0;

    std::int64_t checkedAt = 0; // Unix seconds of the last check; 0: never
    CheckState checkState = CheckState::Never;
    std::string checkMessage; // why it failed, or what the site did (UTF-8)
    int newChapters = 0;

    ReadingPosition reading;
    std::int64_t addedAt = 0; // Unix seconds
};

// A short fingerprint of the texts of a source that decide what a check and
// a download read (search address aside): a source changed since the work
// was added no longer matches it.
struct ActiveSource;
std::string SourcePrint(const ActiveSource &source);
