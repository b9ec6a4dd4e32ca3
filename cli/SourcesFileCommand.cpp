/*
 * Adds export and import of source files to the sources command, passing help and every other
 * subcommand on to RunSources. RunSourcesWithFiles parses the options, checks the folder, and
 * hands export to RunExport or import to RunImport. Export reads the chosen sources from the
 * program store and writes them as one JSON text, either to standard output or to a file. Import
 * first reads the whole text, with a 16 MB cap on standard input and on fetched bodies, from a
 * file, standard input or an http(s) address. Only then does it open the store and add the sources
 * under a duplicate-name policy, reporting each name that was left out, renamed, skipped or
 * replaced.
 */
#include "CliArgs.h"

#include "app/ProgramStore.h"
#include "Commands.h"

#include "fetch/HttpClient.h"
#include "novel/Folders.h"
#include "platform/ProgramFolder.h"
#include "sources/SourceDate.h"
#include "sources/SourceFile.h"
#include "sources/SourceStoreSetup.h"
#include "text/CodePage.h"

#include <filesystem>
#include <istream>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// Appended to the sources command's help, and printed on its own after the usage line for export
// --help.
constexpr const char *kExportUsage =
    "  export [ID...] [--output FILE]\n"
    "                         writes the given sources (default: all) as a source\n"
    "                         file (JSON) to FILE or standard output\n";
// The default it names, rename, is also the fallback RunImport passes to parsed.value, so the two
// must agree.
constexpr const char *kImportUsage =
    "  import FILE|-|URL [--on-duplicate skip|rename|replace]\n"
    "                         adds the sources of a source file, all or none: a file,\n"
    "                         - for standard input, or an http(s) address. A source\n"
    "                         stored already as it is is left out with a note; another\n"
    "                         one of a name already present is renamed \"NAME (2)\"\n"
    "                         (default), skipped, or put in place of the stored one\n";

// A source file is small; more than this is no source file.
constexpr std::size_t kMaxSourceFileBytes = 16u << 20;

// The text of a source file from standard input, at most the limit.
SourceFileReading ReadSourceFileFrom(std::istream &in)
{
    std::string text;
    char buffer[65536];
    // A read that hits end of input fails but still sets gcount, so the condition also accepts a
    // nonzero gcount to keep that short tail; the loop ends only when a read gets nothing.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Checked after each 64 KiB block, so at most one block beyond 16u << 20 = 16,777,216
        // bytes is held before giving up.
        if (text.size() > kMaxSourceFileBytes)
            return {{}, "standard input holds more than 16 MB: not a source file"};
    }
    // Parsing starts only once the whole text is in memory.
    return ReadSourceFile(text);
}

// A source file on the web, fetched as a page is: http(s) only, bounded in
// size and time, redirects followed.
SourceFileReading FetchSourceFile(const std::string &address)
{
    HttpRequest request;
    request.url = address;
    request.followRedirects = true;
    // Applies the same 16 MiB cap used for standard input.
    request.maxBodyBytes = kMaxSourceFileBytes;
    const HttpResult result = HttpClient::Perform(request);
    // A transport failure carries libcurl's message when there is one, otherwise a generic text.
    if (!result.ok())
        return {{}, "cannot fetch " + address + ": " +
                        (result.curlMessage.empty() ? std::string("the request failed") : result.curlMessage)};
    // Any final status outside 2xx, a 404 page for example, is refused rather than parsed as a
    // source file.
    if (result.status < 200 || result.status > 299)
        return {{}, "cannot fetch " + address + ": the server answered " + result.statusText};
    return ReadSourceFile(result.body);
}

// Argument mistakes exit with ExitUsage, while Failure below uses ExitFailure for errors met while
// running; both are printed under the sources prefix.
int Usage(CliIo &io, const std::string &message)
{
    return CliError(io, "sources", message, ExitUsage);
}

int Failure(CliIo &io, const std::string &message)
{
    return CliError(io, "sources", message, ExitFailure);
}

// The store of the program folder, with the first start's notes on stderr.
std::unique_ptr<SourceStore> OpenStore(const fs::path &folder, CliIo &io)
{
    OpenedStore opened = OpenProgramStore(folder);
    // The setup notes are printed before the open check, so they appear even when the store did
    // not open.
    for (const SetupNote &note : opened.notes)
        io.err << "quillora-cli sources: " << note.text << '\n';
    // A store that did not open gives null, which both callers report as StoreStatus::NotOpen.
    if (!opened.store->IsOpen())
        return nullptr;
    return std::move(opened.store);
}

int RunExport(const CliArgs &parsed, const fs::path &folder, CliIo &io)
{
    const std::unique_ptr<SourceStore> store = OpenStore(folder, io);
    if (!store)
        return Failure(io, StoreStatusText(StoreStatus::NotOpen));
    std::string problem;
    // The positional arguments are the IDs to export; SharedSourcesFromStore reports any failure
    // through problem, not through its return value.
    const std::vector<SharedSource> sources = SharedSourcesFromStore(*store, parsed.positional(), &problem);
    // A problem whose text starts with "no source has" exits with ExitNotFound and any other with
    // ExitFailure, so the exit code depends on that wording.
    if (!problem.empty())
        return CliError(io, "sources", "export failed: " + problem,
                        problem.starts_with("no source has") ? ExitNotFound : ExitFailure);
    const std::string text = WriteSourceFile(sources);
    const std::optional<std::string> output = parsed.value("output");
    // Without --output the JSON goes to stdout with no summary line, so it can be piped as it is.
    if (!output) {
        io.out << text;
        return ExitOk;
    }
    if (!WriteFileReplacing(fs::path(*output), text))
        return Failure(io, "cannot write " + *output);
    io.out << "exported " << sources.size() << " sources to " << *output << '\n';
    return ExitOk;
}

