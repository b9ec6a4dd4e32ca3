/*
 * Keeps the user's sources in an SQLite file: one ten-column table of texts, plus three companion
 * tables keyed by the same ID for choices, search ticks and extras. Texts are turned from the code
 * page into UTF-8 as they are bound, and back as they are read. IDs travel as "%.13g" text and are
 * turned back into integer keys by ParseId. Writes that touch more than one row first check that
 * the file still exists, then run between "BEGIN IMMEDIATE" and EndTransaction, which commits or
 * rolls back. Reads fetch the main rows first and then fill in their extras with ReadExtrasInto.
 * The companion tables are created when a store is opened read-write or at the first write that
 * needs them, because older stores lack them.
 */
#include "SourceStore.h"

#include "text/CodePage.h"

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The column order is load-bearing: ReadRow and BindTexts go by position (name, BB to HH, RQ).
// AUTOINCREMENT keeps SQLite from handing out the ID of a deleted row again.
constexpr const char *kCreateTable =
    "CREATE TABLE xiaoshuo ("
    "ID INTEGER PRIMARY KEY AUTOINCREMENT, "
    "名称 TEXT, BB TEXT, CC TEXT, DD TEXT, EE TEXT, FF TEXT, GG TEXT, HH TEXT, RQ TEXT)";
// "SELECT *" is read by position, so ListAll and ReadLast first check that at least kColumnCount
// columns came back.
constexpr const char *kSelectAll = "SELECT * FROM xiaoshuo ORDER BY ID";
constexpr const char *kSelectLast = "SELECT * FROM xiaoshuo ORDER BY ID DESC LIMIT 1";
// Parameters 1 to 8 take the name and the seven texts and 9 takes the date, in the order BindTexts
// binds them.
constexpr const char *kInsert =
    "INSERT INTO xiaoshuo (名称, BB, CC, DD, EE, FF, GG, HH, RQ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// BindTexts fills ?1 to ?9 exactly as for kInsert; UpdateRow then binds the key to ?10.
constexpr const char *kUpdate =
    "UPDATE xiaoshuo SET 名称 = ?1, BB = ?2, CC = ?3, DD = ?4, EE = ?5, FF = ?6, GG = ?7, HH = ?8, RQ = ?9 "
    "WHERE ID = ?10";
constexpr const char *kDelete = "DELETE FROM xiaoshuo WHERE ID = ?1";
// Counts the ID, the name, seven texts and the date: 1 + 1 + 7 + 1 = 10.
constexpr int kColumnCount = 10;
// At most one choices row per source, because ID is the primary key.
constexpr const char *kCreateChoicesTable =
    "CREATE TABLE IF NOT EXISTS source_choices ("
    "ID INTEGER PRIMARY KEY, keyword_form TEXT, fetch_mode INTEGER, transcoding TEXT)";
constexpr const char *kSelectChoices =
    "SELECT keyword_form, fetch_mode, transcoding FROM source_choices WHERE ID = ?1";
// Writing choices again for the same ID replaces the old row instead of failing on the primary
// key.
constexpr const char *kWriteChoices =
    "INSERT OR REPLACE INTO source_choices (ID, keyword_form, fetch_mode, transcoding) VALUES (?1, ?2, ?3, ?4)";
constexpr const char *kDeleteChoices = "DELETE FROM source_choices WHERE ID = ?1";
constexpr const char *kRowExists = "SELECT 1 FROM xiaoshuo WHERE ID = ?1";
// The sources ticked for a search across sources: a table of its own, so the
// ten columns of `xiaoshuo` stay as every other reader of the file expects.
constexpr const char *kPicksTable = "search_picks";
// A source is ticked when its ID has a row here, and unticked when it does not.
constexpr const char *kCreatePicksTable = "CREATE TABLE IF NOT EXISTS search_picks (ID INTEGER PRIMARY KEY)";
// Joined with the sources, so that a tick left behind by a program that
// deleted its source without knowing this table never counts.
constexpr const char *kSelectPicks =
    "SELECT search_picks.ID FROM search_picks JOIN xiaoshuo ON xiaoshuo.ID = search_picks.ID ORDER BY search_picks.ID";
