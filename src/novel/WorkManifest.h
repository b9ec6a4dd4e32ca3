#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The small machine-readable record a work folder keeps of its download
// (".quillora-work.json", UTF-8 JSON, written atomically): what the work is,
// where it came from, and every chapter of its table of contents in order
// with the outcome of its last download. The failed-list, "continue later"
// and the exports read it. Texts in memory are in the program's code page,
// like every other text; the file holds UTF-8.

inline constexpr const char *kWorkManifestFileName = ".quillora-work.json";

enum class ChapterOutcome {
    NotDownloaded, // listed, never tried (or not ticked)
    Saved,
    Failed,
};

struct ManifestChapter {
    int number = 0;        // 1-based row in the table of contents
    std::string title;     // cleaned title, as the chapter list shows it
    std::string address;   // resolved address ("" when the link was not followable)
    std::string fileName;  // file name inside the work folder ("" until saved)
    ChapterOutcome outcome = ChapterOutcome::NotDownloaded;
    std::string reason;    // why it failed (code page), "" otherwise
};

struct WorkManifest {
    int version = 1;
    std::string sourceName;
    std::string workName;
    std::string workAddress;
    std::string workData;
    std::string coverAddress;
    std::string coverFile; // the cover saved in the folder ("" when none)
    std::vector<ManifestChapter> chapters; // table-of-contents order
};

// Reads the manifest of `workFolder`. Nothing (and a one-line English note in
// `note`, when given) for a missing, damaged or foreign file: never fatal.
std::optional<WorkManifest> LoadWorkManifest(const std::filesystem::path &workFolder, std::string *note = nullptr);

// Writes it atomically (temporary file, fsync, rename). False on failure,
// with the system's reason in `error` when given.
bool SaveWorkManifest(const std::filesystem::path &workFolder, const WorkManifest &manifest,
                      std::string *error = nullptr);
