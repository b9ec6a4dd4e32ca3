/*
 * Runs one keyword search over many sources of the program store and prints each row with its
 * source as results come in. RunSearchAllSources first rejects conflicting or malformed flags. It
 * then opens the store in the program folder and picks the sources: the named IDs, the ticked
 * ones, or all. It applies the command-line choice flags over each source's own and hands the
 * sources to MultiSourceSearch::Run. The callback gets one result per source: rows are printed at
 * once in text mode or gathered for one JSON document, and failures go to the error stream. The
 * keyword goes out in the code page, and every string that comes back is turned into UTF-8 before
 * printing.
 */
#include "AllSourcesSearch.h"

#include "app/ProgramStore.h"

#include "Cli.h"
#include "Json.h"
#include "NovelCliOptions.h"

#include "novel/MultiSourceSearch.h"
#include "platform/ProgramFolder.h"
#include "sources/SourceStoreSetup.h"
#include "text/CodePage.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every wrong-use message carries the "search" prefix and exits with ExitUsage.
int Usage(CliIo &io, const std::string &message)
{
    return CliError(io, "search", message, ExitUsage);
}

// The IDs of --sources "1,2, 5"; nothing when a piece is empty.
std::optional<std::vector<std::string>> SplitIds(const std::string &text)
{
    // Example: "1,2, 5" gives {"1","2","5"}; "1,1" gives {"1"}; "1,,2", "1," and "" each give
    // nothing, since each holds an empty piece. The loop runs while start <= size, so a trailing
    // comma yields a final empty piece.
    std::vector<std::string> ids;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        std::string id = text.substr(start, end - start);
        // Only spaces are trimmed; a piece of spaces alone ends up empty and is refused.
        id.erase(0, id.find_first_not_of(' '));
        id.erase(id.find_last_not_of(' ') + 1);
        if (id.empty())
            return std::nullopt;
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(std::move(id));
        start = end + 1;
    }
    return ids;
}

std::string CoverOf(const SourceSearchResult &result, size_t row)
{
    // A result may carry fewer covers than rows; those rows get an empty cover.
    return row < result.covers.size() ? GbkToUtf8(result.covers[row]) : std::string();
}

} // namespace