// Ticking an already ticked source is no error and leaves a single row.
constexpr const char *kWritePick = "INSERT OR IGNORE INTO search_picks (ID) VALUES (?1)";
constexpr const char *kDeletePick = "DELETE FROM search_picks WHERE ID = ?1";
// What a source adds to its row (SourceExtras): one row per value that
// differs from its default, so a source without extras has none, and the
// ten columns of `xiaoshuo` stay as they are.
constexpr const char *kExtrasTable = "source_extras";
// The key (ID, key) allows one value per name per source. WriteExtrasRows deletes a source's rows
// before inserting, so the plain INSERT in kWriteExtra does not meet old rows.
constexpr const char *kCreateExtrasTable =
    "CREATE TABLE IF NOT EXISTS source_extras (ID INTEGER NOT NULL, key TEXT NOT NULL, value TEXT, "
    "PRIMARY KEY (ID, key))";
// Used when several rows are filled at once; kSelectExtrasOf serves a single row.
constexpr const char *kSelectExtras = "SELECT ID, key, value FROM source_extras ORDER BY ID";
constexpr const char *kSelectExtrasOf = "SELECT ID, key, value FROM source_extras WHERE ID = ?1";
constexpr const char *kWriteExtra = "INSERT INTO source_extras (ID, key, value) VALUES (?1, ?2, ?3)";
constexpr const char *kDeleteExtras = "DELETE FROM source_extras WHERE ID = ?1";
// Lets HasTable tell a missing companion table apart from a failed query.
constexpr const char *kTableExists = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1";

// Each Statement is finalized when it leaves scope, early returns included.
struct StatementFinalizer {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

StoreStatus StatusOf(int code)
{
    // Masks extended codes down to their primary code, e.g. SQLITE_BUSY_SNAPSHOT (517) & 0xff = 5
    // = SQLITE_BUSY gives Busy. DONE and ROW count as Ok, so a step's result can be passed
    // straight in.
    switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return StoreStatus::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreStatus::Busy;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return StoreStatus::ReadOnly;
    case SQLITE_NOTADB: return StoreStatus::NotOpen;
    default: return StoreStatus::Rejected;
    }
}

// A write that failed for want of room: SQLite says SQLITE_FULL when the
// disk filled up, and an I/O error when the system refused the write for a
// size or quota limit; both mean the same to the user.
StoreStatus StatusOf(sqlite3 *db, int code)
{
    // Extended I/O codes fall into this test too, e.g. SQLITE_IOERR_WRITE (778) & 0xff = 10 =
    // SQLITE_IOERR.
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL)
        return StoreStatus::DiskFull;
    if (primary == SQLITE_IOERR && db != nullptr) {
        // The failed write's errno is kept by the file itself; the
        // connection's may have been overwritten by the rollback after it.
        int fileError = 0;
        // If the file control fails, fileError stays 0, which matches none of the three errno
        // values, so only the connection's errno is judged.
        sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &fileError);
        for (const int error : {fileError, sqlite3_system_errno(db)})
            if (error == ENOSPC || error == EFBIG || error == EDQUOT)
                return StoreStatus::DiskFull;
    }
    // Any other I/O error ends up as Rejected through the generic mapping.
    return StatusOf(code);
}

// Gives a null Statement on failure. The raw code goes to `code` when asked, so callers can still
// tell Busy or ReadOnly from a broken table.
Statement Prepare(sqlite3 *db, const char *sql, int *code = nullptr)
{
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (code != nullptr)
        *code = rc;
    return Statement(rc == SQLITE_OK ? statement : nullptr);
}

// Empty fields are kept as "0", as every version of the program has done.
std::string StoredForm(const std::string &text)
{
    // The stored "0" is not turned back on reading: ColumnText returns "0" for such a field.
    return text.empty() ? std::string("0") : text;
}

bool BindText(sqlite3_stmt *statement, int index, const std::string &gbk)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because `utf8` dies when this function
    // returns.
    const std::string utf8 = GbkToUtf8(gbk);
    return sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

bool BindTexts(sqlite3_stmt *statement, const ActiveSource &texts, const std::string &date)
{
    // Binds 1 to 8 in column order and stops at the first failed bind. The date, bound last as 9,
    // does not pass through StoredForm, so an empty date is stored empty.
    const std::string *fields[] = {&texts.name,        &texts.searchAddress,   &texts.searchList,
                                   &texts.workData,    &texts.workPicture,     &texts.tableOfContents,
                                   &texts.chapterLink, &texts.chapterContent};
    int index = 1;
    for (const std::string *field : fields) {
        if (!BindText(statement, index++, StoredForm(*field)))
            return false;
    }
    return BindText(statement, index, date);
}

