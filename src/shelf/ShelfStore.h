#pragma once

#include "shelf/ShelfEntry.h"
#include "sources/SourceStore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// The works the user follows: an SQLite file of its own beside the source
// store in the program folder ("quillora-shelf.db"), so the source store's
// tables stay as every reader of that file expects.
//
// The window and the command line may use the shelf at the same moment:
// every change is one statement or one short transaction over the columns
// it changes (a check never rewrites the reading position, and the reader
// never rewrites a check), and a statement waits for the other program's
// lock (SetBusyTimeout) instead of failing. Work folders inside the program
// folder are kept relative to it, so a program folder that moves keeps its
// shelf.
//
//   ShelfStore shelf;
//   if (!shelf.Open(programFolder)) ... StoreStatusText ...
//   for (const ShelfEntry &entry : shelf.List()) ...
class ShelfStore {
public:
    static constexpr const char *kFileName = "quillora-shelf.db";

    ShelfStore() = default;
    ~ShelfStore();
    ShelfStore(const ShelfStore &) = delete;
    ShelfStore &operator=(const ShelfStore &) = delete;

    // Opens the shelf of `programFolder`, making the file when there is none.
    StoreResult Open(const std::filesystem::path &programFolder);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    const std::filesystem::path &programFolder() const { return m_programFolder; }
    void SetBusyTimeout(int milliseconds);

    // Every entry, by shelf number. A row that cannot be an entry (no
    // folder) is left out and named in `damaged` (one English line each).
    std::vector<ShelfEntry> List(StoreResult *result = nullptr, std::vector<std::string> *damaged = nullptr) const;
    std::optional<ShelfEntry> Get(long long id) const;
    // The entry of a work folder, however the path is spelled.
    std::optional<ShelfEntry> FindFolder(const std::filesystem::path &folder) const;

    // Puts `entry` on the shelf and sets its id and addedAt. A folder that
    // is on the shelf already is left as it is; `added` says which, and the
    // entry gets the existing number.
    StoreResult Add(ShelfEntry &entry, bool *added = nullptr);
    // Takes the entry off the shelf (its files are not touched).
    StoreResult Remove(long long id);

    // What the folder's manifest counts now.
    StoreResult SaveCounts(long long id, int known, int saved, int failed);
    // A check's outcome; `contentsAddress` is kept when empty.
    StoreResult SaveCheck(long long id, CheckState state, const std::string &message, int newChapters,
                          std::int64_t checkedAt, const std::string &contentsAddress);
    StoreResult SaveReading(long long id, const ReadingPosition &position);
    // The source the work is checked and updated with from now on.
    StoreResult SaveSource(long long id, const std::string &sourceId, const std::string &sourceName,
                           const std::string &sourcePrint, const SourceChoices &choices);

    // The chapters (addresses, code page) an update set out to download and
    // has not ended: a killed update leaves them here, and the next one
    // takes them again although the manifest lists them already.
    std::vector<std::string> Pending(long long id) const;
    StoreResult AddPending(long long id, const std::vector<std::string> &addresses);
    StoreResult RemovePending(long long id, const std::vector<std::string> &addresses);

    // Whether the one-time adding of works saved before the shelf existed has run.
    bool FirstScanDone() const;
    StoreResult MarkFirstScanDone();

private:
    StoreResult Execute(const char *sql) const;
    StoreResult EndTransaction(StoreResult outcome) const;
    std::string StoredFolder(const std::filesystem::path &folder) const;
    std::filesystem::path FolderOf(const std::string &stored) const;

    sqlite3 *m_db = nullptr;
    std::filesystem::path m_programFolder;
    int m_busyTimeoutMs = 10000;
};
