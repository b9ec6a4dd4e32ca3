/*
 * Dispatches the "shelf" subcommands. check and update go straight to their own runners with the
 * remaining arguments. list, add, remove and scan share one argument parse and one OpenShelfCli
 * before their own runner. add accepts a work folder or a web address. An address whose work
 * already has a folder adds that folder; otherwise the work is loaded from its source and gets a
 * new entry. remove can also delete a work's folder, and scan adds the program folder's work
 * folders that are not yet on the shelf.
 */
#include "CliArgs.h"
#include "Commands.h"
#include "NovelCliChecks.h"
#include "NovelCliOptions.h"
#include "ShelfCli.h"

#include "app/ActiveSourceConfig.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/WorkFolder.h"
#include "shelf/ShelfScan.h"
#include "sources/QuoteToken.h"
#include "text/CodePage.h"

#include <ostream>

namespace fs = std::filesystem;

namespace {

// Printed with status OK for help, and with status 2 when no subcommand is given.
constexpr const char *kUsage =
    "Usage: quillora-cli shelf COMMAND [OPTIONS]\n\n"
    "The bookshelf: the works you follow, what is new in them, where you stopped\n"
    "reading. It is kept in quillora-shelf.db in the program folder. A WORK is named\n"
    "by its folder, its shelf number or its name.\n\n"
    "Commands:\n"
    "  list [--json]            the works on the shelf\n"
    "  add WORK_FOLDER|WORK_URL [--source ID]\n"
    "                           puts a downloaded work on the shelf (a work address\n"
    "                           not downloaded yet gets its folder now; update then\n"
    "                           fetches its chapters); --source: the source it is\n"
    "                           checked with (default: the one it was saved with)\n"
    "  remove WORK... [--delete-files --yes]\n"
    "                           takes works off the shelf; their files stay unless\n"
    "                           --delete-files is given and confirmed with --yes\n"
    "  scan                     puts every work folder of the program folder that\n"
    "                           is not on the shelf yet on it\n"
    "  check [WORK...] [--json] fetches each work's table of contents (all works\n"
    "                           when none is named) and says what is new\n"
    "  update [WORK...] [--export epub|txt] [--json]\n"
    "                           downloads the new chapters and the ones that failed\n"
    "                           before; --export: write the work's file again\n\n"
    "Options:\n"
    "  --folder DIR             the program folder (default: the program's own)\n\n"
    "Exit status: 0 done, 1 a work or the shelf failed (a check, a download, a\n"
    "damaged manifest), 2 wrong arguments.\n";

std::string PathText(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// One line per entry, for example "12  Name (Author)  [Source]  saved 40/45, failed 2  new 3
// checked never". The author, the failures, a failed check state and the reading place appear only
// when present.
std::string ListLine(const ShelfEntry &e)
{
    std::string line = std::to_string(e.id) + "  " + GbkToUtf8(e.workName);
    if (!e.author.empty())
        line += " (" + GbkToUtf8(e.author) + ")";
    line += "  [" + GbkToUtf8(e.sourceName) + "]  saved " + std::to_string(e.chaptersSaved) + "/" +
            std::to_string(e.chaptersKnown);
    if (e.chaptersFailed > 0)
        line += ", failed " + std::to_string(e.chaptersFailed);
    line += "  new " + std::to_string(e.newChapters) + "  checked " + ShelfTimeText(e.checkedAt);
    if (CheckFailed(e.checkState))
        line += " (" + std::string(CheckStateWord(e.checkState)) + ")";
    if (!e.reading.empty())
        line += "  reading " + std::to_string(e.reading.chapter) + " " + GbkToUtf8(e.reading.title);
    return line;
}

// Calls ChooseWorks with no names, so it fails only when the shelf cannot be read (status 1). For
// an empty shelf, JSON output prints an empty works array, while text output prints a hint
// instead.
int RunList(ShelfCli &cli, CliIo &io)
{
    bool ok = true;
    const std::vector<ShelfEntry> entries = ChooseWorks(cli, {}, "shelf list", io, ok);
    if (!ok)
        return ExitFailure;
    if (cli.json) {
        Json works = Json::array();
        for (const ShelfEntry &entry : entries)
            works.push_back(ShelfEntryJson(entry));
        PrintJson(io.out, Json{{"version", 1}, {"works", std::move(works)}});
        return ExitOk;
    }
    for (const ShelfEntry &entry : entries)
        io.out << ListLine(entry) << '\n';
    if (entries.empty())
        io.out << "the shelf is empty (quillora-cli shelf scan adds the works saved so far)\n";
    return ExitOk;
}

// A work address that has no folder yet: the work is loaded once, so its
// folder takes the name its search gives it, and followed from then on.
int AddByAddress(ShelfCli &cli, const std::string &link, const std::string &sourceId, CliIo &io)
{
    // Choosing the source: an explicit ID must be in the source store; without one, the program
    // folder's active source is used.
    NovelCliOptions options;
    options.folder = cli.folder;
    std::string id = sourceId;
    if (!id.empty()) {
        const std::optional<SourceRecord> record = FindSource(cli.sources, id);
        if (!record)
            return CliError(io, "shelf add", "no source with ID " + id + " in the source store", ExitFailure);
        options.source = record->source;
    } else {
        if (!ReadActiveSource(cli.folder, options.source))
            return CliError(io, "shelf add", "the active source cannot be read; name one with --source ID", ExitFailure);
    }
    // The address is checked against the chosen source before anything is fetched. A problem here
    // is a usage error.
    if (const std::string problem = WebAddressProblem(link, options.source); !problem.empty())
        return ShelfUsage(io, "shelf add", problem);
    // A temporary entry carrying only the source name is given to AttachSource to get the saved
    // choices for fetching. When the store is closed or nothing attaches, options.choices keep
    // their defaults.
    ShelfEntry probe;
    probe.sourceName = options.source.name;
    if (cli.sources.IsOpen() && AttachSource(probe, cli.sources, id))
        options.choices = ToFetchChoices(probe.choices);

    NovelFetcher fetcher;
    // The address is converted to GBK for the fetcher. On a load problem, nothing reaches the
    // shelf.
    const WorkOutcome work = LoadWork(fetcher, options.source, Utf8ToGbk(link), options.choices);
    if (const std::string problem = WorkLoadProblem(work, true); !problem.empty())
        return CliError(io, "shelf add", problem + "; nothing was added", ExitFailure);
    NewWork found;
    found.sourceName = options.source.name;
    // The folder name comes from a search on the source. If it cannot be used as a folder name,
    // UsableWorkName derives one from the page text, the work data and the address.
    found.workName = WorkNameFromSearch(fetcher, options, work.address, &found.coverAddress);
    if (!IsUsableFolderName(found.workName))
        found.workName = UsableWorkName(found.workName, work.pageText, work.data, work.address);
    found.workAddress = work.address;
    found.workData = work.data;
    found.contentsAddress = work.tableOfContentsAddress;
    // When the work is already listed, AddNewWork returns added false, which prints as "already on
    // the shelf".
    const ShelfAddOutcome added = AddNewWork(cli.shelf, cli.sources.IsOpen() ? &cli.sources : nullptr, found, id);
    if (!added.ok())
        return CliError(io, "shelf add", added.error, ExitFailure);
    io.out << (added.added ? "added " : "already on the shelf: ") << ListLine(added.entry) << '\n';
    return ExitOk;
}

// Chooses among three paths. An existing folder is added directly. An address whose work already
// has a folder under the program folder adds that folder. Any other address is loaded by
// AddByAddress. A target that is not a folder and contains no "://" is a usage error.
int RunAdd(ShelfCli &cli, const CliArgs &parsed, CliIo &io)
{
    if (parsed.positional().size() != 1)
        return ShelfUsage(io, "shelf add", "add takes one WORK_FOLDER or WORK_URL");
    const std::string target = parsed.positional().front();
    const std::string sourceId = parsed.value("source", "");
    const fs::path folder(std::u8string(target.begin(), target.end()));
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        if (target.find("://") == std::string::npos)
            return ShelfUsage(io, "shelf add", "no such folder: " + target);
        if (const std::optional<fs::path> found = FolderOfWork(cli.folder, Utf8ToGbk(target))) {
            ShelfAddOutcome added = AddWorkFolder(cli.shelf, cli.sources.IsOpen() ? &cli.sources : nullptr, *found, sourceId);
            if (!added.ok())
                return CliError(io, "shelf add", added.error, ExitFailure);
            io.out << (added.added ? "added " : "already on the shelf: ") << ListLine(added.entry) << '\n';
            return ExitOk;
        }
        return AddByAddress(cli, target, sourceId, io);
    }
    // For a folder, a named source must exist in an open store before the folder is added, so a
    // bad ID leaves the shelf unchanged.
    if (!sourceId.empty() && !(cli.sources.IsOpen() && FindSource(cli.sources, sourceId)))
        return CliError(io, "shelf add", "no source with ID " + sourceId + " in the source store", ExitFailure);
    ShelfAddOutcome added = AddWorkFolder(cli.shelf, cli.sources.IsOpen() ? &cli.sources : nullptr, folder, sourceId);
    if (!added.ok())
        return CliError(io, "shelf add", added.error, ExitFailure);
    // Naming a source for a work already on the shelf moves it to that source.
    if (!added.added && !sourceId.empty()) {
        if (!ChangeSource(cli.shelf, cli.sources, added.entry.id, sourceId))
            return CliError(io, "shelf add", "the work could not be moved to source " + sourceId, ExitFailure);
        // The entry is read again after ChangeSource so the printed line shows the new source.
        io.out << "now checked with source " << sourceId << ": " << ListLine(*cli.shelf.Get(added.entry.id)) << '\n';
        return ExitOk;
    }
    // An empty sourceId means the saved source name matched nothing in the store. The work is
    // still added, with a warning on the error stream, and the status is 0.
    if (added.entry.sourceId.empty())
        io.err << "quillora-cli shelf add: no source named '" << GbkToUtf8(added.entry.sourceName)
               << "' in the source store; name one with --source ID before checking it\n";
    io.out << (added.added ? "added " : "already on the shelf: ") << ListLine(added.entry) << '\n';
    return ExitOk;
}

// --delete-files needs --yes, and this is checked before any work is chosen, so a missing
// confirmation changes nothing. Works are removed one at a time. A failure for one work is
// reported, the rest go on, and the status is 1 at the end.
int RunRemove(ShelfCli &cli, const CliArgs &parsed, CliIo &io)
{
    if (parsed.positional().empty())
        return ShelfUsage(io, "shelf remove", "remove takes one or more WORKs");
    const bool deleteFiles = parsed.has("delete-files");
    if (deleteFiles && !parsed.has("yes"))
        return ShelfUsage(io, "shelf remove", "--delete-files deletes the works' folders; confirm with --yes");
    bool ok = true;
    const std::vector<ShelfEntry> chosen = ChooseWorks(cli, parsed.positional(), "shelf remove", io, ok);
    if (!ok)
        return ExitUsage;
    int code = ExitOk;
    for (const ShelfEntry &entry : chosen) {
        if (const StoreResult removed = cli.shelf.Remove(entry.id); !removed) {
            io.err << "quillora-cli shelf remove: " << GbkToUtf8(entry.workName) << ": "
                   << StoreStatusText(removed.status) << '\n';
            code = ExitFailure;
            continue;
        }
        io.out << "removed " << entry.id << "  " << GbkToUtf8(entry.workName);
        // Only a folder that is a work folder is ever deleted, and a link in
        // it is removed as a link, never followed.
        if (deleteFiles && IsWorkFolder(entry.folder)) {
            // The error_code overload of remove_all reports failure instead of throwing. By then
            // the entry is already off the shelf, so only its files remain.
            std::error_code error;
            fs::remove_all(entry.folder, error);
            if (error) {
                // Ends the "removed" line on standard output before the error goes to the error
                // stream.
                io.out << '\n';
                io.err << "quillora-cli shelf remove: " << PathText(entry.folder) << " could not be deleted: "
                       << error.message() << '\n';
                code = ExitFailure;
                continue;
            }
            io.out << " and deleted " << PathText(entry.folder);
        } else {
            io.out << " (its files stay in " << PathText(entry.folder) << ")";
        }
        io.out << '\n';
    }
    return code;
}

// The first scan is marked done whatever the report says. Each folder passed over gives one error
// line. The status is 1 when any folder was passed over, even though the others were added.
int RunScan(ShelfCli &cli, CliIo &io)
{
    const ScanReport report = ScanProgramFolder(cli.shelf, cli.sources.IsOpen() ? &cli.sources : nullptr);
    cli.shelf.MarkFirstScanDone();
    for (const std::string &problem : report.problems)
        io.err << "quillora-cli shelf scan: " << problem << "; passed over\n";
    if (cli.json) {
        Json added = Json::array();
        for (const ShelfEntry &entry : report.added)
            added.push_back(ShelfEntryJson(entry));
        PrintJson(io.out, Json{{"version", 1},
                               {"added", std::move(added)},
                               {"alreadyOnShelf", report.alreadyThere},
                               {"problems", report.problems}});
    } else {
        for (const ShelfEntry &entry : report.added)
            io.out << "added " << ListLine(entry) << '\n';
        io.out << report.added.size() << " added, " << report.alreadyThere << " already on the shelf, "
               << report.problems.size() << " passed over\n";
    }
    return report.problems.empty() ? ExitOk : ExitFailure;
}

} // namespace

