#pragma once

#include "sources/SourceChoices.h"
#include "sources/SourceRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// Why a store operation did not do what was asked.
enum class StoreStatus {
    Ok,
    NotOpen,  // the store was never opened, or is not a database
    Missing,  // the file has gone from the program folder since it was opened
    Busy,     // another program holds the file locked
    ReadOnly, // the file or its folder cannot be written
    NoSuchRow,
    DiskFull, // no room left on the disk (or over the user's file size limit)
    Rejected, // any other refusal (a broken table, ...)
};

struct StoreResult {
    StoreStatus status = StoreStatus::Ok;
    explicit operator bool() const { return status == StoreStatus::Ok; }
};

class SourceStore;
// The extras of the first stored source named `name` (code page): what the
// active source, which the configuration file keeps as texts only, adds to
// them. Defaults when there is none.
SourceExtras StoredExtras(const SourceStore &store, const std::string &name);

// One calm English line for the terminal.
const char *StoreStatusText(StoreStatus status);

// The sources the user has defined: an SQLite file in the program folder,
// table `xiaoshuo` with the columns ID, 名称, BB .. HH, RQ in this order. Rows
// come back in the order they were added; ID is assigned on insert and never
// reused.
// Beside that table, keyed by ID: each source's choices, its tick for the
// search across sources, and its extras (one row per value that is not the
// default, so a source without extras keeps nothing there).
//
// Texts cross this class in the program's code page and are kept as UTF-8 in
// the file. Every statement binds its values, so no text (a name with an
// apostrophe, say) can change a statement. The texts are stored as given,
// except that an empty field is stored as "0": escaping the expressions'
// apostrophes is the caller's step (see QuoteToken.h), because the dialogs
// show the escaped texts.
class SourceStore {
public:
    static constexpr const char *kFileName = "voldTorva.db";

    enum class Mode { ReadWrite, ReadOnly };

    SourceStore() = default;
    ~SourceStore();
    SourceStore(const SourceStore &) = delete;
    SourceStore &operator=(const SourceStore &) = delete;

    // Opens an existing store file. False when it is missing or is not a
    // database with the table.
    bool Open(const std::filesystem::path &file, Mode mode = Mode::ReadWrite);
    // Makes a new file holding the empty table. False when the file exists.
    bool Create(const std::filesystem::path &file);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    const std::filesystem::path &file() const { return m_file; }

    // How long a statement waits for another program's lock before it gives
    // up with StoreStatus::Busy.
    void SetBusyTimeout(int milliseconds);

    // All rows in order; none when the store cannot be read.
    std::vector<SourceRecord> ListAll(StoreResult *result = nullptr) const;
    // The row added last.
    std::optional<SourceRecord> ReadLast() const;

    // Adds a row: the name and seven texts as given (empty ones as "0") and
    // `date` (see SourceDate.h).
    StoreResult Insert(const ActiveSource &texts, const std::string &date);
    // Adds the rows in order, all or none.
    StoreResult InsertAll(const std::vector<SourceRecord> &rows);
    // Replaces the texts and the date of the row whose ID text is `id`.
    StoreResult Update(const std::string &id, const ActiveSource &texts, const std::string &date);
    // Deletes the row with its choices and its tick, all or nothing.
    StoreResult Delete(const std::string &id);

    // The choices stored for source `id`; nothing when none were stored (or
    // they cannot be read): the caller then keeps the window's defaults. A
    // stored value that makes no sense falls back to that field's default.
    std::optional<SourceChoices> ReadChoices(const std::string &id) const;
    // Stores the choices of an existing source (NoSuchRow otherwise).
    StoreResult WriteChoices(const std::string &id, const SourceChoices &choices);
    // Changes a source's texts and its choices together: both or neither.
    StoreResult UpdateWithChoices(const std::string &id, const ActiveSource &texts, const std::string &date,
                                  const SourceChoices &choices);

    // Changes a source's texts, its extras (texts.extras) and, when given, its
    // choices together: all or none.
    StoreResult UpdateSource(const std::string &id, const ActiveSource &texts, const std::string &date,
                             const std::optional<SourceChoices> &choices);
    // The extras stored for source `id`; the defaults when none were stored
    // (or they cannot be read). ListAll and ReadLast fill them in already.
    SourceExtras ReadExtras(const std::string &id) const;

    // A source to add together with its choices (none: store no choices) and
    // its extras (row.source.extras).
    struct NewSource {
        SourceRecord row; // the ID is ignored
        std::optional<SourceChoices> choices;
        // The ID of a stored source this one takes the place of (its texts,
        // date and choices); "" to add a new row.
        std::string replaces = {};
    };
    // Adds (or puts in place) the sources in order with their choices, all
    // or none, in one transaction. The new IDs go to `ids` when given.
    StoreResult InsertWithChoices(const std::vector<NewSource> &sources, std::vector<std::string> *ids = nullptr);

    // The sources ticked for a search across sources, as ID texts in store
    // order. None when nothing is ticked, and also for a store made before
    // ticks existed (opened read-only, it never gains their table): such a
    // store has simply never been ticked.
    std::vector<std::string> ReadPicks(StoreResult *result = nullptr) const;
    // Ticks (`picked`) or unticks the sources `ids`, all or none: an ID that
    // names no source is NoSuchRow and changes nothing.
    StoreResult WritePicks(const std::vector<std::string> &ids, bool picked);

private:
    StoreResult CheckWritable() const;
    StoreResult InsertRow(const ActiveSource &texts, const std::string &date);
    StoreResult UpdateRow(long long key, const ActiveSource &texts, const std::string &date);
    // Whether source `id` may get choices written: the store is writable, the
    // ID is one, and the choices table is there. Sets `key`.
    StoreResult ReadyForChoices(const std::string &id, long long &key);
    StoreResult Execute(const char *sql) const;
    // Ends the transaction begun with "BEGIN IMMEDIATE": committed when
    // `outcome` is good (and rolled back if the commit fails), rolled back
    // otherwise. Returns what became of it.
    StoreResult EndTransaction(StoreResult outcome) const;
    StoreResult EnsureChoicesTable();
    StoreResult EnsurePicksTable();
    StoreResult EnsureExtrasTable();
    StoreResult ReadExtrasInto(std::vector<SourceRecord> &rows) const;
    StoreResult WriteExtrasRows(long long key, const SourceExtras &extras);
    // Nothing when the store cannot say.
    std::optional<bool> HasTable(const char *name) const;
    // Runs a statement whose one parameter is a source's key.
    StoreResult RunWithKey(const char *sql, long long key);
    StoreResult RowExists(long long key) const;
    StoreResult WriteChoicesRow(long long key, const SourceChoices &choices);

    sqlite3 *m_db = nullptr;
    std::filesystem::path m_file;
    int m_busyTimeoutMs = 2000;
};