// The ID as the list shows it ("%.13g" of the stored number) back to the key.
std::optional<sqlite3_int64> ParseId(const std::string &id)
{
    if (id.empty())
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(id.c_str(), &end);
    // Accepts only a whole finite number with nothing after it: "42" gives 42, while "42.5", "42x"
    // and "inf" give nothing. The 9e18 bound keeps the cast within the signed 64-bit range (about
    // 9.22e18).
    if (end != id.c_str() + id.size() || !std::isfinite(value) || value != std::floor(value) ||
        std::fabs(value) > 9.0e18)
        return std::nullopt;
    return static_cast<sqlite3_int64>(value);
}

std::string IdText(double id)
{
    char buffer[64];
    // A whole number prints without a fraction or an exponent, e.g. 42 gives "42". This is the
    // same text ReadRow and ReadPicks produce, so IDs compare as strings.
    std::snprintf(buffer, sizeof buffer, "%.13g", id);
    return buffer;
}

std::string ColumnText(sqlite3_stmt *statement, int column)
{
    // The text is fetched before its byte count, so the length is that of the UTF-8 form. A NULL
    // column reads as an empty string.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (text == nullptr)
        return {};
    return Utf8ToGbk(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(statement, column))));
}

SourceRecord ReadRow(sqlite3_stmt *statement)
{
    SourceRecord row;
    // The ID is read as a double and formatted by IdText, so ParseId accepts it when it comes back
    // from the caller.
    row.id = IdText(sqlite3_column_double(statement, 0));
    // Columns 1 to 9 land in these nine strings in order. The extras stay at their defaults until
    // ReadExtrasInto fills them.
    std::string *fields[] = {&row.source.name,        &row.source.searchAddress,   &row.source.searchList,
                             &row.source.workData,    &row.source.workPicture,     &row.source.tableOfContents,
                             &row.source.chapterLink, &row.source.chapterContent,  &row.date};
    int column = 1;
    for (std::string *field : fields)
        *field = ColumnText(statement, column++);
    return row;
}

} // namespace

const char *StoreStatusText(StoreStatus status)
{
    switch (status) {
    case StoreStatus::Ok: return "done";
    case StoreStatus::NotOpen: return "the source store could not be opened";
    case StoreStatus::Missing: return "the source store file is missing";
    case StoreStatus::Busy: return "the source store is locked by another program; try again later";
    case StoreStatus::ReadOnly: return "the source store cannot be written (read-only)";
    case StoreStatus::NoSuchRow: return "no source has that ID";
    case StoreStatus::DiskFull: return "the disk is full; the source store was not changed";
    case StoreStatus::Rejected: return "the source store refused the change";
    }
    // Reached only for a value outside the enum.
    return "unknown store status";
}

SourceStore::~SourceStore()
{
    Close();
}

bool SourceStore::Open(const fs::path &file, Mode mode)
{
    // Any earlier connection is dropped first, so a failed Open leaves the store closed.
    Close();
    std::error_code ec;
    // Rejects a missing path or a directory before SQLite is asked; without SQLITE_OPEN_CREATE,
    // SQLite would not make the file anyway.
    if (!fs::is_regular_file(file, ec))
        return false;
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // SQLite may hand back a connection even when opening fails; Close releases it.
    if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    m_file = file;
    // Set before the probe, so a short lock held by another program is waited out rather than
    // failing the probe.
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    // A file that is not a database, or lacks the table, is no store. A lock
    // held by another program is no reason to give up on the file.
    int code = SQLITE_OK;
    // Compiling the query fails when the file is no database or has no `xiaoshuo` table. A Busy
    // failure still keeps the store open, and its later calls report Busy themselves.
    const Statement probe = Prepare(m_db, kSelectLast, &code);
    if (!probe && StatusOf(code) != StoreStatus::Busy) {
        Close();
        return false;
    }
    // A store made by an earlier version lacks the choices and ticks tables;
    // a store that cannot take them now gets them at their first write.
    if (mode == Mode::ReadWrite) {
        // The results are ignored: a read-only or locked file still opens. ReadyForChoices,
        // InsertWithChoices, WritePicks and UpdateSource run their Ensure step again before
        // writing.
        EnsureChoicesTable();
        EnsurePicksTable();
        EnsureExtrasTable();
    }
    return true;
}

