/*
 * Dispatches the quillora-cli command line: the first argument picks a command from the kCommands
 * table, which also supplies the help listing. Top-level help and --version are answered before
 * the table is searched. A command whose arguments ask for help gets only a help request, followed
 * by the shared exit-code table. CliError and CliParseError put each error on one line of the
 * error stream and return its exit status.
 */
#include "Cli.h"

#include "Commands.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <string_view>
#include <vector>

#ifndef QUILLORA_VERSION
// Used when the build does not define the version.
#define QUILLORA_VERSION "unknown"
#endif

namespace {

// The table's order is the order of the help listing, and the first entry whose name equals
// args[0] runs.
const std::vector<CliCommand> kCommands = {
    // {"name", "one-line summary", RunName},
    {"escape", "print a search keyword in the utf8 or usc2 escaped form", RunEscape},
    {"fetch", "fetch one page and print its text", RunFetch},
    {"html2text", "print the plain text of HTML read from standard input", RunHtml2Text},
    {"regex", "run a source expression over standard input, print the matches", RunRegex},
    {"sources", "list, add, modify, delete, activate, export and import sources", RunSourcesWithFiles},
    {"search", "search the source for a work and list the results", RunSearch},
    {"work", "load a work: its data and its chapter list", RunWork},
    {"chapter", "fetch one chapter and print its text", RunChapter},
    {"download", "download a work's chapters into text files", RunDownload},
    {"export", "write a downloaded work as one TXT or EPUB file", RunExport},
    {"shelf", "the works you follow: list, add, remove, scan, check, update", RunShelf},
    {"update", "download what is new in one followed work folder", RunUpdate},
};

// Commands whose first word may name a subcommand with a help of its own.
bool HasSubcommands(std::string_view command)
{
    return command == "sources" || command == "shelf";
}

void PrintHelp(std::ostream &out)
{
    out << "Usage: quillora-cli COMMAND [OPTIONS] [ARGS]\n"
           "       quillora-cli --version\n\n"
           "Finds, reads and saves web novels from sources you describe.\n\n"
           "Commands:\n";
    for (const CliCommand &command : kCommands)
        out << "  " << std::left << std::setw(12) << command.name << command.summary << '\n';
    out << "\nRun 'quillora-cli COMMAND --help' for a command's options.\n";
}

// True when `args` ask for help ("-h" or "--help" before a "--").
bool AsksForHelp(const std::vector<std::string> &args)
{
    for (const std::string &arg : args) {
        // Anything after "--" is an argument, so a "-h" there is not a help request.
        if (arg == "--")
            return false;
        if (arg == "-h" || arg == "--help")
            return true;
    }
    return false;
}

// What a command is given when help was asked for: "--help" alone, after
// the subcommand's name for a command that has subcommands. Nothing else
// reaches it, so a help run never fetches, writes or changes anything.
std::vector<std::string> HelpArguments(const CliCommand &command, const std::vector<std::string> &args)
{
    std::vector<std::string> help;
    // Example: "sources add --help" gives {"add", "--help"}; "sources --help" gives {"--help"},
    // since args[1] starts with '-'.
    if (HasSubcommands(command.name) && args.size() > 1 && !args[1].empty() && args[1][0] != '-')
        help.push_back(args[1]);
    help.push_back("--help");
    return help;
}

} // namespace

const char *const kExitCodeTable = "Exit codes (the same for every command):\n"
                                   "  0  done\n"
                                   "  1  the operation failed (a fetch, a write, a chapter, a check)\n"
                                   "  2  wrong use: an unknown option, a missing or malformed argument\n"
                                   "  3  not found: no source with that ID or name\n"
                                   "  130  stopped by Ctrl-C or SIGTERM (download)\n";

int RunCli(const std::vector<std::string> &args, CliIo &io)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(io.out);
        io.out << '\n' << kExitCodeTable;
        // A bare quillora-cli prints the same help but exits with ExitUsage, since no command was
        // given; asking for help exits 0.
        return args.empty() ? ExitUsage : ExitOk;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        io.out << "quillora-cli " << QUILLORA_VERSION << '\n';
        return ExitOk;
    }
    for (const CliCommand &command : kCommands) {
        if (args[0] != command.name)
            continue;
        if (AsksForHelp(args)) {
            // The command's own status is ignored: a help request always exits 0.
            command.run(HelpArguments(command, args), io);
            io.out << '\n' << kExitCodeTable;
            return ExitOk;
        }
        // The command name is dropped, so each command sees only its own arguments.
        return command.run(std::vector<std::string>(args.begin() + 1, args.end()), io);
    }
    io.err << "quillora-cli: unknown command '" << args[0] << "' (see quillora-cli --help)\n";
    return ExitUsage;
}

int CliError(CliIo &io, const char *command, const std::string &message, ExitCode code)
{
    io.err << "quillora-cli " << command << ": " << message << '\n';
    return code;
}

int CliParseError(CliIo &io, const std::string &prefix, const std::string &message, std::string_view help)
{
    // Still one line, as every wrong use is, with the usage in it.
    std::string_view synopsis = help.substr(0, help.find('\n'));
    io.err << prefix << ": " << message;
    if (synopsis.starts_with("Usage: ")) {
        // 7 is the length of "Usage: ".
        synopsis.remove_prefix(7);
        io.err << " (usage: " << synopsis << "; see --help)";
    }
    io.err << '\n';
    return ExitUsage;
}
