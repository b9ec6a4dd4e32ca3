/*
 * Holds the steps the shelf commands share: opening a program folder's shelf and source store,
 * turning command-line names into shelf entries, and formatting entries and times. OpenShelfCli
 * must fill in a ShelfCli before ChooseWorks reads its shelf. Errors go to the error stream as one
 * line that starts with "quillora-cli" and the command name.
 */
#include "ShelfCli.h"

#include "CliArgs.h"

#include "platform/ProgramFolder.h"
#include "shelf/ShelfCheck.h"
#include "text/CodePage.h"

#include <ctime>
#include <iostream>
#include <ostream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Returns the path's UTF-8 bytes in a std::string so they can be printed or put into JSON.
std::string PathText(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Only a string of digits shorter than 18 characters counts as a shelf number. That keeps
// std::stoll in ChooseWorks from overflowing: 17 digits stay far below the long long limit of
// about 9.2e18.
bool AllDigits(const std::string &text)
{
    return !text.empty() && text.size() < 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

// Writes "quillora-cli <command>: <message>" and returns ExitUsage, so callers can return its
// result directly.
int ShelfUsage(CliIo &io, const char *command, const std::string &message)
{
    io.err << "quillora-cli " << command << ": " << message << '\n';
    return ExitUsage;
}

// --folder overrides the resolved program folder. A folder that is not a directory is a usage
// error (status 2), and a shelf that cannot be opened is a failure (status 1).
std::optional<int> OpenShelfCli(const char *command, const CliArgs &parsed, CliIo &io, ShelfCli &cli)
{
    cli.json = parsed.has("json");
    cli.folder = parsed.value("folder") ? fs::path(*parsed.value("folder")) : ResolveProgramFolder();
    std::error_code error;
    if (!fs::is_directory(cli.folder, error))
        return ShelfUsage(io, command, "no such folder: " + PathText(cli.folder));
    if (const StoreResult opened = cli.shelf.Open(cli.folder); !opened) {
        io.err << "quillora-cli " << command << ": the shelf cannot be opened: " << StoreStatusText(opened.status)
               << '\n';
        return ExitFailure;
    }
    // Its result is not checked. A missing or unreadable source store leaves sources closed, and
    // the commands test IsOpen before passing it on.
    cli.sources.Open(cli.folder / SourceStore::kFileName, SourceStore::Mode::ReadOnly);
    return std::nullopt;
}

// Reads every entry once and prints each damaged-entry line; it fails outright only when the read
// itself fails. Each name is tried in order as a shelf number, then as an existing folder the
// shelf knows, then as an exact work name compared after conversion to GBK. A later form is tried
// only when the earlier ones matched nothing.
std::vector<ShelfEntry> ChooseWorks(const ShelfCli &cli, const std::vector<std::string> &names, const char *command,
                                    CliIo &io, bool &ok)
{
    ok = true;
    StoreResult read;
    std::vector<std::string> damaged;
    std::vector<ShelfEntry> all = cli.shelf.List(&read, &damaged);
    for (const std::string &line : damaged)
        io.err << "quillora-cli " << command << ": " << line << '\n';
    if (!read) {
        io.err << "quillora-cli " << command << ": the shelf cannot be read: " << StoreStatusText(read.status) << '\n';
        ok = false;
        return {};
    }
    if (names.empty())
        return all;
    std::vector<ShelfEntry> chosen;
    for (const std::string &name : names) {
        std::vector<const ShelfEntry *> fits;
        std::error_code error;
        // For example, "12" matches entry 12. If no entry has that id, a folder or a work named
        // "12" is still tried.
        if (AllDigits(name)) {
            for (const ShelfEntry &entry : all) {
                if (entry.id == std::stoll(name))
                    fits.push_back(&entry);
            }
        }
        if (fits.empty() && fs::is_directory(fs::path(std::u8string(name.begin(), name.end())), error)) {
            // The entry FindFolder returns is matched by id against this listing, so the entry
            // chosen is the listed one.
            if (const std::optional<ShelfEntry> found = cli.shelf.FindFolder(fs::path(std::u8string(name.begin(), name.end())))) {
                for (const ShelfEntry &entry : all) {
                    if (entry.id == found->id)
                        fits.push_back(&entry);
                }
            }
        }
        if (fits.empty()) {
            const std::string gbk = Utf8ToGbk(name);
            for (const ShelfEntry &entry : all) {
                if (entry.workName == gbk)
                    fits.push_back(&entry);
            }
        }
        // Exactly one match is chosen. No match, or several, is an error for that name, but the
        // loop goes on so every bad name is reported, and the names that did match are still
        // returned. A work named twice is chosen twice.
        if (fits.size() == 1) {
            chosen.push_back(*fits.front());
        } else {
            io.err << "quillora-cli " << command << ": "
                   << (fits.empty() ? "no work on the shelf is '" + name + "' (a folder, shelf number or name)"
                                    : "several works are named '" + name + "'; name it by its shelf number")
                   << '\n';
            ok = false;
        }
    }
    return chosen;
}

// Zero or negative means never checked. Otherwise the Unix seconds are shown in local time to the
// minute, and the 16-character result fits the 32-byte buffer.
std::string ShelfTimeText(std::int64_t seconds)
{
    if (seconds <= 0)
        return "never";
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r writes into the local struct rather than shared static storage.
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Text stored in GBK is converted to UTF-8. "reading" is null when no reading place is kept, and
// "lastChecked" is null when checkedAt is 0 or less.
Json ShelfEntryJson(const ShelfEntry &entry)
{
    Json reading = nullptr;
    if (!entry.reading.empty())
        reading = Json{{"chapter", entry.reading.chapter},
                       {"title", GbkToUtf8(entry.reading.title)},
                       {"address", GbkToUtf8(entry.reading.address)},
                       {"place", entry.reading.place}};
    return Json{{"number", entry.id},
                {"name", GbkToUtf8(entry.workName)},
                {"author", GbkToUtf8(entry.author)},
                {"source", GbkToUtf8(entry.sourceName)},
                {"sourceId", entry.sourceId},
                {"folder", PathText(entry.folder)},
                {"address", GbkToUtf8(entry.workAddress)},
                {"chaptersKnown", entry.chaptersKnown},
                {"chaptersSaved", entry.chaptersSaved},
                {"chaptersFailed", entry.chaptersFailed},
                {"newChapters", entry.newChapters},
                {"lastChecked", entry.checkedAt > 0 ? Json(entry.checkedAt) : Json(nullptr)},
                {"check", CheckStateWord(entry.checkState)},
                {"checkMessage", entry.checkMessage},
                {"reading", std::move(reading)},
                {"added", entry.addedAt}};
}

// Progress is drawn in place only when io.errIsTerminal says the error stream is a terminal.
bool ShelfProgressOnTerminal(const CliIo &io)
{
    return io.errIsTerminal;
}