bool SourceStore::Create(const fs::path &file)
{
    Close();
    std::error_code ec;
    // Refuses any existing path, so Create never takes over a file that is already there.
    if (fs::exists(file, ec))
        return false;
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    m_file = file;
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    // If any table fails, the connection is closed and the half-made file removed, so a later
    // Create finds no file in the way.
    if (!Execute(kCreateTable) || !Execute(kCreateChoicesTable) || !Execute(kCreatePicksTable) ||
        !Execute(kCreateExtrasTable)) {
        Close();
        fs::remove(file, ec);
        return false;
    }
    return true;
}

void SourceStore::Close()
{
    // sqlite3_close_v2 puts off the real close until every statement is finalized.
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_file.clear();
}

void SourceStore::SetBusyTimeout(int milliseconds)
{
    // Also kept for Open and Create, which apply it to each new connection.
    m_busyTimeoutMs = milliseconds;
    if (m_db != nullptr)
        sqlite3_busy_timeout(m_db, milliseconds);
}

std::vector<SourceRecord> SourceStore::ListAll(StoreResult *result) const
{
    std::vector<SourceRecord> rows;
    StoreResult outcome;
    // `result`, when given, is set on every path, and a failure always returns an empty list,
    // never a partial one.
    if (m_db == nullptr) {
        outcome.status = StoreStatus::NotOpen;
    } else {
        int code = SQLITE_OK;
        const Statement query = Prepare(m_db, kSelectAll, &code);
        // A table with fewer than ten columns compiles but is reported as Rejected, so ReadRow
        // never reads past the last column.
        if (!query || sqlite3_column_count(query.get()) < kColumnCount) {
            outcome.status = query ? StoreStatus::Rejected : StatusOf(code);
        } else {
            while ((code = sqlite3_step(query.get())) == SQLITE_ROW)
                rows.push_back(ReadRow(query.get()));
            if (code != SQLITE_DONE) {
                rows.clear();
                outcome.status = StatusOf(code);
            } else if (const StoreResult extras = ReadExtrasInto(rows); !extras) {
                rows.clear();
                outcome = extras;
            }
        }
    }
    if (result != nullptr)
        *result = outcome;
    return rows;
}

std::optional<SourceRecord> SourceStore::ReadLast() const
{
    if (m_db == nullptr)
        return std::nullopt;
    const Statement query = Prepare(m_db, kSelectLast);
    // An empty store and a failure both give nothing.
    if (!query || sqlite3_column_count(query.get()) < kColumnCount || sqlite3_step(query.get()) != SQLITE_ROW)
        return std::nullopt;
    // Wrapped in a one-element vector, so ReadExtrasInto takes its single-ID query.
    std::vector<SourceRecord> row = {ReadRow(query.get())};
    if (!ReadExtrasInto(row))
        return std::nullopt;
    return row.front();
}

StoreResult SourceStore::CheckWritable() const
{
    if (m_db == nullptr)
        return {StoreStatus::NotOpen};
    // SQLite would go on writing into a file that was deleted or moved away
    // under it; the user would lose every change.
    std::error_code ec;
    // Only the path is checked; read-only files and locks show up when the write itself runs.
    if (!fs::is_regular_file(m_file, ec))
        return {StoreStatus::Missing};
    return {};
}

StoreResult SourceStore::Execute(const char *sql) const
{
    // Goes through the db-aware StatusOf, so a COMMIT that finds the disk full reports DiskFull.
    return {StatusOf(m_db, sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr))};
}

StoreResult SourceStore::EndTransaction(StoreResult outcome) const
{
    if (!outcome) {
        Execute("ROLLBACK");
        return outcome;
    }
    const StoreResult commit = Execute("COMMIT");
    // A failed COMMIT can leave the transaction open (a lock, for one), so ROLLBACK ends it. The
    // commit's status, not the rollback's, is what the caller gets.
    if (!commit)
        Execute("ROLLBACK");
    return commit;
}

StoreResult SourceStore::InsertRow(const ActiveSource &texts, const std::string &date)
{
    int code = SQLITE_OK;
    // Neither checks the file nor opens a transaction: Insert, InsertAll and InsertWithChoices do
    // those first.
    const Statement statement = Prepare(m_db, kInsert, &code);
    if (!statement)
        return {StatusOf(code)};
    if (!BindTexts(statement.get(), texts, date))
        return {StoreStatus::Rejected};
    return {StatusOf(m_db, sqlite3_step(statement.get()))};
}

StoreResult SourceStore::Insert(const ActiveSource &texts, const std::string &date)
{
    if (const StoreResult check = CheckWritable(); !check)
        return check;
    // A single statement, so SQLite's own implicit transaction covers it.
    return InsertRow(texts, date);
}

