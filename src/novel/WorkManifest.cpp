/*
 * Reads, writes and updates a work folder's JSON manifest. LoadWorkManifest parses the file with
 * nlohmann::json, checks its format marker and version, and converts every text from UTF-8 to the
 * code page. WorkManifestText writes the same layout by hand, keys in sorted order, converting
 * back to UTF-8. UpdateWorkManifest holds a WorkFolderLock, an flock on a lock file in the folder,
 * across load, change and save, so writers in different processes see each other's results.
 * MergeWorkManifest joins a freshly listed table of contents with the known manifest, and
 * SavedFilesOf lists chapter files that exist and are not empty.
 */
#include "WorkManifest.h"

#include "novel/Folders.h"
#include "text/CodePage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

// Marks the file as ours, so a stranger's ".quillora-work.json" (or any JSON
// that happens to sit there) is never taken for a manifest.
constexpr const char *kFormat = "quillora-work";
// A manifest larger than this is no manifest (2,000 chapters take ~400 KB).
constexpr std::uintmax_t kMaxManifestBytes = 64u * 1024u * 1024u;

// These names must match OutcomeFromName; NotDownloaded, and any value outside the enum, give
// "not-downloaded".
const char *OutcomeName(ChapterOutcome outcome)
{
    switch (outcome) {
    case ChapterOutcome::Saved:
        return "saved";
    case ChapterOutcome::Failed:
        return "failed";
    case ChapterOutcome::NotDownloaded:
        break;
    }
    return "not-downloaded";
}

// On an unknown name the outcome is left as it was and false is returned; LoadWorkManifest then
// refuses the whole manifest.
bool OutcomeFromName(const std::string &name, ChapterOutcome &outcome)
{
    if (name == "saved")
        outcome = ChapterOutcome::Saved;
    else if (name == "failed")
        outcome = ChapterOutcome::Failed;
    else if (name == "not-downloaded")
        outcome = ChapterOutcome::NotDownloaded;
    else
        return false;
    return true;
}

// Code-page texts go into the file as UTF-8, and come back the same way.
std::string In(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    // A missing key or a null value gives an empty string.
    return Utf8ToGbk(it->get<std::string>()); // throws type_error for a non-string: damaged
}

// What a chapter is known by across two tables of contents: its address, or
// its title when its link could not be followed.
std::string ChapterKey(const ManifestChapter &chapter)
{
    // The prefixes keep an address from matching a title of the same text. Two chapters without
    // links that share a title share a key.
    return chapter.address.empty() ? "title:" + chapter.title : "address:" + chapter.address;
}

// Shortest forms only, no surrogates, nothing above U+10FFFF: what the JSON
// library takes as UTF-8.
bool IsWellFormedUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes 0xC0 and 0xC1 (overlong two-byte forms), 0xF5 to 0xFF, and stray continuation
        // bytes 0x80 to 0xBF all give length 0 and are refused.
        const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        // The mask keeps the payload bits of the lead: length 2 gives 0x7f >> 2 = 0x1f, length 3
        // gives 0x0f and length 4 gives 0x07.
        char32_t value = lead & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3f);
        }
        // Refuses overlong three- and four-byte forms, values past U+10FFFF (possible with lead
        // F4) and surrogates. For example, E0 80 80 decodes to 0 and fails the 0x800 test.
        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10ffff ||
            (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

// A JSON string as nlohmann's dump writes it (no escapes beyond ASCII).
// Well-formed UTF-8 without quotes, backslashes and control characters, what
// titles and addresses nearly always are, is written as it is; the rest goes
// through the library. Conversions never give invalid UTF-8, but a
// replacement beats an exception if one ever does.
void AppendString(std::string &out, std::string_view utf8)
{
    // Control characters, quotes and backslashes need escapes, so any of them sends the text to
    // the library.
    const bool plain = std::none_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
    });
    if (plain && IsWellFormedUtf8(utf8)) {
        out += '"';
        out += utf8;
        out += '"';
        return;
    }
    // Indent -1 gives compact output, ensure_ascii false keeps non-ASCII as raw UTF-8, and replace
    // puts U+FFFD for bad bytes instead of throwing.
    out += Json(std::string(utf8)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `"key": "value"` on a line of its own, `depth` tabs in.
void AppendMember(std::string &out, int depth, std::string_view key, std::string_view utf8, bool last = false)
{
    // The key is written without escaping; every caller passes a plain ASCII literal.
    out.append(static_cast<size_t>(depth), '\t');
    out += '"';
    out += key;
    out += "\": ";
    AppendString(out, utf8);
    out += last ? "\n" : ",\n";
}

// out may be null when the caller wants no reason.
void Set(const char *note, std::string *out)
{
    if (out)
        *out = note;
}

} // namespace

