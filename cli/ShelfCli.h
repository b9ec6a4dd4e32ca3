#pragma once

#include "Cli.h"
#include "Json.h"

#include "shelf/ShelfStore.h"
#include "sources/SourceStore.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CliArgs;
struct CheckResult;

// What the shelf commands share: the program folder, the shelf and the
// source store, and the naming of works on the command line.
struct ShelfCli {
    std::filesystem::path folder;
    ShelfStore shelf;
    SourceStore sources; // read-only; may be closed when there is no store
    bool json = false;
};

// Opens the shelf of --folder (default: the program folder) and its source
// store. Returns the exit code when the command ends here.
std::optional<int> OpenShelfCli(const char *command, const CliArgs &parsed, CliIo &io, ShelfCli &cli);

// The entries named by `names` (a folder, a shelf number or a work's name);
// all entries when `names` is empty. A name that fits no entry, or several,
// is one line on the error stream and `ok` becomes false.
std::vector<ShelfEntry> ChooseWorks(const ShelfCli &cli, const std::vector<std::string> &names, const char *command,
                                    CliIo &io, bool &ok);

// An entry as the JSON of "shelf list".
Json ShelfEntryJson(const ShelfEntry &entry);
// "2026-12-13 08:05" (local time); "never" for 0.
std::string ShelfTimeText(std::int64_t seconds);

// True when `err` is a terminal: progress is drawn over one line there.
bool ShelfProgressOnTerminal(const CliIo &io);

// The usage error line for `command` ("shelf check", ...).
int ShelfUsage(CliIo &io, const char *command, const std::string &message);