StoreResult SourceStore::InsertAll(const std::vector<SourceRecord> &rows)
{
    if (const StoreResult check = CheckWritable(); !check)
        return check;
    // IMMEDIATE takes the write lock at once, so a store locked by another program fails here
    // before any row is added.
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    // Starts as Ok, so an empty `rows` commits an empty transaction and reports Ok. The rows' own
    // IDs are not used: each row gets a fresh one.
    StoreResult inserted;
    for (const SourceRecord &row : rows) {
        inserted = InsertRow(row.source, row.date);
        if (!inserted)
            break;
    }
    return EndTransaction(inserted);
}

StoreResult SourceStore::Update(const std::string &id, const ActiveSource &texts, const std::string &date)
{
    if (const StoreResult check = CheckWritable(); !check)
        return check;
    const std::optional<sqlite3_int64> key = ParseId(id);
    // An ID that does not parse is reported like an ID with no row.
    if (!key)
        return {StoreStatus::NoSuchRow};
    return UpdateRow(*key, texts, date);
}

StoreResult SourceStore::UpdateRow(long long key, const ActiveSource &texts, const std::string &date)
{
    int code = SQLITE_OK;
    const Statement statement = Prepare(m_db, kUpdate, &code);
    if (!statement)
        return {StatusOf(code)};
    // Only the name, texts and date are written; the extras in `texts` are left alone here.
    if (!BindTexts(statement.get(), texts, date) || sqlite3_bind_int64(statement.get(), 10, key) != SQLITE_OK)
        return {StoreStatus::Rejected};
    if (const StoreStatus status = StatusOf(m_db, sqlite3_step(statement.get())); status != StoreStatus::Ok)
        return {status};
    // An UPDATE that matches no row still succeeds, so the count of changed rows is what shows
    // NoSuchRow.
    return {sqlite3_changes(m_db) > 0 ? StoreStatus::Ok : StoreStatus::NoSuchRow};
}

StoreResult SourceStore::UpdateWithChoices(const std::string &id, const ActiveSource &texts, const std::string &date,
                                           const SourceChoices &choices)
{
    sqlite3_int64 key = 0;
    // Runs before BEGIN, so creating the choices table, if needed, happens outside the
    // transaction.
    if (const StoreResult ready = ReadyForChoices(id, key); !ready)
        return ready;
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    // Choices are written only after the row was found and changed, so a missing source gets no
    // choices row and NoSuchRow rolls back.
    StoreResult outcome = UpdateRow(key, texts, date);
    if (outcome)
        outcome = WriteChoicesRow(key, choices);
    return EndTransaction(outcome);
}

StoreResult SourceStore::Delete(const std::string &id)
{
    if (const StoreResult check = CheckWritable(); !check)
        return check;
    const std::optional<sqlite3_int64> key = ParseId(id);
    if (!key)
        return {StoreStatus::NoSuchRow};
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    // Deleting no row is turned into NoSuchRow, which rolls back in EndTransaction.
    StoreResult outcome = RunWithKey(kDelete, *key);
    if (outcome && sqlite3_changes(m_db) == 0)
        outcome = {StoreStatus::NoSuchRow};
    // IDs are never reused, so choices or a tick left behind would only be
    // clutter; a store from before those tables simply has none to delete.
    const std::pair<const char *, const char *> companions[] = {
        {"source_choices", kDeleteChoices}, {kPicksTable, kDeletePick}, {kExtrasTable, kDeleteExtras}};
    for (const auto &[table, sql] : companions) {
        if (!outcome)
            break;
        // An absent companion table is skipped. When HasTable cannot tell, the delete is reported
        // as Rejected and the whole transaction rolls back.
        const std::optional<bool> present = HasTable(table);
        if (!present)
            outcome = {StoreStatus::Rejected};
        else if (*present)
            outcome = RunWithKey(sql, *key);
    }
    return EndTransaction(outcome);
}

// Changed-row counts are not checked here; callers read sqlite3_changes when they need them.
StoreResult SourceStore::RunWithKey(const char *sql, long long key)
{
    int code = SQLITE_OK;
    const Statement statement = Prepare(m_db, sql, &code);
    if (!statement)
        return {StatusOf(code)};
    if (sqlite3_bind_int64(statement.get(), 1, key) != SQLITE_OK)
        return {StoreStatus::Rejected};
    return {StatusOf(m_db, sqlite3_step(statement.get()))};
}

