/*
 * Runs the shelf check and update commands. Each one parses its arguments, opens the shelf, picks
 * the works and loads the download settings, then hands the works to ShelfChecker or ShelfUpdater.
 * Those runners report each finished work through a callback. The callback looks the entry up by
 * id in a map built beforehand, notes any failure, prints one progress line and, with --json, adds
 * one object to a list that is printed at the end. A StopOnSignal object lives through the run so
 * that Ctrl-C or SIGTERM sets g_stop, which is passed to the runner and afterwards turns the exit
 * code into 130. Progress goes to the error stream, so JSON on standard output is not mixed with
 * it.
 */
#include "CliArgs.h"
#include "Commands.h"
#include "ShelfCli.h"

#include "novel/DownloadSettings.h"
#include "shelf/ShelfCheck.h"
#include "shelf/ShelfScan.h"
#include "shelf/ShelfUpdate.h"
#include "text/CodePage.h"

#include <atomic>
#include <csignal>
#include <map>
#include <ostream>

#include <signal.h>

namespace fs = std::filesystem;

namespace {

// Printed to standard output for --help. The statuses it lists are the ones RunShelfCheck returns
// through Prepare and its own end.
constexpr const char *kCheckUsage =
    "Usage: quillora-cli shelf check [WORK...] [--json] [--folder DIR]\n\n"
    "Fetches the table of contents of each work (all works on the shelf when none\n"
    "is named) through the source and choices it was saved with, and compares it\n"
    "with the work folder's manifest: new chapters, chapters that failed before,\n"
    "or why the check failed (a host that is down fails its own works only; a\n"
    "contents page that suddenly lists far fewer chapters is reported, and nothing\n"
    "is taken as removed). Works on different sites are checked at once, each site\n"
    "as politely as a download. One line per work; Ctrl-C stops.\n\n"
    "Exit status: 0 every check worked, 1 a check failed, 2 wrong arguments,\n"
    "130 stopped.\n";

constexpr const char *kUpdateUsage =
    "Usage: quillora-cli shelf update [WORK...] [--export epub|txt] [--json] [--folder DIR]\n"
    "       quillora-cli update WORK_FOLDER [--export epub|txt] [--json] [--folder DIR]\n\n"
    "Checks the works (all works on the shelf when none is named) and downloads\n"
    "their new chapters and the chapters that failed before, into the work's own\n"
    "folder with the file names it already uses; an update that was stopped or\n"
    "killed is taken up again by the next one. --export writes the work's EPUB or\n"
    "TXT again beside its folder. Download settings come from\n"
    "quillora-settings.json. Ctrl-C stops (no half-written file is left).\n\n"
    "Exit status: 0 done, 1 a check or a chapter failed, 2 wrong arguments,\n"
    "130 stopped.\n";

// Returned whenever the stop flag is set after a run. It is the usual shell status for an
// interrupt: 128 plus SIGINT's number 2.
constexpr int kExitStopped = 130;

// Shared by the signal handler and the runners. The handler only stores true, which is allowed for
// a lock-free atomic inside a handler. The runners receive its address.
std::atomic<bool> g_stop{false};
// Has C linkage because it is installed with sigaction as a plain handler.
extern "C" void OnShelfStop(int) { g_stop.store(true); }

// Ctrl-C and SIGTERM set the stop flag while the object lives.
class StopOnSignal {
public:
    // Clears the flag first, so a stop left over from an earlier run does not end this one. It
    // then installs the same handler for both signals and saves the previous actions.
    StopOnSignal()
    {
        g_stop = false;
        // Zero-initialised, so sa_flags is 0 and SA_RESTART is not set. A blocking call
        // interrupted by the signal may therefore return early with EINTR.
        struct sigaction action {};
        action.sa_handler = OnShelfStop;
        // An empty mask, so no extra signals are blocked while the handler runs.
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_int);
        sigaction(SIGTERM, &action, &m_term);
    }
    // Puts back the actions saved by the constructor. A Ctrl-C after the run then acts as it did
    // before the object existed.
    ~StopOnSignal()
    {
        sigaction(SIGINT, &m_int, nullptr);
        sigaction(SIGTERM, &m_term, nullptr);
    }
    // Not copyable, because a copy's destructor would restore the saved actions a second time.
    StopOnSignal(const StopOnSignal &) = delete;
    StopOnSignal &operator=(const StopOnSignal &) = delete;

private:
    // The actions in place before construction, which the destructor restores.
    struct sigaction m_int {};
    struct sigaction m_term {};
};

