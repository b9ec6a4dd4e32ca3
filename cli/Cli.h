#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// quillora-cli: thin commands over the core. Every command reads its
// arguments as UTF-8, talks to the core in the code page, and writes UTF-8.
// Output goes through the streams handed in, so tests run commands in memory.

enum ExitCode : int {
    ExitOk = 0,
    ExitFailure = 1, // the operation failed (a fetch, a store, ...)
    ExitUsage = 2,   // a wrong argument: one line on the error stream
    ExitNotFound = 3, // the source named (by ID or name) does not exist
};

// The exit codes, as every --help ends with them.
extern const char *const kExitCodeTable;

struct CliIo {
    std::istream &in;
    std::ostream &out;
    std::ostream &err;
    // The error stream is a terminal: progress lines redrawn in place make
    // sense there, and only there unless asked for.
    bool errIsTerminal = false;
};

// A subcommand: `args` holds what follows its name.
using CliCommandFn = int (*)(const std::vector<std::string> &args, CliIo &io);

struct CliCommand {
    const char *name;
    const char *summary;
    CliCommandFn run;
};

// Writes "quillora-cli COMMAND: MESSAGE" as one line on the error stream and
// gives back `code`, so a command can `return CliError(...)`.
int CliError(CliIo &io, const char *command, const std::string &message, ExitCode code);

// A command line the parser refused (an unknown option, a missing value):
// "PREFIX: MESSAGE (usage: ...; see --help)" as one line on the error
// stream, the usage taken from the first line of `help`; gives back
// ExitUsage.
int CliParseError(CliIo &io, const std::string &prefix, const std::string &message, std::string_view help);

// Runs `quillora-cli ARGS...` (args without the program name).
int RunCli(const std::vector<std::string> &args, CliIo &io);
