#include "CliArgs.h"

#include "app/ProgramStore.h"
#include "Commands.h"

#include "novel/Folders.h"
#include "platform/ProgramFolder.h"
#include "sources/SourceDate.h"
#include "sources/SourceFile.h"
#include "sources/SourceStoreSetup.h"
#include "text/CodePage.h"

#include <filesystem>
#include <ostream>

namespace fs = std::filesystem;

namespace {

constexpr const char *kFileUsage =
    "  export [ID...] [--output FILE]\n"
    "                         writes the given sources (default: all) as a source\n"
    "                         file (JSON) to FILE or standard output\n"
    "  import FILE [--on-duplicate skip|rename]\n"
    "                         adds the sources of a source file, all or none; a\n"
    "                         name already present is renamed \"NAME (2)\" (default)\n"
    "                         or skipped\n";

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
    for (const SetupNote &note : opened.notes)
        io.err << "quillora-cli sources: " << note.text << '\n';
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
    const std::vector<SharedSource> sources = SharedSourcesFromStore(*store, parsed.positional(), &problem);
    if (!problem.empty())
        return Failure(io, "export failed: " + problem);
    const std::string text = WriteSourceFile(sources);
    const std::optional<std::string> output = parsed.value("output");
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
    if (parsed.positional().size() != 1)
        return Usage(io, "import takes one FILE");
    const std::string policy = parsed.value("on-duplicate", "rename");
    if (policy != "skip" && policy != "rename")
        return Usage(io, "--on-duplicate must be skip or rename");
    const fs::path file(parsed.positional().front());
    const SourceFileReading reading = ReadSourceFileAt(file);
    if (!reading.ok())
        return Failure(io, "import failed: " + reading.problem + "; nothing was imported");
    const std::unique_ptr<SourceStore> store = OpenStore(folder, io);
    if (!store)
        return Failure(io, StoreStatusText(StoreStatus::NotOpen));
    const SourceImport imported =
        ImportSources(*store, reading.sources, policy == "skip" ? DuplicateNames::Skip : DuplicateNames::Rename,
                      TodaySourceDate());
    if (!imported.ok())
        return Failure(io, "import failed: " + imported.problem);
    for (const std::string &renamed : imported.renamed)
        io.out << "renamed: " << GbkToUtf8(renamed) << '\n';
    for (const std::string &skipped : imported.skipped)
        io.out << "skipped: " << GbkToUtf8(skipped) << '\n';
    io.out << "imported " << imported.added.size() << " sources from " << file.string() << '\n';
    return ExitOk;
}

} // namespace

int RunSourcesWithFiles(const std::vector<std::string> &args, CliIo &io)
{
    const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h");
    const bool file = !args.empty() && (args[0] == "export" || args[0] == "import");
    if (help) {
        const int code = RunSources(args, io);
        io.out << "\nSource files:\n" << kFileUsage;
        return code;
    }
    if (!file)
        return RunSources(args, io);

    const bool exporting = args[0] == "export";
    const CliArgs parsed(std::vector<std::string>(args.begin() + 1, args.end()), {},
                         exporting ? std::set<std::string>{"folder", "output"}
                                   : std::set<std::string>{"folder", "on-duplicate"});
    if (parsed.wantsHelp()) {
        io.out << "Usage: quillora-cli sources " << args[0] << " [--folder DIR]\n" << kFileUsage;
        return ExitOk;
    }
    if (!parsed.ok())
        return Usage(io, parsed.error());
    const fs::path folder = parsed.value("folder") ? fs::path(*parsed.value("folder")) : ResolveProgramFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Usage(io, "no such folder: " + folder.string());
    return exporting ? RunExport(parsed, folder, io) : RunImport(parsed, folder, io);
}