// Progress over works (and a work's chapters): one line drawn over itself on
// a terminal, one line per work otherwise.
class ShelfProgress {
public:
    // m_works is the total shown after the slash. Whether to draw in place is decided once, here.
    ShelfProgress(CliIo &io, std::size_t works) : m_io(io), m_works(works), m_terminal(ShelfProgressOnTerminal(io)) {}
    ~ShelfProgress()
    {
        // Ends the in-place line with a newline so the next output does not start on top of it.
        // Nothing is written if no line was ever drawn.
        if (m_terminal && m_drawn)
            m_io.err << '\n';
    }

    // Called once for each finished work; it counts the work and prints its line. On a terminal,
    // "\r\033[K" moves to column 0 and clears the line before the work's line is written. The
    // counter line is then drawn again below it, without chapter detail.
    void WorkEnded(const std::string &line)
    {
        ++m_ended;
        if (m_terminal) {
            // The work's own line stays; the progress line is drawn again under it.
            m_io.err << "\r\033[K" << line << '\n';
            Draw({});
        } else {
            m_io.err << line << '\n';
        }
    }

    // Draws only on a terminal. Elsewhere chapter progress is dropped, so a log gets exactly one
    // line per work. Example: selected 40 with remaining() 15 shows "name: 25/40 chapters".
    void Chapters(const std::string &name, const DownloadProgress &p)
    {
        if (m_terminal)
            Draw(name + ": " + std::to_string(p.selected - p.remaining()) + "/" + std::to_string(p.selected) +
                 " chapters");
    }

private:
    // Draws a line such as "[3/10 works]  12 Name: 25/40 chapters" with no newline. It flushes so
    // the line shows at once, and the next Draw overwrites it.
    void Draw(const std::string &extra)
    {
        m_io.err << "\r\033[K[" << m_ended << "/" << m_works << " works]" << (extra.empty() ? "" : "  ") << extra
                 << std::flush;
        m_drawn = true;
    }

    CliIo &m_io;
    std::size_t m_works;
    std::size_t m_ended = 0;
    bool m_terminal;
    // Set by the first Draw. It tells the destructor whether an unfinished line needs ending.
    bool m_drawn = false;
};

// Builds one work's JSON object; the name comes from the shelf entry, converted from GBK to UTF-8.
// "ok" is false both for a failed state and for Cancelled. The callers count only CheckFailed
// states as failures, so a cancelled work can show ok false without making the exit status 1 by
// itself.
Json CheckJson(const CheckResult &r, const ShelfEntry &entry)
{
    Json json = {{"number", r.id},
                 {"name", GbkToUtf8(entry.workName)},
                 {"check", CheckStateWord(r.state)},
                 {"ok", !CheckFailed(r.state) && r.state != CheckState::Cancelled},
                 {"new", r.newChapters},
                 {"failedBefore", r.failedBefore},
                 {"renumbered", r.renumbered},
                 {"listed", r.listed},
                 {"known", r.known},
                 {"sourceChanged", r.sourceChanged}};
    if (!r.messageEn.empty())
        json["reason"] = r.messageEn;
    return json;
}

// A label such as "12 Name", used at the start of progress lines.
std::string WorkLabel(const ShelfEntry &entry) { return std::to_string(entry.id) + " " + GbkToUtf8(entry.workName); }

// What Prepare passes on to the runners: the opened shelf context and the entries chosen from the
// command line.
struct Prepared {
    ShelfCli cli;
    std::vector<ShelfEntry> works;
};

