#pragma once

#include "sources/SourceChoices.h"
#include "sources/SourceRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SourceStore;

// Sources as files people pass around: UTF-8 JSON with named fields and a
// format version, the expressions as the user typed them (apostrophes, not
// the store's quote token) and the source's choices.
//
//   {"format": "quillora-sources", "version": 1, "sources": [
//     {"name": "...", "searchAddress": "...", "searchList": "...",
//      "workData": "...", "workPicture": "...", "tableOfContents": "...",
//      "chapterLink": "...", "chapterContent": "...",
//      "choices": {"keywordForm": "UTF8", "fetchMode": 2, "transcoding": "自动"}}]}
//
// "choices" may be left out; unknown fields are ignored, so later versions
// can add fields that this one skips. Texts in memory are in the code page.
//
// Version 2 adds "extras" to an entry (SourceExtras.h, the keys of
// ExtrasKeys(), only those not at their default):
//   "extras": {"requestHeaders": "User-Agent: ...\nReferer: ...",
//              "keepCookies": true, "delayMs": 500, "chapterNextPage": "...", ...}
// A file is written as version 1 when no source has extras, so that earlier
// versions of the program still read it. A proxy's password is never written.

inline constexpr int kSourceFileVersion = 1;       // what a file without extras is written as
inline constexpr int kSourceFileExtrasVersion = 2; // with extras; the newest version read
inline constexpr const char *kSourceFileFormat = "quillora-sources";

struct SharedSource {
    ActiveSource source; // apostrophes as typed
    std::optional<SourceChoices> choices;

    bool operator==(const SharedSource &) const = default;
};

// The file's text (UTF-8, indented, ending in a newline).
std::string WriteSourceFile(const std::vector<SharedSource> &sources);

struct SourceFileReading {
    std::vector<SharedSource> sources;
    std::string problem; // one English line (UTF-8): which entry and why; empty when read

    bool ok() const { return problem.empty(); }
};

// Reads a file's text. Anything that is not a complete, well-formed source
// file (broken JSON, another format, a newer version, a missing or mistyped
// field, a bad choice) gives no sources and the reason.
SourceFileReading ReadSourceFile(std::string_view text);
// The same for a file on disk (at most 16 MB).
SourceFileReading ReadSourceFileAt(const std::filesystem::path &file);

// Why a source cannot be imported as it is (the first error of the check
// the dialogs make before saving, or a missing name). Empty when it can.
std::string CheckSharedSource(const ActiveSource &typed);

// The sources with the given IDs (all when `ids` is empty), in store order,
// ready for a file. An ID that names no source gives `problem`.
std::vector<SharedSource> SharedSourcesFromStore(const SourceStore &store, const std::vector<std::string> &ids,
                                                 std::string *problem = nullptr);

// What to do with a source whose name the store (or the file, earlier)
// already holds. A source the store already holds as it is (same texts, same
// choices) is never added twice, whatever the choice: it is left out and
// listed as identical.
enum class DuplicateNames {
    Rename,  // add it as "NAME (2)", "NAME (3)", ...
    Skip,    // leave it out
    Replace, // put it in place of the stored source of that name (same ID)
};

struct SourceImport {
    std::string problem;              // one English line (UTF-8); empty when imported
    std::vector<std::string> added;  // names as stored (code page), in file order (replaced ones too)
    std::vector<std::string> renamed; // "OLD -> NEW" for each renamed source (code page)
    std::vector<std::string> skipped; // names left out as duplicates (code page)
    std::vector<std::string> identical; // names left out: the store holds them as they are (code page)
    std::vector<std::string> replaced;  // names whose stored source was replaced (code page)

    bool ok() const { return problem.empty(); }
};

// Checks every source first, then adds them all in one transaction dated
// `date`: a bad entry or a store failure imports nothing.
SourceImport ImportSources(SourceStore &store, const std::vector<SharedSource> &sources, DuplicateNames duplicates,
                           const std::string &date);