int RunSearchAllSources(const CliArgs &parsed, CliIo &io)
{
    // --source never goes with this command; the message names --all-sources when that flag is
    // present, else --sources.
    if (parsed.value("source"))
        return Usage(io, parsed.has("all-sources") ? "--source and --all-sources cannot be used together"
                                                   : "--source and --sources cannot be used together");
    if (parsed.positional().size() != 1)
        return Usage(io, "expected exactly one KEYWORD");
    std::optional<std::vector<std::string>> named;
    if (const auto list = parsed.value("sources")) {
        if (parsed.has("picked"))
            return Usage(io, "--picked and --sources cannot be used together");
        named = SplitIds(*list);
        if (!named)
            return Usage(io, "--sources takes source IDs separated by commas, e.g. --sources 1,3");
    }
    // The choice flags are first checked against a throwaway set, so a bad flag stops the run
    // before the store is opened; they are applied for real to each source further down.
    FetchChoices unused;
    if (std::string error = ApplyChoiceFlags(parsed, unused); !error.empty())
        return Usage(io, error);
    MultiSourceSearch::Options options;
    if (const auto timeout = parsed.value("timeout")) {
        // stoi reads a leading number, so "30s" parses 30 but leaves used at 2 and is refused; the
        // range throw joins stoi's own exceptions in the single catch, so "0", "601" and "abc" all
        // get the same message.
        try {
            size_t used = 0;
            options.timeoutSeconds = std::stoi(*timeout, &used);
            if (used != timeout->size() || options.timeoutSeconds < 1 || options.timeoutSeconds > 600)
                throw std::invalid_argument("range");
        } catch (const std::exception &) {
            return Usage(io, "--timeout takes seconds from 1 to 600");
        }
    }
    const fs::path folder = parsed.value("folder") ? fs::path(*parsed.value("folder")) : ResolveProgramFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Usage(io, "no such folder: " + folder.string());

    options.programFolder = folder;
    OpenedStore opened = OpenProgramStore(folder);
    StoreResult listed;
    const std::vector<SourceRecord> rows = opened.store->ListAll(&listed);
    // A store that cannot be listed ends the run with ExitFailure before any search starts.
    if (!listed) {
        io.err << "quillora-cli search: " << StoreStatusText(listed.status) << '\n';
        return ExitFailure;
    }
    std::vector<std::string> ids; // empty: every source
    if (named) {
        // Every named ID is checked before the search, so one unknown ID stops the whole run with
        // ExitNotFound.
        for (const std::string &id : *named) {
            if (std::none_of(rows.begin(), rows.end(), [&id](const SourceRecord &row) { return row.id == id; }))
                return CliError(io, "search", "--sources: no source has ID " + id + " (see 'quillora-cli sources list')",
                                ExitNotFound);
        }
        ids = *named;
    } else if (parsed.has("picked")) {
        StoreResult read;
        ids = opened.store->ReadPicks(&read);
        if (!read) {
            io.err << "quillora-cli search: " << StoreStatusText(read.status) << '\n';
            return ExitFailure;
        }
        // An empty pick list is refused, because an empty ids vector would mean every source.
        if (ids.empty())
            return Usage(io, "--picked: no source is ticked; tick some in the source manager or with "
                             "'quillora-cli sources pick ID...'");
    }
    std::vector<SearchSource> sources = SearchSourcesFromStore(*opened.store, ids);
    // The same flags already checked above are laid over each source's own choices.
    for (SearchSource &source : sources)
        ApplyChoiceFlags(parsed, source.choices);

    const bool json = parsed.has("json");
    Json found = Json::array();
    Json failures = Json::array();
    size_t rowCount = 0;
    size_t failed = 0; // failed or timed out, as against found nothing
    MultiSourceSearch::Run(sources, Utf8ToGbk(parsed.positional().front()), options,
                           [&](const SourceSearchResult &result) {
                               const std::string source = GbkToUtf8(result.source.source.name);
                               // Any status but Rows is listed among the failures, but only Failed
                               // and TimedOut count toward the closing total; a source that found
                               // nothing is named without being counted.
                               if (result.status != SourceSearchStatus::Rows) {
                                   if (result.status == SourceSearchStatus::Failed ||
                                       result.status == SourceSearchStatus::TimedOut)
                                       ++failed;
                                   failures.push_back({{"source", source}, {"reason", result.reasonEn}});
                                   io.err << "quillora-cli search: " << source << ": " << result.reasonEn << '\n';
                                   return;
                               }
                               for (size_t i = 0; i < result.rows.size(); ++i) {
                                   ++rowCount;
                                   const std::string name = GbkToUtf8(result.rows[i].name);
                                   const std::string address = GbkToUtf8(result.rows[i].address);
                                   if (json)
                                       found.push_back({{"source", source},
                                                        {"name", name},
                                                        {"address", address},
                                                        {"cover", CoverOf(result, i)}});
                                   else
                                       io.out << source << '\t' << name << '\t' << address << '\t'
                                              << CoverOf(result, i) << '\n'
                                              << std::flush;
                               }
                           });
    if (json)
        PrintJson(io.out, {{"rows", std::move(found)}, {"failures", std::move(failures)}});
    // The count last, under the rows, so a long list does not hide that some
    // sources were never heard (each is named above as it ended).
    if (failed > 0)
        io.err << "quillora-cli search: " << failed << " of " << sources.size() << " sources failed\n";
    // One row from any source is enough for ExitOk, even when others failed; no rows at all gives
    // ExitFailure.
    return rowCount > 0 ? ExitOk : ExitFailure;
}