// The shared start of check and update. Help takes precedence over parse errors and prints the
// usage with status OK. It returns an exit code when the command is over, or nullopt when the run
// should go on. With no names given, ChooseWorks can only fail on an unreadable shelf, which gives
// status 1. With names, a failure is a naming error, which gives status 2.
std::optional<int> Prepare(const char *command, const char *usage, const CliArgs &parsed, CliIo &io, Prepared &p)
{
    if (parsed.wantsHelp()) {
        io.out << usage;
        return ExitOk;
    }
    if (!parsed.ok())
        return ShelfUsage(io, command, parsed.error());
    if (const std::optional<int> done = OpenShelfCli(command, parsed, io, p.cli))
        return *done;
    bool ok = true;
    p.works = ChooseWorks(p.cli, parsed.positional(), command, io, ok);
    if (!ok)
        return parsed.positional().empty() ? ExitFailure : ExitUsage;
    return std::nullopt;
}

// Updates p.works with the program folder's download settings. It is shared by "shelf update" and
// the top-level "update".
int RunUpdateOf(const char *command, Prepared &p, const CliArgs &parsed, CliIo &io)
{
    UpdateOptions options;
    // --export is checked before anything is downloaded. Any value other than epub or txt is a
    // usage error.
    if (const auto format = parsed.value("export")) {
        if (*format == "epub")
            options.exportFormat = ExportFormat::Epub;
        else if (*format == "txt")
            options.exportFormat = ExportFormat::Txt;
        else
            return ShelfUsage(io, command, "--export takes epub or txt");
    }
    std::string note;
    // A non-empty note from loading the settings is only printed; the run goes on with the
    // settings returned.
    const DownloadSettings settings = DownloadSettings::Load(p.cli.folder, &note);
    if (!note.empty())
        io.err << "quillora-cli " << command << ": " << note << '\n';
    // The callbacks report works by id, so the entries are indexed up front. The pointers point
    // into p.works, which is not changed during the run. at() throws if an id comes back that is
    // not in the list.
    std::map<long long, const ShelfEntry *> byId;
    for (const ShelfEntry &entry : p.works)
        byId[entry.id] = &entry;

    ShelfProgress progress(io, p.works.size());
    // Lives until the function returns, so a signal is caught through the run and the JSON
    // printing.
    StopOnSignal signals;
    Json works = Json::array();
    bool failed = false;
    // The source store is passed only when it is open; otherwise the updater gets null. The
    // checked callback is left empty, and progress and done identify the work by id.
    ShelfUpdater(settings).Run(
        p.cli.shelf, p.cli.sources.IsOpen() ? &p.cli.sources : nullptr, p.works,
        {.checked = {},
         .progress = [&](long long id, const DownloadProgress &dp) { progress.Chapters(WorkLabel(*byId.at(id)), dp); },
         .done =
             [&](const UpdateResult &r) {
                 const ShelfEntry &entry = *byId.at(r.id);
                 // Once any work fails, the flag stays set, and the exit status becomes 1.
                 failed = failed || r.failed();
                 progress.WorkEnded(WorkLabel(entry) + ": " + UpdateSummaryEn(r));
                 if (!p.cli.json)
                     return;
                 Json json = CheckJson(r.check, entry);
                 // When downloaded is false, the download counts are not read and 0 is written for
                 // both.
                 json["saved"] = r.downloaded ? r.download.counts.saved : 0;
                 json["failed"] = r.downloaded ? r.download.counts.failed : 0;
                 // For a failed update, the reason becomes the update summary, replacing any
                 // message CheckJson added.
                 if (r.failed())
                     json["reason"] = UpdateSummaryEn(r);
                 // The key is present only when exported holds a value. A failed export shows as
                 // null, and a written one shows as its path in UTF-8.
                 if (r.exported)
                     json["exported"] = r.exported->ok() ? Json(std::string(reinterpret_cast<const char *>(r.exported->file.u8string().c_str())))
                                                         : Json(nullptr);
                 works.push_back(std::move(json));
             }},
        options, &g_stop);
    // The JSON is printed even after a stop and covers the works that finished. The stop then
    // takes precedence over failure in the exit code.
    if (p.cli.json)
        PrintJson(io.out, Json{{"version", 1}, {"works", std::move(works)}});
    if (g_stop.load())
        return kExitStopped;
    return failed ? ExitFailure : ExitOk;
}

} // namespace

