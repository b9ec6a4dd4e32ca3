#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The small machine-readable record a work folder keeps of its download
// (".quillora-work.json", UTF-8 JSON, written atomically): what the work is,
// where it came from, and every chapter of its table of contents in order
// with the outcome of its last download. The failed-list, "continue later"
// and the exports read it. Texts in memory are in the program's code page,
// like every other text; the file holds UTF-8.

inline constexpr const char *kWorkManifestFileName = ".quillora-work.json";
// Held (flock) while a manifest is read, changed and written back.
inline constexpr const char *kWorkLockFileName = ".quillora-work.lock";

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
    // The UUID every EPUB of this work carries, made at its first export and
    // kept, so a book exported again is the same book to a reader's library.
    std::string bookId;
    std::vector<ManifestChapter> chapters; // table-of-contents order
};

// Reads the manifest of `workFolder`. Nothing (and a one-line English note in
// `note`, when given) for a missing, damaged or foreign file: never fatal.
std::optional<WorkManifest> LoadWorkManifest(const std::filesystem::path &workFolder, std::string *note = nullptr);

// Writes it atomically (temporary file, fsync, rename). False on failure,
// with the system's reason in `error` when given.
bool SaveWorkManifest(const std::filesystem::path &workFolder, const WorkManifest &manifest,
                      std::string *error = nullptr);

// The file's text: UTF-8 JSON, one tab an indent level, keys sorted.
std::string WorkManifestText(const WorkManifest &manifest);

// True when the folder holds a manifest file at all, readable or not: a
// folder with a damaged manifest still belongs to someone.
bool HasWorkManifestFile(const std::filesystem::path &workFolder);

// An exclusive lock of a work folder (flock on its lock file), for as long
// as the object lives. Two downloads of one work, in one process or two,
// take turns for the manifest's read-modify-write instead of losing each
// other's updates. Blocks until the lock is free.
class WorkFolderLock {
public:
    explicit WorkFolderLock(const std::filesystem::path &workFolder);
    ~WorkFolderLock();
    WorkFolderLock(const WorkFolderLock &) = delete;
    WorkFolderLock &operator=(const WorkFolderLock &) = delete;

    // False when the lock file could not be opened (a read-only folder);
    // the system's reason is in error().
    bool locked() const { return m_fd >= 0; }
    const std::string &error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

// Reads the manifest, lets `change` alter it and writes it back, all under
// the folder's lock. `change` sees the manifest on disk (nothing when there
// is none or it cannot be read, with the reason in `note`) and returns false
// to leave the file as it is. False when the lock or the write failed, with
// the reason in `error`.
using ManifestChange = std::function<bool(std::optional<WorkManifest> &manifest, const std::string &note)>;
bool UpdateWorkManifest(const std::filesystem::path &workFolder, const ManifestChange &change,
                        std::string *error = nullptr);

// The manifest after a download: `listed` is the work as its table of
// contents lists it now (identity, order, titles); of its chapters those
// whose number is in `ended` carry this download's outcome, the others keep
// what `known` says of them. A chapter `known` holds and the table no longer
// lists is kept, where it stood. Chapters are matched by address (by title
// when the link could not be followed). Nothing known is ever dropped.
WorkManifest MergeWorkManifest(const std::optional<WorkManifest> &known, WorkManifest listed,
                               const std::set<int> &ended);

// True when a table of contents of `listed` chapters lists far fewer than
// the manifest knows (less than half): more likely a failing page than a
// work that lost its chapters.
bool ContentsShrank(const WorkManifest &known, std::size_t listed);

// The chapters the manifest names an existing, non-empty file for, inside
// the folder: address -> file name (code page). Whatever the file naming is
// now, that file is the chapter's. Chapters without an address are left out.
std::map<std::string, std::string> SavedFilesOf(const std::filesystem::path &workFolder, const WorkManifest &manifest);