std::optional<WorkManifest> LoadWorkManifest(const std::filesystem::path &workFolder, std::string *note)
{
    const std::filesystem::path path = workFolder / kWorkManifestFileName;
    std::error_code error;
    // On an error is_regular_file gives false, so a path that cannot be examined reads as no
    // manifest.
    if (!std::filesystem::is_regular_file(path, error)) {
        Set("no work manifest in this folder", note);
        return std::nullopt;
    }
    // With an error code, file_size gives static_cast<uintmax_t>(-1) on failure; that exceeds the
    // limit, so the file is reported as too large.
    if (std::filesystem::file_size(path, error) > kMaxManifestBytes) {
        Set("the work manifest is too large; it was ignored", note);
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The third argument false turns off exceptions: bad JSON yields a discarded value, which is
    // tested next.
    const Json root = Json::parse(bytes, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        Set("the work manifest is damaged (not JSON); it was ignored", note);
        return std::nullopt;
    }
    // value() gives the default when the key is absent, so JSON without the marker is refused.
    if (root.value("format", std::string()) != kFormat) {
        Set("the work manifest was not written by Quillora; it was ignored", note);
        return std::nullopt;
    }
    try {
        WorkManifest manifest;
        // at() throws out_of_range for a missing key and get() throws type_error for the wrong
        // kind; both are Json::exception and are caught below.
        manifest.version = root.at("version").get<int>();
        if (manifest.version != 1) {
            Set("the work manifest has an unknown version; it was ignored", note);
            return std::nullopt;
        }
        manifest.sourceName = In(root, "source");
        const Json &work = root.at("work");
        manifest.workName = In(work, "name");
        manifest.workAddress = In(work, "address");
        manifest.workData = In(work, "data");
        manifest.coverAddress = In(work, "cover");
        manifest.coverFile = In(work, "coverFile");
        manifest.bookId = In(work, "bookId");
        // Rows keep the file's order; numbers are taken as written, with no check for order or
        // repeats.
        for (const Json &row : root.at("chapters")) {
            ManifestChapter chapter;
            chapter.number = row.at("number").get<int>();
            chapter.title = In(row, "title");
            chapter.address = In(row, "address");
            chapter.fileName = In(row, "file");
            chapter.reason = In(row, "reason");
            // A missing outcome reads as "", which is unknown, so the whole manifest is refused,
            // not just the row.
            if (!OutcomeFromName(row.value("outcome", std::string()), chapter.outcome)) {
                Set("the work manifest names an unknown chapter outcome; it was ignored", note);
                return std::nullopt;
            }
            manifest.chapters.push_back(std::move(chapter));
        }
        return manifest;
    } catch (const Json::exception &) {
        Set("the work manifest is damaged (a field is missing or of the wrong kind); it was ignored", note);
        return std::nullopt;
    }
}

bool SaveWorkManifest(const std::filesystem::path &workFolder, const WorkManifest &manifest, std::string *error)
{
    // The whole text is built first, then handed to WriteFileReplacing.
    return WriteFileReplacing(workFolder / kWorkManifestFileName, WorkManifestText(manifest), error);
}

std::string WorkManifestText(const WorkManifest &manifest)
{
    // Written as a JSON tree dumped with one tab a level would be, keys in
    // their sorted order, but line by line: the tree of 30,000 chapters
    // would take several times the text.
    std::string out;
    // About 200 bytes a chapter are reserved so that the string rarely grows while tens of
    // thousands of rows are added.
    out.reserve(256 + manifest.chapters.size() * 200);
    // Keys come in sorted order at each level: "chapters", "format", "source", "version", "work"
    // at the top, and "address", "file", "number", "outcome", "reason", "title" in a row. This is
    // the order the library's dump gives an object.
    out += "{\n\t\"chapters\": ";
    // An empty list is written as "[]" on the key's own line, as dump would write it.
    if (manifest.chapters.empty())
        out += "[],\n";
    else
        out += "[\n";
    for (size_t i = 0; i < manifest.chapters.size(); ++i) {
        const ManifestChapter &chapter = manifest.chapters[i];
        out += "\t\t{\n";
        AppendMember(out, 3, "address", GbkToUtf8(chapter.address));
        AppendMember(out, 3, "file", GbkToUtf8(chapter.fileName));
        out += "\t\t\t\"number\": ";
        out += std::to_string(chapter.number);
        out += ",\n";
        AppendMember(out, 3, "outcome", OutcomeName(chapter.outcome));
        // reason is written only when set; In reads a missing key back as empty, so a load after a
        // save gives the same value.
        if (!chapter.reason.empty())
            AppendMember(out, 3, "reason", GbkToUtf8(chapter.reason));
        AppendMember(out, 3, "title", GbkToUtf8(chapter.title), true);
        // The last row also closes the array and writes the comma that comes before "format".
        out += i + 1 < manifest.chapters.size() ? "\t\t},\n" : "\t\t}\n\t],\n";
    }
    AppendMember(out, 1, "format", kFormat);
    AppendMember(out, 1, "source", GbkToUtf8(manifest.sourceName));
    out += "\t\"version\": 1,\n\t\"work\": {\n";
    AppendMember(out, 2, "address", GbkToUtf8(manifest.workAddress));
    // Omitted when empty, and read back as empty; the identifier is written as held, without
    // conversion.
    if (!manifest.bookId.empty())
        AppendMember(out, 2, "bookId", manifest.bookId);
    AppendMember(out, 2, "cover", GbkToUtf8(manifest.coverAddress));
    AppendMember(out, 2, "coverFile", GbkToUtf8(manifest.coverFile));
    AppendMember(out, 2, "data", GbkToUtf8(manifest.workData));
    AppendMember(out, 2, "name", GbkToUtf8(manifest.workName), true);
    out += "\t}\n}\n";
    return out;
}

bool HasWorkManifestFile(const std::filesystem::path &workFolder)
{
    std::error_code error;
    // symlink_status does not follow links, so a link or any other entry by that name counts as a
    // manifest file even where LoadWorkManifest would refuse it; an error counts as no file.
    return std::filesystem::symlink_status(workFolder / kWorkManifestFileName, error).type() !=
           std::filesystem::file_type::not_found && !error;
}

WorkFolderLock::WorkFolderLock(const std::filesystem::path &workFolder)
{
    const std::filesystem::path path = workFolder / kWorkLockFileName;
    // O_NOFOLLOW refuses a lock file that is a symbolic link, O_CREAT makes the lock file on first
    // use, and O_CLOEXEC keeps the descriptor out of child processes.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0) {
        m_error = std::strerror(errno);
        return;
    }
    // flock waits until the exclusive lock is free; a signal that breaks the wait (EINTR) is
    // retried instead of failing.
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        m_error = std::strerror(errno);
        ::close(m_fd);
        // A descriptor of -1 marks the lock as not held, so the destructor closes nothing.
        m_fd = -1;
        return;
    }
}