int RunImport(const CliArgs &parsed, const fs::path &folder, CliIo &io)
{
    // Exactly one input is taken; zero or two positional arguments are both usage errors.
    if (parsed.positional().size() != 1)
        return Usage(io, "import takes one FILE, - or an http(s) address");
    const std::string policy = parsed.value("on-duplicate", "rename");
    if (policy != "skip" && policy != "rename" && policy != "replace")
        return Usage(io, "--on-duplicate must be skip, rename or replace");
    const std::string from = parsed.positional().front();
    const bool web = from.starts_with("http://") || from.starts_with("https://");
    if (web && !HttpClient::IsHttpAddress(from))
        return Usage(io, "'" + from + "' is not an http:// or https:// address with a host");
    const fs::path file(from);
    // The text is read and parsed before the store is opened, so a bad file or failed fetch never
    // touches the store.
    const SourceFileReading reading = from == "-" ? ReadSourceFileFrom(io.in)
                                      : web       ? FetchSourceFile(from)
                                                  : ReadSourceFileAt(file);
    if (!reading.ok())
        return Failure(io, "import failed: " + reading.problem + "; nothing was imported");
    const std::unique_ptr<SourceStore> store = OpenStore(folder, io);
    if (!store)
        return Failure(io, StoreStatusText(StoreStatus::NotOpen));
    const DuplicateNames duplicates = policy == "skip"      ? DuplicateNames::Skip
                                      : policy == "replace" ? DuplicateNames::Replace
                                                            : DuplicateNames::Rename;
    // Today's date is handed to ImportSources along with the parsed sources and the chosen policy.
    const SourceImport imported = ImportSources(*store, reading.sources, duplicates, TodaySourceDate());
    if (!imported.ok())
        return Failure(io, "import failed: " + imported.problem);
    // Stored names are in the code page and are converted to UTF-8 before printing.
    for (const std::string &same : imported.identical)
        io.out << "already stored as it is, left out: " << GbkToUtf8(same) << '\n';
    for (const std::string &renamed : imported.renamed)
        io.out << "renamed: " << GbkToUtf8(renamed) << '\n';
    for (const std::string &skipped : imported.skipped)
        io.out << "skipped: " << GbkToUtf8(skipped) << '\n';
    for (const std::string &replaced : imported.replaced)
        io.out << "replaced: " << GbkToUtf8(replaced) << '\n';
    // The count covers only added sources; "-" is shown as standard input.
    io.out << "imported " << imported.added.size() << " sources from "
           << (from == "-" ? std::string("standard input") : from) << '\n';
    return ExitOk;
}

} // namespace

int RunSourcesWithFiles(const std::vector<std::string> &args, CliIo &io)
{
    // Only the first argument decides, so "--help" in a later position reaches RunSources or the
    // subcommand parser.
    const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h");
    const bool file = !args.empty() && (args[0] == "export" || args[0] == "import");
    if (help) {
        // The plain sources help runs first and its exit code is kept; both source-file usages are
        // appended after it.
        const int code = RunSources(args, io);
        io.out << "\nSource files:\n" << kExportUsage << kImportUsage;
        return code;
    }
    if (!file)
        return RunSources(args, io);

    const bool exporting = args[0] == "export";
    // The subcommand word is dropped before parsing, and each subcommand names only --folder and
    // its own valued option.
    const CliArgs parsed(std::vector<std::string>(args.begin() + 1, args.end()), {},
                         exporting ? std::set<std::string>{"folder", "output"}
                                   : std::set<std::string>{"folder", "on-duplicate"});
    if (parsed.wantsHelp()) {
        io.out << "Usage: quillora-cli sources " << args[0] << " [--folder DIR]\n"
               << (exporting ? kExportUsage : kImportUsage);
        return ExitOk;
    }
    if (!parsed.ok())
        return CliParseError(io, "quillora-cli sources", parsed.error(),
                             exporting ? "Usage: quillora-cli sources export [ID...] [--output FILE] [--folder DIR]"
                                       : "Usage: quillora-cli sources import FILE|-|URL [--on-duplicate "
                                         "skip|rename|replace] [--folder DIR]");
    // A --folder value takes priority over ResolveProgramFolder; either way the path must be an
    // existing directory.
    const fs::path folder = parsed.value("folder") ? fs::path(*parsed.value("folder")) : ResolveProgramFolder();
    std::error_code ec;
    // The error_code overload does not throw, so a failed status check is reported as no such
    // folder.
    if (!fs::is_directory(folder, ec))
        return Usage(io, "no such folder: " + folder.string());
    return exporting ? RunExport(parsed, folder, io) : RunImport(parsed, folder, io);
}
