/*
 * Runs the search command for one keyword. With --all-sources or --sources it hands over to
 * RunSearchAllSources. For a single source, the options come from PrepareNovelCommand and a
 * ReportingFetcher is prepared for the source and folder. FetchSearchPage then returns the rows,
 * covers, verdict and fetch report. Failures are checked in order (fetch failure, verdict,
 * list-expression error) before the rows are printed as tab-separated text or JSON.
 */
#include "AllSourcesSearch.h"
#include "CliArgs.h"
#include "Commands.h"
#include "Json.h"
#include "NovelCliOptions.h"

#include "ReportingFetcher.h"
#include "novel/SiteRequests.h"
#include "novel/NovelWorkflow.h"
#include "text/CodePage.h"

#include <ostream>
#include <set>

namespace {

constexpr const char *kUsage =
    "Usage: quillora-cli search [OPTIONS] KEYWORD\n\n"
    "Searches the source for KEYWORD and lists the works found: name, address\n"
    "and cover address, one work per line separated by tabs.\n\n"
    "Options:\n"
    "  --all-sources            search every source of the store at once, each\n"
    "                           with its own choices; rows start with the source\n"
    "  --picked                 with --all-sources: only the sources ticked in the\n"
    "                           source manager (or with 'quillora-cli sources pick');\n"
    "                           an error when none is ticked\n"
    "  --sources ID[,ID...]     search just these sources at once, as --all-sources\n"
    "                           does (see 'quillora-cli sources list' for the IDs)\n"
    "  --timeout SECONDS        with --all-sources or --sources: how long each\n"
    "                           source may take (default 20)\n";

// The search-specific usage, then the shared options, then the exit statuses, all shown for --help
// and for parse errors.
const std::string kHelp = std::string(kUsage) + kNovelCliOptionsUsage
                          + "\nExit status: 0 works listed, 1 the site found nothing, the page was empty or could not be\n"
                            "fetched, or the source has no search address, 2 wrong arguments.\n";

} // namespace

int RunSearch(const std::vector<std::string> &args, CliIo &io)
{
    std::set<std::string> flags = NovelCliFlags();
    flags.insert("all-sources");
    flags.insert("picked");
    const CliArgs parsed(args, flags, NovelCliOptionNames({"timeout", "sources"}));
    // These early checks run only on a clean parse without --help, so parse errors and --help
    // still go through PrepareNovelCommand with kHelp. A multi-source search takes over before the
    // shared options are read.
    if (parsed.ok() && !parsed.wantsHelp() && (parsed.has("all-sources") || parsed.value("sources")))
        return RunSearchAllSources(parsed, io);
    // --timeout and --picked alone are usage errors only because no multi-source search took over
    // above.
    if (parsed.ok() && !parsed.wantsHelp() && parsed.value("timeout"))
        return NovelUsageError(io, "search", "--timeout works with --all-sources or --sources only");
    if (parsed.ok() && !parsed.wantsHelp() && parsed.has("picked"))
        return NovelUsageError(io, "search", "--picked works with --all-sources only");
    NovelCliOptions options;
    if (const std::optional<int> done = PrepareNovelCommand("search", "KEYWORD", kHelp, parsed, io, options))
        return *done;

    // A missing search address is a failure of the source, not a usage error.
    if (options.source.searchAddress.empty()) {
        io.err << "quillora-cli search: the source has no search address; choose one with "
                  "'quillora-cli sources activate ID' or --source NAME\n";
        return ExitFailure;
    }
    ReportingFetcher fetcher;
    PrepareFetcher(fetcher, options.source, options.folder);
    // The keyword is converted to GBK for the search address.
    const SearchOutcome outcome =
        FetchSearchPage(fetcher, options.source, Utf8ToGbk(parsed.positional().front()), options.choices);
    // A fetch that failed (dead host, time-out, HTTP 404, refused address)
    // is named; "check the choices" is only for a page that came back empty
    // or said it found nothing.
    if (outcome.fetchFailed() && outcome.rows.empty()) {
        // This is reached only with no rows; a failed fetch that still yielded rows goes on to the
        // verdict and the listing.
        io.err << "quillora-cli search: " << FetchFailureLine(outcome.report) << '\n';
        return ExitFailure;
    }
    if (outcome.verdict != SearchVerdict::Ok) {
        // The verdict message is GBK text, converted for the terminal.
        io.err << "quillora-cli search: " << GbkToUtf8(SearchVerdictMessage(outcome.verdict)) << '\n';
        return ExitFailure;
    }
    // An empty list from an expression that could not run is no answer of the site.
    if (outcome.rows.empty() && !outcome.searchListError.empty()) {
        io.err << "quillora-cli search: the search list expression cannot run: " << outcome.searchListError << '\n';
        return ExitFailure;
    }
    // A row beyond the covers list gets an empty cover.
    auto cover = [&outcome](size_t row) { return row < outcome.covers.size() ? GbkToUtf8(outcome.covers[row]) : ""; };
    // An Ok verdict with no rows and no expression error still exits 0, here with an empty "rows"
    // array.
    if (options.json) {
        Json rows = Json::array();
        for (size_t i = 0; i < outcome.rows.size(); ++i)
            rows.push_back({{"name", GbkToUtf8(outcome.rows[i].name)},
                            {"address", GbkToUtf8(outcome.rows[i].address)},
                            {"cover", cover(i)}});
        PrintJson(io.out, {{"rows", std::move(rows)}});
        return ExitOk;
    }
    // There is no header line, and an empty cover still leaves a trailing tab.
    for (size_t i = 0; i < outcome.rows.size(); ++i)
        io.out << GbkToUtf8(outcome.rows[i].name) << '\t' << GbkToUtf8(outcome.rows[i].address) << '\t' << cover(i)
               << '\n';
    return ExitOk;
}