// Checks the chosen works without downloading anything. Each result is recorded in the shelf as
// soon as it arrives, before it is printed. A stop part way through therefore keeps the results of
// the works already checked.
int RunShelfCheck(const std::vector<std::string> &args, CliIo &io)
{
    const CliArgs parsed(args, {"json"}, {"folder"});
    Prepared p;
    if (const std::optional<int> done = Prepare("shelf check", kCheckUsage, parsed, io, p))
        return *done;
    std::string note;
    const DownloadSettings settings = DownloadSettings::Load(p.cli.folder, &note);
    if (!note.empty())
        io.err << "quillora-cli shelf check: " << note << '\n';
    std::vector<CheckWork> checks;
    std::map<long long, const ShelfEntry *> byId;
    for (const ShelfEntry &entry : p.works) {
        // One CheckWork for each entry, built with the source store only when the store is open.
        checks.push_back(CheckWorkFor(entry, p.cli.sources.IsOpen() ? &p.cli.sources : nullptr));
        byId[entry.id] = &entry;
    }
    ShelfProgress progress(io, checks.size());
    StopOnSignal signals;
    Json works = Json::array();
    bool failed = false;
    // The options come from the download settings, with the program folder added.
    CheckOptions options = CheckOptionsFrom(settings);
    options.programFolder = p.cli.folder;
    ShelfChecker(options).Run(checks, [&](CheckResult r) {
        RecordCheck(p.cli.shelf, r);
        const ShelfEntry &entry = *byId.at(r.id);
        failed = failed || CheckFailed(r.state);
        progress.WorkEnded(WorkLabel(entry) + ": " + CheckSummaryEn(r));
        if (p.cli.json)
            works.push_back(CheckJson(r, entry));
    }, &g_stop);
    if (p.cli.json)
        PrintJson(io.out, Json{{"version", 1}, {"works", std::move(works)}});
    if (g_stop.load())
        return kExitStopped;
    return failed ? ExitFailure : ExitOk;
}

// The same start as the check, with --export also accepted as a value option, followed by the
// shared update.
int RunShelfUpdate(const std::vector<std::string> &args, CliIo &io)
{
    const CliArgs parsed(args, {"json"}, {"folder", "export"});
    Prepared p;
    if (const std::optional<int> done = Prepare("shelf update", kUpdateUsage, parsed, io, p))
        return *done;
    return RunUpdateOf("shelf update", p, parsed, io);
}

// The top-level "update WORK_FOLDER" takes exactly one positional argument. If it is a folder that
// is not on the shelf, it is added first. It is then chosen like any shelf work.
int RunUpdate(const std::vector<std::string> &args, CliIo &io)
{
    const CliArgs parsed(args, {"json"}, {"folder", "export"});
    if (parsed.wantsHelp()) {
        io.out << kUpdateUsage;
        return ExitOk;
    }
    if (!parsed.ok())
        return ShelfUsage(io, "update", parsed.error());
    if (parsed.positional().size() != 1)
        return ShelfUsage(io, "update", "update takes one WORK_FOLDER");
    Prepared p;
    if (const std::optional<int> done = OpenShelfCli("update", parsed, io, p.cli))
        return *done;
    const std::string name = parsed.positional().front();
    // The argument's bytes are taken as UTF-8 for the path.
    const fs::path folder(std::u8string(name.begin(), name.end()));
    // A work folder not on the shelf yet goes on it: updating is following.
    std::error_code error;
    // An error from is_directory only makes it return false. A name that is not a folder is then
    // left to ChooseWorks, which may still match it as a shelf number or a name.
    if (fs::is_directory(folder, error) && !p.cli.shelf.FindFolder(folder)) {
        const ShelfAddOutcome added = AddWorkFolder(p.cli.shelf, p.cli.sources.IsOpen() ? &p.cli.sources : nullptr, folder);
        if (!added.ok())
            return CliError(io, "update", added.error, ExitFailure);
    }
    bool ok = true;
    // Every failure to choose gives status 2 here, including an unreadable shelf.
    p.works = ChooseWorks(p.cli, parsed.positional(), "update", io, ok);
    if (!ok)
        return ExitUsage;
    return RunUpdateOf("update", p, parsed, io);
}
