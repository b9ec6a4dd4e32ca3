/*
 * Keeps the shelf in its own SQLite file and maps rows to ShelfEntry values. Open must come first:
 * it opens or makes the file and creates three tables. They hold the works, the chapter addresses
 * an update has not finished, and one-time flags. Code-page texts are converted to UTF-8 on the
 * way in and back on the way out, while IDs, prints, choice words and check messages are stored as
 * given. Folders pass through StoredFolder and FolderOf, so rows inside the program folder are
 * relative. Changes that take several statements run between BEGIN IMMEDIATE and EndTransaction,
 * which commits or rolls back.
 */
#include "ShelfStore.h"

#include "text/CodePage.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace fs = std::filesystem;

namespace {

// UNIQUE on folder allows one row per stored folder text. AUTOINCREMENT keeps the ids of removed
// works from being given out again, so a stale id held by the other program gets NoSuchRow instead
// of reaching another work.
constexpr const char *kCreateShelf =
    "CREATE TABLE IF NOT EXISTS shelf ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, folder TEXT NOT NULL UNIQUE, "
    "source_id TEXT, source_name TEXT, source_print TEXT, keyword_form TEXT, fetch_mode INTEGER, transcoding TEXT, "
    "work_name TEXT, author TEXT, work_address TEXT, contents_address TEXT, cover_file TEXT, "
    "chapters_known INTEGER, chapters_saved INTEGER, chapters_failed INTEGER, "
    "checked_at INTEGER, check_state TEXT, check_message TEXT, new_chapters INTEGER, "
    "read_address TEXT, read_title TEXT, read_chapter INTEGER, read_place INTEGER, added_at INTEGER)";
// The primary key over work and address keeps each address once per work, which AddPending's
// INSERT OR IGNORE relies on. No foreign key ties these rows to shelf, so Remove deletes them
// itself.
constexpr const char *kCreatePending =
    "CREATE TABLE IF NOT EXISTS shelf_pending (work INTEGER NOT NULL, address TEXT NOT NULL, "
    "PRIMARY KEY (work, address))";
// Key and value pairs; the only key used here is 'first_scan'.
constexpr const char *kCreateMeta = "CREATE TABLE IF NOT EXISTS shelf_meta (key TEXT PRIMARY KEY, value TEXT)";

// The order here fixes the column numbers List reads (0 is id, 24 is added_at), so a new column
// must be added in both places.
constexpr const char *kColumns =
    "id, folder, source_id, source_name, source_print, keyword_form, fetch_mode, transcoding, "
    "work_name, author, work_address, contents_address, cover_file, chapters_known, chapters_saved, "
    "chapters_failed, checked_at, check_state, check_message, new_chapters, read_address, read_title, "
    "read_chapter, read_place, added_at";

// Every prepared statement is finalized on each return path, including the early returns through
// EndTransaction, so no statement holds the database after a method ends.
struct StatementFinalizer {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Extended result codes are cut to their primary code by the mask, so 517 (SQLITE_BUSY_SNAPSHOT)
// becomes 5 and maps to Busy. Any code not listed becomes Rejected.
StoreStatus StatusOf(int code)
{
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
    case SQLITE_FULL: return StoreStatus::DiskFull;
    default: return StoreStatus::Rejected;
    }
}

// Without a database the code is SQLITE_MISUSE. A failed prepare returns an empty Statement, so
// callers test the Statement and use m_db to tell NotOpen from Rejected.
Statement Prepare(sqlite3 *db, const std::string &sql, int *code = nullptr)
{
    sqlite3_stmt *statement = nullptr;
    const int rc = db ? sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) : SQLITE_MISUSE;
    if (code != nullptr)
        *code = rc;
    return Statement(rc == SQLITE_OK ? statement : nullptr);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes now, which BindGbk needs because its converted
// string is a temporary that dies when the call returns.
void BindUtf8(sqlite3_stmt *statement, int index, const std::string &utf8)
{
    sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void BindGbk(sqlite3_stmt *statement, int index, const std::string &gbk) { BindUtf8(statement, index, GbkToUtf8(gbk)); }

// A NULL column reads as an empty string. The length comes from sqlite3_column_bytes, taken after
// sqlite3_column_text, so the text is not cut at an inner zero byte.
std::string ColumnUtf8(sqlite3_stmt *statement, int column)
{
    const auto *text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char *>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

std::string ColumnGbk(sqlite3_stmt *statement, int column) { return Utf8ToGbk(ColumnUtf8(statement, column)); }

// NULL reads as 0, and stored values are clamped into int range: -3 gives 0 and 5000000000 gives
// INT32_MAX.
int ColumnInt(sqlite3_stmt *statement, int column)
{
    const sqlite3_int64 value = sqlite3_column_int64(statement, column);
    return value < 0 ? 0 : value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

// Runs a prepared change to its end.
StoreResult Step(sqlite3_stmt *statement)
{
    // An empty Statement from a failed prepare becomes Rejected without stepping.
    if (!statement)
        return {StoreStatus::Rejected};
    const int rc = sqlite3_step(statement);
    return {rc == SQLITE_DONE || rc == SQLITE_ROW ? StoreStatus::Ok : StatusOf(rc)};
}

// Whole seconds since the Unix epoch, the unit stored in added_at.
std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Going through u8string keeps non-ASCII folder names intact whatever the narrow path encoding of
// the platform is.
fs::path Utf8Path(const std::string &utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string PathUtf8(const fs::path &path)
{
    // The generic form uses '/' separators, so one folder gives the same stored text however its
    // separators were typed.
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// A path made absolute and plain (no "." or ".." parts, no trailing slash),
// so one folder is one row however it was typed.
fs::path Plain(const fs::path &path)
{
    // When the path cannot be made absolute, the path as given is normalized instead.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    fs::path plain = absolute.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty file name, so "/p/src/work/" stays
    // "/p/src/work/" until this step gives "/p/src/work". A root such as "/" is left as it is.
    if (!plain.has_filename() && plain.has_parent_path() && plain != plain.root_path())
        plain = plain.parent_path();
    return plain;
}

} // namespace

ShelfStore::~ShelfStore() { Close(); }

// Nulling the handle makes a second Close, and the one in the destructor, do nothing.
void ShelfStore::Close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// The value is kept so that Open applies it to each new connection, and it is applied at once when
// a connection is already open.
void ShelfStore::SetBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = milliseconds;
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

StoreResult ShelfStore::Open(const fs::path &programFolder)
{
    Close();
    // The program folder is stored plain so StoredFolder's lexically_relative compares like with
    // like.
    m_programFolder = Plain(programFolder);
    const fs::path file = m_programFolder / kFileName;
    const int rc = sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, and Close releases it.
        Close();
        return {StatusOf(rc)};
    }
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    // IF NOT EXISTS makes these no-ops on an existing file. Any failure closes the store, so
    // IsOpen is false after a failed Open.
    for (const char *sql : {kCreateShelf, kCreatePending, kCreateMeta}) {
        if (const StoreResult made = Execute(sql); !made) {
            Close();
            return made;
        }
    }
    return {};
}

StoreResult ShelfStore::Execute(const char *sql) const
{
    if (!m_db)
        return {StoreStatus::NotOpen};
    return {StatusOf(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr))};
}

// A good outcome is committed, and the commit's own result is returned. A bad outcome, or a failed
// COMMIT such as Busy, is rolled back and that failure is returned. The rollback's result is
// ignored.
StoreResult ShelfStore::EndTransaction(StoreResult outcome) const
{
    if (outcome) {
        outcome = Execute("COMMIT");
        if (outcome)
            return outcome;
    }
    Execute("ROLLBACK");
    return outcome;
}

// With program folder "/p", "/p/src/work" is stored as "src/work" and "/q/work" as "/q/work". The
// program folder itself (relative "."), paths that climb out with "..", and paths on another root
// (empty relative) are stored absolute.
std::string ShelfStore::StoredFolder(const fs::path &folder) const
{
    const fs::path plain = Plain(folder);
    const fs::path relative = plain.lexically_relative(m_programFolder);
    if (!relative.empty() && *relative.begin() != ".." && relative != ".")
        return PathUtf8(relative);
    return PathUtf8(plain);
}

// A relative row is joined to the program folder as it is now, so the shelf follows a moved
// program folder.
fs::path ShelfStore::FolderOf(const std::string &stored) const
{
    const fs::path path = Utf8Path(stored);
    return path.is_absolute() ? path : m_programFolder / path;
}

std::vector<ShelfEntry> ShelfStore::List(StoreResult *result, std::vector<std::string> *damaged) const
{
    std::vector<ShelfEntry> entries;
    int code = SQLITE_OK;
    const Statement select = Prepare(m_db, std::string("SELECT ") + kColumns + " FROM shelf ORDER BY id", &code);
    if (!select) {
        // Without a database the result is NotOpen rather than the prepare code.
        if (result)
            *result = {m_db ? StatusOf(code) : StoreStatus::NotOpen};
        return entries;
    }
    sqlite3_stmt *s = select.get();
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ShelfEntry e;
        e.id = sqlite3_column_int64(s, 0);
        const std::string folder = ColumnUtf8(s, 1);
        if (folder.empty()) {
            if (damaged)
                damaged->push_back("shelf entry " + std::to_string(e.id) + " names no work folder; it was skipped");
            continue;
        }
        e.folder = FolderOf(folder);
        e.sourceId = ColumnUtf8(s, 2);
        e.sourceName = ColumnGbk(s, 3);
        e.sourcePrint = ColumnUtf8(s, 4);
        SourceChoices choices;
        // A stored choice that cannot be read back leaves that choice at its SourceChoices default
        // instead of failing the row.
        if (const auto form = KeywordFormFromText(ColumnUtf8(s, 5)))
            choices.keywordForm = *form;
        if (const auto mode = FetchModeFromNumber(sqlite3_column_int64(s, 6)))
            choices.fetchMode = *mode;
        if (const auto transcoding = TranscodingChoiceFromText(ColumnUtf8(s, 7)))
            choices.transcoding = *transcoding;
        e.choices = choices;
        e.workName = ColumnGbk(s, 8);
        e.author = ColumnGbk(s, 9);
        e.workAddress = ColumnGbk(s, 10);
        e.contentsAddress = ColumnGbk(s, 11);
        e.coverFile = ColumnGbk(s, 12);
        e.chaptersKnown = ColumnInt(s, 13);
        e.chaptersSaved = ColumnInt(s, 14);
        e.chaptersFailed = ColumnInt(s, 15);
        e.checkedAt = sqlite3_column_int64(s, 16);
        e.checkState = CheckStateFromWord(ColumnUtf8(s, 17));
        e.checkMessage = ColumnUtf8(s, 18);
        e.newChapters = ColumnInt(s, 19);
        e.reading.address = ColumnGbk(s, 20);
        e.reading.title = ColumnGbk(s, 21);
        e.reading.chapter = ColumnInt(s, 22);
        e.reading.place = ColumnInt(s, 23);
        e.addedAt = sqlite3_column_int64(s, 24);
        entries.push_back(std::move(e));
    }
    // An error partway through still returns the rows read before it, with the error as the
    // result.
    if (result)
        *result = {rc == SQLITE_DONE ? StoreStatus::Ok : StatusOf(rc)};
    return entries;
}

std::optional<ShelfEntry> ShelfStore::Get(long long id) const
{
    // The shelf holds hundreds of works at most: one read of all is simple
    // and cheap, and damaged rows are passed over the same way.
    for (ShelfEntry &entry : List()) {
        if (entry.id == id)
            return std::move(entry);
    }
    return std::nullopt;
}

// Both sides go through Plain, so "/p/src/./work/" finds the row stored for "/p/src/work".
std::optional<ShelfEntry> ShelfStore::FindFolder(const fs::path &folder) const
{
    const fs::path wanted = Plain(folder);
    for (ShelfEntry &entry : List()) {
        if (Plain(entry.folder) == wanted)
            return std::move(entry);
    }
    return std::nullopt;
}

// BEGIN IMMEDIATE takes the write lock before the lookup. Two programs adding the same folder
// cannot both miss the row and insert: the second waits for the busy timeout and then finds it.
StoreResult ShelfStore::Add(ShelfEntry &entry, bool *added)
{
    if (added)
        *added = false;
    if (!m_db)
        return {StoreStatus::NotOpen};
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    const std::string folder = StoredFolder(entry.folder);
    StoreResult outcome;
    const Statement find = Prepare(m_db, "SELECT id, added_at FROM shelf WHERE folder = ?1");
    if (!find)
        return EndTransaction({StoreStatus::Rejected});
    BindUtf8(find.get(), 1, folder);
    // An existing row only fills id and addedAt. The entry's other fields are not written, and the
    // outcome is Ok with added false. Any step result other than a row goes on to the insert.
    if (sqlite3_step(find.get()) == SQLITE_ROW) {
        entry.id = sqlite3_column_int64(find.get(), 0);
        entry.addedAt = sqlite3_column_int64(find.get(), 1);
        return EndTransaction(outcome);
    }
    const Statement insert = Prepare(
        m_db, "INSERT INTO shelf (folder, source_id, source_name, source_print, keyword_form, fetch_mode, "
              "transcoding, work_name, author, work_address, contents_address, cover_file, chapters_known, "
              "chapters_saved, chapters_failed, checked_at, check_state, check_message, new_chapters, read_address, "
              "read_title, read_chapter, read_place, added_at) VALUES "
              "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 0, '', '', 0, ?16, ?17, ?18, ?19, ?20)");
    if (!insert)
        return EndTransaction({StoreStatus::Rejected});
    // An addedAt the caller already set is kept, so a work can keep its first shelving time.
    if (entry.addedAt == 0)
        entry.addedAt = Now();
    sqlite3_stmt *s = insert.get();
    BindUtf8(s, 1, folder);
    BindUtf8(s, 2, entry.sourceId);
    BindGbk(s, 3, entry.sourceName);
    BindUtf8(s, 4, entry.sourcePrint);
    BindUtf8(s, 5, KeywordFormText(entry.choices.keywordForm));
    sqlite3_bind_int(s, 6, static_cast<int>(entry.choices.fetchMode));
    BindUtf8(s, 7, TranscodingChoiceText(entry.choices.transcoding));
    BindGbk(s, 8, entry.workName);
    BindGbk(s, 9, entry.author);
    BindGbk(s, 10, entry.workAddress);
    BindGbk(s, 11, entry.contentsAddress);
    BindGbk(s, 12, entry.coverFile);
    sqlite3_bind_int(s, 13, entry.chaptersKnown);
    sqlite3_bind_int(s, 14, entry.chaptersSaved);
    sqlite3_bind_int(s, 15, entry.chaptersFailed);
    BindGbk(s, 16, entry.reading.address);
    BindGbk(s, 17, entry.reading.title);
    sqlite3_bind_int(s, 18, entry.reading.chapter);
    sqlite3_bind_int(s, 19, entry.reading.place);
    sqlite3_bind_int64(s, 20, entry.addedAt);
    outcome = Step(s);
    if (outcome) {
        entry.id = sqlite3_last_insert_rowid(m_db);
        entry.checkState = CheckState::Never;
        if (added)
            *added = true;
    }
    return EndTransaction(outcome);
}

StoreResult ShelfStore::Remove(long long id)
{
    if (!m_db)
        return {StoreStatus::NotOpen};
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    // Both deletes share one transaction, so a work never loses its row while keeping its pending
    // addresses.
    const Statement remove = Prepare(m_db, "DELETE FROM shelf WHERE id = ?1");
    const Statement pending = Prepare(m_db, "DELETE FROM shelf_pending WHERE work = ?1");
    if (!remove || !pending)
        return EndTransaction({StoreStatus::Rejected});
    sqlite3_bind_int64(remove.get(), 1, id);
    sqlite3_bind_int64(pending.get(), 1, id);
    StoreResult outcome = Step(remove.get());
    // An id with no row becomes NoSuchRow and is rolled back before the pending rows are touched.
    if (outcome && sqlite3_changes(m_db) == 0)
        outcome = {StoreStatus::NoSuchRow};
    if (outcome)
        outcome = Step(pending.get());
    return EndTransaction(outcome);
}

// Like the other Save methods, this is one statement without a transaction and changes only its
// own columns. NoSuchRow means no row has this id, because SQLite counts matched rows even when
// the values are unchanged.
StoreResult ShelfStore::SaveCounts(long long id, int known, int saved, int failed)
{
    const Statement update = Prepare(
        m_db, "UPDATE shelf SET chapters_known = ?1, chapters_saved = ?2, chapters_failed = ?3 WHERE id = ?4");
    if (!update)
        return {m_db ? StoreStatus::Rejected : StoreStatus::NotOpen};
    sqlite3_bind_int(update.get(), 1, known);
    sqlite3_bind_int(update.get(), 2, saved);
    sqlite3_bind_int(update.get(), 3, failed);
    sqlite3_bind_int64(update.get(), 4, id);
    StoreResult outcome = Step(update.get());
    if (outcome && sqlite3_changes(m_db) == 0)
        outcome = {StoreStatus::NoSuchRow};
    return outcome;
}

StoreResult ShelfStore::SaveCheck(long long id, CheckState state, const std::string &message, int newChapters,
                                  std::int64_t checkedAt, const std::string &contentsAddress)
{
    const Statement update = Prepare(
        m_db, "UPDATE shelf SET check_state = ?1, check_message = ?2, new_chapters = ?3, checked_at = ?4, "
              "contents_address = CASE WHEN ?5 = '' THEN contents_address ELSE ?5 END WHERE id = ?6");
    if (!update)
        return {m_db ? StoreStatus::Rejected : StoreStatus::NotOpen};
    BindUtf8(update.get(), 1, CheckStateWord(state));
    BindUtf8(update.get(), 2, message);
    sqlite3_bind_int(update.get(), 3, newChapters);
    sqlite3_bind_int64(update.get(), 4, checkedAt);
    BindGbk(update.get(), 5, contentsAddress);
    sqlite3_bind_int64(update.get(), 6, id);
    StoreResult outcome = Step(update.get());
    if (outcome && sqlite3_changes(m_db) == 0)
        outcome = {StoreStatus::NoSuchRow};
    return outcome;
}

StoreResult ShelfStore::SaveReading(long long id, const ReadingPosition &position)
{
    const Statement update = Prepare(
        m_db, "UPDATE shelf SET read_address = ?1, read_title = ?2, read_chapter = ?3, read_place = ?4 WHERE id = ?5");
    if (!update)
        return {m_db ? StoreStatus::Rejected : StoreStatus::NotOpen};
    BindGbk(update.get(), 1, position.address);
    BindGbk(update.get(), 2, position.title);
    sqlite3_bind_int(update.get(), 3, position.chapter);
    sqlite3_bind_int(update.get(), 4, position.place);
    sqlite3_bind_int64(update.get(), 5, id);
    StoreResult outcome = Step(update.get());
    if (outcome && sqlite3_changes(m_db) == 0)
        outcome = {StoreStatus::NoSuchRow};
    return outcome;
}

StoreResult ShelfStore::SaveSource(long long id, const std::string &sourceId, const std::string &sourceName,
                                   const std::string &sourcePrint, const SourceChoices &choices)
{
    const Statement update = Prepare(
        m_db, "UPDATE shelf SET source_id = ?1, source_name = ?2, source_print = ?3, keyword_form = ?4, "
              "fetch_mode = ?5, transcoding = ?6 WHERE id = ?7");
    if (!update)
        return {m_db ? StoreStatus::Rejected : StoreStatus::NotOpen};
    BindUtf8(update.get(), 1, sourceId);
    BindGbk(update.get(), 2, sourceName);
    BindUtf8(update.get(), 3, sourcePrint);
    BindUtf8(update.get(), 4, KeywordFormText(choices.keywordForm));
    // The fetch mode is stored as its number, which List reads back through FetchModeFromNumber.
    sqlite3_bind_int(update.get(), 5, static_cast<int>(choices.fetchMode));
    BindUtf8(update.get(), 6, TranscodingChoiceText(choices.transcoding));
    sqlite3_bind_int64(update.get(), 7, id);
    StoreResult outcome = Step(update.get());
    if (outcome && sqlite3_changes(m_db) == 0)
        outcome = {StoreStatus::NoSuchRow};
    return outcome;
}

// A failed prepare or step gives an empty list, the same as no pending chapters. There is no ORDER
// BY, so the order is whatever SQLite returns.
std::vector<std::string> ShelfStore::Pending(long long id) const
{
    std::vector<std::string> addresses;
    const Statement select = Prepare(m_db, "SELECT address FROM shelf_pending WHERE work = ?1");
    if (!select)
        return addresses;
    sqlite3_bind_int64(select.get(), 1, id);
    while (sqlite3_step(select.get()) == SQLITE_ROW)
        addresses.push_back(ColumnGbk(select.get(), 0));
    return addresses;
}

// The whole batch is one transaction, so a failure partway leaves none of it. Each address resets
// and rebinds the one statement. An empty list commits an empty transaction and returns Ok.
StoreResult ShelfStore::AddPending(long long id, const std::vector<std::string> &addresses)
{
    if (!m_db)
        return {StoreStatus::NotOpen};
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    const Statement insert = Prepare(m_db, "INSERT OR IGNORE INTO shelf_pending (work, address) VALUES (?1, ?2)");
    if (!insert)
        return EndTransaction({StoreStatus::Rejected});
    StoreResult outcome;
    for (const std::string &address : addresses) {
        sqlite3_reset(insert.get());
        sqlite3_bind_int64(insert.get(), 1, id);
        BindGbk(insert.get(), 2, address);
        if (outcome = Step(insert.get()); !outcome)
            break;
    }
    return EndTransaction(outcome);
}

// Addresses that are not stored delete nothing and are no error.
StoreResult ShelfStore::RemovePending(long long id, const std::vector<std::string> &addresses)
{
    if (!m_db)
        return {StoreStatus::NotOpen};
    if (const StoreResult begin = Execute("BEGIN IMMEDIATE"); !begin)
        return begin;
    const Statement remove = Prepare(m_db, "DELETE FROM shelf_pending WHERE work = ?1 AND address = ?2");
    if (!remove)
        return EndTransaction({StoreStatus::Rejected});
    StoreResult outcome;
    for (const std::string &address : addresses) {
        sqlite3_reset(remove.get());
        sqlite3_bind_int64(remove.get(), 1, id);
        BindGbk(remove.get(), 2, address);
        if (outcome = Step(remove.get()); !outcome)
            break;
    }
    return EndTransaction(outcome);
}

// Any row for the key counts, whatever its value. A closed store or a failed prepare reads as not
// done.
bool ShelfStore::FirstScanDone() const
{
    const Statement select = Prepare(m_db, "SELECT value FROM shelf_meta WHERE key = 'first_scan'");
    return select && sqlite3_step(select.get()) == SQLITE_ROW;
}

// INSERT OR REPLACE makes a repeated mark overwrite the one row instead of failing on the key.
StoreResult ShelfStore::MarkFirstScanDone()
{
    return Execute("INSERT OR REPLACE INTO shelf_meta (key, value) VALUES ('first_scan', 'done')");
}