WorkFolderLock::~WorkFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the lock
}

bool UpdateWorkManifest(const std::filesystem::path &workFolder, const ManifestChange &change, std::string *error)
{
    // The lock spans load, change and save, so the change sees the latest file and no other update
    // in another process can write in between.
    const WorkFolderLock lock(workFolder);
    if (!lock.locked()) {
        if (error)
            *error = "the work folder cannot be locked: " + lock.error();
        return false;
    }
    std::string note;
    std::optional<WorkManifest> manifest = LoadWorkManifest(workFolder, &note);
    // A note is passed on only when a manifest file exists but could not be read; with no file,
    // change gets an empty note and a nullopt it may fill.
    if (!manifest && !HasWorkManifestFile(workFolder))
        note.clear();
    // A change that returns false, or leaves no manifest, writes nothing and still counts as
    // success; callers use this to look without writing.
    if (!change(manifest, note) || !manifest)
        return true;
    return SaveWorkManifest(workFolder, *manifest, error);
}

WorkManifest MergeWorkManifest(const std::optional<WorkManifest> &known, WorkManifest listed,
                               const std::set<int> &ended)
{
    // With no known manifest, the listing is taken as it is.
    if (!known)
        return listed;
    WorkManifest merged = std::move(listed);
    // The book identifier outlives a new listing, so later exports still name the same book.
    if (merged.bookId.empty())
        merged.bookId = known->bookId;
    std::map<std::string, std::size_t> listedAt;
    // emplace keeps the first index when two listed chapters share a key, so a later duplicate is
    // never matched.
    for (std::size_t i = 0; i < merged.chapters.size(); ++i)
        listedAt.emplace(ChapterKey(merged.chapters[i]), i);

    // Chapters only `known` holds go after the chapter they followed there.
    std::map<std::ptrdiff_t, std::vector<ManifestChapter>> after;
    // Keys are indices into merged.chapters, with -1 meaning before the first row. For example,
    // with known A, X, B and listed A, B, X goes into after[0] and ends up between A and B.
    std::ptrdiff_t previous = -1;
    for (const ManifestChapter &chapter : known->chapters) {
        const auto at = listedAt.find(ChapterKey(chapter));
        if (at == listedAt.end()) {
            // Consecutive unmatched chapters gather under the same previous index, in their known
            // order.
            after[previous].push_back(chapter);
            continue;
        }
        previous = static_cast<std::ptrdiff_t>(at->second);
        ManifestChapter &row = merged.chapters[at->second];
        // For a number in ended, the listed row's outcome stands and only a missing file name is
        // filled from the known row. For every other matched chapter, the known outcome, file and
        // reason are kept.
        if (ended.count(row.number)) {
            // A failed try leaves the file of an earlier good one in place.
            if (row.fileName.empty())
                row.fileName = chapter.fileName;
            continue;
        }
        row.outcome = chapter.outcome;
        row.fileName = chapter.fileName;
        row.reason = chapter.reason;
    }
    // With nothing to put back, the listed order is returned unchanged.
    if (after.empty())
        return merged;
    std::vector<ManifestChapter> rows;
    rows.reserve(merged.chapters.size() + known->chapters.size());
    // keep(i) appends the known-only chapters that followed listed row i.
    auto keep = [&](std::ptrdiff_t index) {
        const auto it = after.find(index);
        if (it != after.end())
            rows.insert(rows.end(), it->second.begin(), it->second.end());
    };
    keep(-1);
    for (std::size_t i = 0; i < merged.chapters.size(); ++i) {
        rows.push_back(std::move(merged.chapters[i]));
        keep(static_cast<std::ptrdiff_t>(i));
    }
    merged.chapters = std::move(rows);
    return merged;
}

bool ContentsShrank(const WorkManifest &known, std::size_t listed)
{
    // True when the new listing holds fewer than half the known chapters; for example, with 100
    // known, 49 listed gives 98 < 100 (true) and 50 listed does not.
    return listed * 2 < known.chapters.size();
}

std::map<std::string, std::string> SavedFilesOf(const std::filesystem::path &workFolder, const WorkManifest &manifest)
{
    // When two rows share an address the first one stays, since emplace does not replace.
    std::map<std::string, std::string> saved;
    for (const ManifestChapter &chapter : manifest.chapters) {
        if (chapter.address.empty() || chapter.fileName.empty())
            continue;
        const std::string utf8 = GbkToUtf8(chapter.fileName);
        const std::filesystem::path name(std::u8string(utf8.begin(), utf8.end()));
        // Same bare-name rule as the export: names with a folder part, "." and ".." are skipped.
        if (name != name.filename() || name == "." || name == "..")
            continue;
        struct stat info {};
        const std::filesystem::path path = workFolder / name;
        // lstat does not follow links, so a symbolic link, a folder or a zero-length file is not
        // reported as saved.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
            saved.emplace(chapter.address, chapter.fileName);
    }
    return saved;
}