std::optional<bool> SourceStore::HasTable(const char *name) const
{
    const Statement query = Prepare(m_db, kTableExists);
    // SQLITE_STATIC binds without copying. Every caller passes a string literal or a constant,
    // which outlives the statement.
    if (!query || sqlite3_bind_text(query.get(), 1, name, -1, SQLITE_STATIC) != SQLITE_OK)
        return std::nullopt;
    const int code = sqlite3_step(query.get());
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return std::nullopt;
}

StoreResult SourceStore::RowExists(long long key) const
{
    const Statement exists = Prepare(m_db, kRowExists);
    if (!exists || sqlite3_bind_int64(exists.get(), 1, key) != SQLITE_OK)
        return {StoreStatus::Rejected};
    // ROW maps to Ok and DONE to NoSuchRow; any other step code goes through StatusOf.
    const int found = sqlite3_step(exists.get());
    if (found == SQLITE_DONE)
        return {StoreStatus::NoSuchRow};
    return {StatusOf(found)};
}

StoreResult SourceStore::EnsureChoicesTable()
{
    return Execute(kCreateChoicesTable);
}

std::optional<SourceChoices> SourceStore::ReadChoices(const std::string &id) const
{
    const std::optional<sqlite3_int64> key = ParseId(id);
    // An unparsable ID and a closed store both give nothing, just as a source with no stored
    // choices does.
    if (m_db == nullptr || !key)
        return std::nullopt;
    const Statement query = Prepare(m_db, kSelectChoices);
    if (!query || sqlite3_bind_int64(query.get(), 1, *key) != SQLITE_OK || sqlite3_step(query.get()) != SQLITE_ROW)
        return std::nullopt;
    SourceChoices choices;
    // The views point into SQLite's buffer for the current row, so they are used at once, before
    // the statement moves on or is finalized.
    const auto text = [&query](int column) {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(query.get(), column));
        return bytes == nullptr ? std::string_view()
                                : std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(query.get(), column)));
    };
    // Each field falls back on its own: an unknown keyword form keeps its default while the other
    // two are still read.
    choices.keywordForm = KeywordFormFromText(text(0)).value_or(choices.keywordForm);
    choices.fetchMode = FetchModeFromNumber(sqlite3_column_int64(query.get(), 1)).value_or(choices.fetchMode);
    choices.transcoding = TranscodingChoiceFromText(text(2)).value_or(choices.transcoding);
    return choices;
}