// Help words are recognised here only as the first argument. After a subcommand, CliArgs'
// wantsHelp handles them.
int RunShelf(const std::vector<std::string> &args, CliIo &io)
{
    if (args.empty() || args.front() == "--help" || args.front() == "-h" || args.front() == "help") {
        io.out << kUsage;
        return args.empty() ? ExitUsage : ExitOk;
    }
    const std::string command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // check and update parse their own arguments, so they accept --export and do not use the
    // option set below.
    if (command == "check")
        return RunShelfCheck(rest, io);
    if (command == "update")
        return RunShelfUpdate(rest, io);
    // One option set for list, add, remove and scan together. Each of them accepts every option
    // listed, so --source given to list is parsed and then ignored.
    const CliArgs parsed(rest, {"json", "delete-files", "yes"}, {"folder", "source"});
    if (parsed.wantsHelp()) {
        io.out << kUsage;
        return ExitOk;
    }
    if (!parsed.ok())
        return ShelfUsage(io, "shelf", parsed.error());
    // An unknown command is rejected before the shelf is opened.
    if (command != "list" && command != "add" && command != "remove" && command != "scan")
        return ShelfUsage(io, "shelf", "unknown command '" + command + "' (see quillora-cli shelf --help)");
    ShelfCli cli;
    // The temporary string from "shelf " plus the command lives until the end of the full
    // expression, which covers the call.
    if (const std::optional<int> done = OpenShelfCli(("shelf " + command).c_str(), parsed, io, cli))
        return *done;
    if (command == "list")
        return RunList(cli, io);
    if (command == "add")
        return RunAdd(cli, parsed, io);
    if (command == "remove")
        return RunRemove(cli, parsed, io);
    // Only scan is left at this point.
    return RunScan(cli, io);
}
