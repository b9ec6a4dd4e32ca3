/*
 * Handles the options shared by the novel commands: the choice flags, the program folder, and the
 * source to use. The source is loaded by name from the source store or read as the active source
 * from the configuration file. Each command calls PrepareNovelCommand first. It handles help,
 * parse errors and the positional count, then calls ReadNovelCliOptions, which validates the
 * flags, resolves the folder, loads the source, and builds the choices from the stored ones with
 * the flags applied over them. WorkNameFromSearch finds a work's name by comparing completed
 * search-row addresses.
 */
#include "NovelCliOptions.h"

#include "app/ProgramStore.h"

#include "Cli.h"

#include "app/ActiveSourceConfig.h"
#include "novel/NovelWorkflow.h"
#include "platform/ProgramFolder.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStoreSetup.h"
#include "text/CodePage.h"

#include <ostream>

const char *const kNovelCliOptionsUsage =
    "  --escape utf8|usc2       how the keyword enters the search address\n"
    "  --mode 1|2|3             the page client for search and work pages\n"
    "  --transcode utf8|gbk|none|auto   auto: the charset a browser would choose\n"
    "                           what is done to a search or work page's bytes\n"
    "                           (these three default to the source's own choices,\n"
    "                           else utf8, 2 and gbk)\n"
    "  --source NAME            use this source of the source store instead of the active one\n"
    "  --folder DIR             the program folder (configuration file, store, downloads)\n"
    "  --json                   machine-readable output\n"
    "  --help                   show this help\n";

// "json" is the only shared option without a value.
std::set<std::string> NovelCliFlags() { return {"json"}; }

// A command's own option names are merged with the five shared ones; a duplicate name is simply
// kept once by the set.
std::set<std::string> NovelCliOptionNames(std::set<std::string> extra)
{
    extra.insert({"escape", "mode", "transcode", "source", "folder"});
    return extra;
}

namespace {

// Searches the store row by row for the GBK form of the name, and the first match wins with its
// expressions unescaped. It returns false when the store does not open or no row has that name.
bool LoadNamedSource(const std::filesystem::path &folder, const std::string &nameUtf8, ActiveSource &source)
{
    OpenedStore opened = OpenProgramStore(folder);
    if (!opened.store->IsOpen())
        return false;
    const std::string name = Utf8ToGbk(nameUtf8);
    for (const SourceRecord &row : opened.store->ListAll()) {
        if (row.source.name == name) {
            source = UnescapeExpressions(row.source);
            return true;
        }
    }
    return false;
}

} // namespace

std::string ApplyChoiceFlags(const CliArgs &parsed, FetchChoices &choices)
{
    // Only the flags actually given change `choices`; "usc2" selects KeywordForm::Escape.
    if (const auto escape = parsed.value("escape")) {
        if (*escape != "utf8" && *escape != "usc2")
            return "--escape must be utf8 or usc2";
        choices.keywordForm = *escape == "utf8" ? KeywordForm::Utf8 : KeywordForm::Escape;
    }
    if (const auto mode = parsed.value("mode")) {
        if (*mode != "1" && *mode != "2" && *mode != "3")
            return "--mode must be 1, 2 or 3";
        choices.fetchMode = FetchModeFromButtons(*mode == "1", *mode == "2", *mode == "3");
    }
    if (const auto transcoding = parsed.value("transcode")) {
        if (*transcoding != "utf8" && *transcoding != "gbk" && *transcoding != "none" && *transcoding != "auto")
            return "--transcode must be utf8, gbk, none or auto";
        choices.transcoding = TranscodingFromButtons(*transcoding == "utf8", *transcoding == "gbk",
                                                     *transcoding == "none", *transcoding == "auto");
    }
    return {};
}

// Uses the first row with that name and returns whatever ReadChoices gives for it.
std::optional<SourceChoices> StoredChoices(const SourceStore &store, const std::string &nameGbk)
{
    for (const SourceRecord &row : store.ListAll()) {
        if (row.source.name == nameGbk)
            return store.ReadChoices(row.id);
    }
    return std::nullopt;
}