StoreResult SourceStore::WriteChoicesRow(long long key, const SourceChoices &choices)
{
    int code = SQLITE_OK;
    const Statement statement = Prepare(m_db, kWriteChoices, &code);
    if (!statement)
        return {StatusOf(code)};
    // Both texts are bound with SQLITE_STATIC below, so they must stay valid until the statement
    // is finalized.
    const char *form = KeywordFormText(choices.keywordForm);
    const char *transcoding = TranscodingChoiceText(choices.transcoding);
    if (sqlite3_bind_int64(statement.get(), 1, key) != SQLITE_OK ||
        sqlite3_bind_text(statement.get(), 2, form, -1, SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_int(statement.get(), 3, static_cast<int>(choices.fetchMode)) != SQLITE_OK ||
        sqlite3_bind_text(statement.get(), 4, transcoding, -1, SQLITE_STATIC) != SQLITE_OK)
        return {StoreStatus::Rejected};
    return {StatusOf(sqlite3_step(statement.get()))};
}

StoreResult SourceStore::WriteChoices(const std::string &id, const SourceChoices &choices)
{
    sqlite3_int64 key = 0;
    if (const StoreResult ready = ReadyForChoices(id, key); !ready)
        return ready;
    // Needed because INSERT OR REPLACE would otherwise store choices under an ID with no source.
    if (const StoreResult exists = RowExists(key); !exists)
        return exists;
    return WriteChoicesRow(key, choices);
}

StoreResult SourceStore::ReadyForChoices(const std::string &id, long long &key)
{
    // The order keeps a bad ID from creating the choices table: the file check, then the parse,
    // and only then the table. `key` is set only when the parse succeeds.
    if (const StoreResult check = CheckWritable(); !check)
        return check;
    const std::optional<sqlite3_int64> parsed = ParseId(id);
    if (!parsed)
        return {StoreStatus::NoSuchRow};
    key = *parsed;
    return EnsureChoicesTable();
}

StoreResult SourceStore::InsertWithChoices(const std::vector<NewSource> &sources, std::vector<std::string> *ids)
{
    if (const StoreResult check = CheckWritable(); !check)
        return check;
    // Both tables are made before BEGIN, so a failure here leaves no transaction open.
    if (const StoreResult table = EnsureChoicesTable(); !table)
        return table;
    if (const StoreResult table = EnsureExtrasTable(); !table)
        return table;
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    std::vector<std::string> added;
    for (const NewSource &source : sources) {
        StoreResult inserted;
        sqlite3_int64 key = 0;
        if (source.replaces.empty()) {
            inserted = InsertRow(source.row.source, source.row.date);
            // Only the insert just stepped on this connection sets the rowid, so `key` is the new
            // row's ID whenever `inserted` is Ok.
            key = sqlite3_last_insert_rowid(m_db);
        } else {
            const std::optional<sqlite3_int64> replaced = ParseId(source.replaces);
            // A replaced source must exist: its ID is checked before UpdateRow, which rewrites the
            // texts and date but keeps the ID.
            inserted = replaced ? RowExists(*replaced) : StoreResult{StoreStatus::NoSuchRow};
            if (inserted) {
                key = *replaced;
                inserted = UpdateRow(key, source.row.source, source.row.date);
            }
        }
        // Without choices given, a replaced source keeps any choices it already had.
        if (inserted && source.choices)
            inserted = WriteChoicesRow(key, *source.choices);
        // Default extras write nothing, so for a replaced source the rows already in
        // `source_extras` stay.
        if (inserted && !source.row.source.extras.IsDefault())
            inserted = WriteExtrasRows(key, source.row.source.extras);
        // The first failure rolls back every source before it, and `ids` is left as it was.
        if (!inserted)
            return EndTransaction(inserted);
        // Keeps the IDs in input order: the new ID for an added source, the existing one for a
        // replaced source.
        added.push_back(IdText(static_cast<double>(key)));
    }
    // An Ok outcome makes EndTransaction commit; `ids` is set only if that commit succeeds.
    const StoreResult commit = EndTransaction({});
    if (commit && ids != nullptr)
        *ids = std::move(added);
    return commit;
}

StoreResult SourceStore::EnsurePicksTable()
{
    return Execute(kCreatePicksTable);
}

std::vector<std::string> SourceStore::ReadPicks(StoreResult *result) const
{
    std::vector<std::string> ids;
    StoreResult outcome;
    if (m_db == nullptr) {
        outcome.status = StoreStatus::NotOpen;
    } else {
        int code = SQLITE_OK;
        const Statement query = Prepare(m_db, kSelectPicks, &code);
        if (!query) {
            // No table: nothing was ever ticked in this store.
            if (HasTable(kPicksTable) != false)
                outcome.status = StatusOf(code);
        } else {
            while ((code = sqlite3_step(query.get())) == SQLITE_ROW)
                ids.push_back(IdText(sqlite3_column_double(query.get(), 0)));
            if (code != SQLITE_DONE) {
                ids.clear();
                outcome.status = StatusOf(code);
            }
        }
    }
    if (result != nullptr)
        *result = outcome;
    return ids;
}

StoreResult SourceStore::WritePicks(const std::vector<std::string> &ids, bool picked)
{
    if (const StoreResult check = CheckWritable(); !check)
        return check;
    std::vector<sqlite3_int64> keys;
    // Every ID is parsed before anything is written, so one bad ID creates no table and changes
    // nothing.
    for (const std::string &id : ids) {
        const std::optional<sqlite3_int64> key = ParseId(id);
        if (!key)
            return {StoreStatus::NoSuchRow};
        keys.push_back(*key);
    }
    if (const StoreResult table = EnsurePicksTable(); !table)
        return table;
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    StoreResult outcome;
    for (const sqlite3_int64 key : keys) {
        // Each key must name a source. Unticking a source that was not ticked deletes nothing and
        // still counts as Ok. An empty `ids` commits nothing and reports Ok.
        outcome = RowExists(key);
        if (outcome)
            outcome = RunWithKey(picked ? kWritePick : kDeletePick, key);
        if (!outcome)
            break;
    }
    return EndTransaction(outcome);
}

StoreResult SourceStore::EnsureExtrasTable()
{
    return Execute(kCreateExtrasTable);
}

StoreResult SourceStore::ReadExtrasInto(std::vector<SourceRecord> &rows) const
{
    // A store opened read-only that was made before extras existed has none.
    const std::optional<bool> present = HasTable(kExtrasTable);
    if (!present)
        return {StoreStatus::Rejected};
    // No table, or no rows to fill, is Ok with every extras left at its defaults.
    if (!*present || rows.empty())
        return {};
    // One row uses the filtered query. Several rows scan the whole table, and rows for IDs not in
    // `rows` are skipped below.
    const bool one = rows.size() == 1;
    const Statement query = Prepare(m_db, one ? kSelectExtrasOf : kSelectExtras);
    if (!query)
        return {StoreStatus::Rejected};
    if (one) {
        const std::optional<sqlite3_int64> key = ParseId(rows.front().id);
        if (!key || sqlite3_bind_int64(query.get(), 1, *key) != SQLITE_OK)
            return {StoreStatus::Rejected};
    }
    // Looked up by ID text: the stored ID 42 is formatted as "42" and finds the row whose id is
    // "42".
    std::map<std::string, SourceExtras *> byId;
    for (SourceRecord &row : rows)
        byId[row.id] = &row.source.extras;
    int code = SQLITE_OK;
    while ((code = sqlite3_step(query.get())) == SQLITE_ROW) {
        const auto found = byId.find(IdText(sqlite3_column_double(query.get(), 0)));
        if (found == byId.end())
            continue;
        const auto *key = reinterpret_cast<const char *>(sqlite3_column_text(query.get(), 1));
        // A value this version does not know (or cannot read) is passed over:
        // a later version may have written it.
        if (key != nullptr)
            SetExtrasValue(*found->second, key, ColumnText(query.get(), 2));
    }
    // DONE maps to Ok. Any other code reports the failure, though rows already filled keep their
    // values.
    return {StatusOf(code)};
}

SourceExtras SourceStore::ReadExtras(const std::string &id) const
{
    // A one-row vector whose only field set is the ID. An ID that does not parse makes
    // ReadExtrasInto report Rejected, and the defaults come back.
    std::vector<SourceRecord> row(1);
    row.front().id = id;
    // The null check comes first, because ReadExtrasInto would otherwise run its queries on no
    // connection.
    if (m_db == nullptr || !ReadExtrasInto(row))
        return {};
    return row.front().source.extras;
}

StoreResult SourceStore::WriteExtrasRows(long long key, const SourceExtras &extras)
{
    // Clearing first removes values that went back to their defaults, which get no row of their
    // own.
    if (const StoreResult cleared = RunWithKey(kDeleteExtras, key); !cleared)
        return cleared;
    for (const ExtrasValue &value : ExtrasValues(extras)) {
        int code = SQLITE_OK;
        const Statement statement = Prepare(m_db, kWriteExtra, &code);
        if (!statement)
            return {StatusOf(code)};
        // The key text is copied by SQLite; the value goes through BindText and is stored as UTF-8
        // like the other texts.
        if (sqlite3_bind_int64(statement.get(), 1, key) != SQLITE_OK ||
            sqlite3_bind_text(statement.get(), 2, value.key.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
            !BindText(statement.get(), 3, value.text))
            return {StoreStatus::Rejected};
        if (const StoreStatus status = StatusOf(m_db, sqlite3_step(statement.get())); status != StoreStatus::Ok)
            return {status};
    }
    return {};
}

StoreResult SourceStore::UpdateSource(const std::string &id, const ActiveSource &texts, const std::string &date,
                                      const std::optional<SourceChoices> &choices)
{
    sqlite3_int64 key = 0;
    // Unlike UpdateWithChoices, the choices are optional here and the extras are always rewritten,
    // all inside one transaction.
    if (const StoreResult ready = ReadyForChoices(id, key); !ready)
        return ready;
    if (const StoreResult table = EnsureExtrasTable(); !table)
        return table;
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    StoreResult outcome = UpdateRow(key, texts, date);
    if (outcome && choices)
        outcome = WriteChoicesRow(key, *choices);
    if (outcome)
        outcome = WriteExtrasRows(key, texts.extras);
    return EndTransaction(outcome);
}

SourceExtras StoredExtras(const SourceStore &store, const std::string &name)
{
    // Walks the sources in ID order, so the first exact name match in the code page wins. A store
    // that cannot be read yields no rows, and the defaults come back.
    for (const SourceRecord &row : store.ListAll()) {
        if (row.source.name == name)
            return row.source.extras;
    }
    return {};
}