std::string ReadNovelCliOptions(const CliArgs &parsed, NovelCliOptions &options, bool &failure)
{
    failure = false;
    // The flags are checked before anything is read, so a wrong one is a
    // usage error whatever the store holds.
    FetchChoices unused;
    // The result goes to a throwaway, so only the error text matters here.
    if (std::string error = ApplyChoiceFlags(parsed, unused); !error.empty())
        return error;
    options.json = parsed.has("json");

    // --folder wins over the resolved program folder. The error_code overload keeps a failed check
    // from throwing, and a failure is treated as "not a directory". `failure` is still false here,
    // so this is a usage error.
    options.folder = parsed.value("folder") ? std::filesystem::path(*parsed.value("folder")) : ResolveProgramFolder();
    std::error_code error;
    if (!std::filesystem::is_directory(options.folder, error))
        return "no such folder: " + options.folder.string();
    // Any failure from here on is a source problem and not a usage error, which is why `failure`
    // is set.
    if (const auto name = parsed.value("source")) {
        if (!LoadNamedSource(options.folder, *name, options.source)) {
            failure = true;
            return "no source named '" + *name + "' in the source store";
        }
    } else {
        // A first start in this folder creates the store and makes its
        // example the active source, as the app does.
        OpenProgramStore(options.folder);
        // After the store has been opened for its side effect, the active source is read from the
        // configuration file.
        if (!ReadActiveSource(options.folder, options.source)) {
            failure = true;
            return "the active source could not be read from " + ConfigFilePath(options.folder).string();
        }
    }
    // The source's own choices, else the window's initial ones; flags win.
    options.choices = {};
    SourceStore store;
    // If the store does not open read-only, the choices stay at their defaults and the extras are
    // left as read.
    if (store.Open(options.folder / SourceStore::kFileName, SourceStore::Mode::ReadOnly)) {
        if (const std::optional<SourceChoices> stored = StoredChoices(store, options.source.name))
            options.choices = ToFetchChoices(*stored);
        // The configuration file keeps the texts only; the extras are the
        // stored source's of that name, as the choices are.
        if (!parsed.value("source"))
            options.source.extras = StoredExtras(store, options.source.name);
    }
    // The result is ignored because the same flags already passed the check at the top.
    ApplyChoiceFlags(parsed, options.choices);
    return {};
}

int NovelUsageError(CliIo &io, const char *command, const std::string &message)
{
    io.err << "quillora-cli " << command << ": " << message << '\n';
    return ExitUsage;
}

// Runs the source's search with an empty keyword and returns the first row whose completed address
// equals `address`. A cover is set only when the covers list reaches that row; otherwise `*cover`
// is left untouched.
std::string WorkNameFromSearch(NovelFetcher &fetcher, const NovelCliOptions &options, const std::string &address,
                               std::string *cover)
{
    const SearchOutcome search = FetchSearchPage(fetcher, options.source, "", options.choices);
    for (size_t i = 0; i < search.rows.size(); ++i) {
        if (CompleteWorkAddress(search.rows[i].address, options.source) != address)
            continue;
        if (cover != nullptr && i < search.covers.size())
            *cover = search.covers[i];
        return search.rows[i].name;
    }
    return {};
}

// The order matters: help first, then parse errors, then the count of positionals, and only then
// the store and folder work.
std::optional<int> PrepareNovelCommand(const char *command, const char *positionalName, const std::string &help,
                                       const CliArgs &parsed, CliIo &io, NovelCliOptions &options)
{
    if (parsed.wantsHelp()) {
        io.out << help;
        return ExitOk;
    }
    if (!parsed.ok())
        return CliParseError(io, std::string("quillora-cli ") + command, parsed.error(), help);
    if (parsed.positional().size() != 1)
        return NovelUsageError(io, command, std::string("expected exactly one ") + positionalName);
    bool failure = false;
    if (const std::string error = ReadNovelCliOptions(parsed, options, failure); !error.empty()) {
        // A flag or folder error is a usage error; a source that could not be loaded prints the
        // same line but ends with a failure status.
        if (!failure)
            return NovelUsageError(io, command, error);
        io.err << "quillora-cli " << command << ": " << error << '\n';
        // A source asked for by name that the store does not have is not found.
        return parsed.value("source") ? ExitNotFound : ExitFailure;
    }
    return std::nullopt;
}
