/*
 * Implements the work command, which loads one work page through the source chosen by the shared
 * novel options. It then prints the work's name, data, table-of-contents address and chapter rows,
 * as text or as JSON. The user's link is converted to the code page before loading, and every
 * field read from the site is converted back to UTF-8 for output. When the work page was read but
 * its table of contents failed, what was read is still printed, the failure is named on stderr,
 * and the exit status is 1.
 */
#include "CliArgs.h"
#include "Commands.h"
#include "Json.h"
#include "NovelCliChecks.h"
#include "NovelCliOptions.h"

#include "ReportingFetcher.h"
#include "novel/SiteRequests.h"
#include "novel/NovelWorkflow.h"
#include "text/CodePage.h"

#include <ostream>

namespace {

// This is only the head of the help; kHelp adds the --name line, the shared novel options and the
// exit statuses.
constexpr const char *kUsage =
    "Usage: quillora-cli work [OPTIONS] URL\n\n"
    "Loads a work's page (URL as a search result gives it) and prints its data,\n"
    "its table-of-contents address and its chapters, one per line: title, tab,\n"
    "address.\n\n"
    "Options:\n";

// The name is expected in UTF-8 already, unlike the work's fields, which are converted here.
Json WorkJson(const std::string &name, const WorkOutcome &work)
{
    Json chapters = Json::array();
    for (const ChapterRow &chapter : work.chapters)
        chapters.push_back({{"title", GbkToUtf8(chapter.title)}, {"address", GbkToUtf8(chapter.address)}});
    return {{"name", name},
            {"address", GbkToUtf8(work.address)},
            {"data", GbkToUtf8(work.data)},
            {"tableOfContents", GbkToUtf8(work.tableOfContentsAddress)},
            {"chapters", std::move(chapters)}};
}

const std::string kHelp = std::string(kUsage) + "  --name NAME              the work's name (default: found by the source's search)\n"
                          + kNovelCliOptionsUsage + "\nExit status: 0 loaded, 1 the work page or the table of contents could not be fetched (the\n"
                            "work's data is printed before a failed table of contents is named), 2 wrong arguments.\n";

} // namespace

int RunWork(const std::vector<std::string> &args, CliIo &io)
{
    // --name is the only option this command adds to the shared novel option names.
    const CliArgs parsed(args, NovelCliFlags(), NovelCliOptionNames({"name"}));
    NovelCliOptions options;
    // A returned value means the command is finished with that exit code; otherwise options are
    // filled and the work is loaded.
    if (const std::optional<int> done = PrepareNovelCommand("work", "URL", kHelp, parsed, io, options))
        return *done;

    const std::string link = parsed.positional().front();
    if (const std::string problem = WebAddressProblem(link, options.source); !problem.empty())
        return NovelUsageError(io, "work", problem);
    ReportingFetcher fetcher;
    PrepareFetcher(fetcher, options.source, options.folder);
    const WorkOutcome work = LoadWork(fetcher, options.source, Utf8ToGbk(link), options.choices);
    const std::string problem = WorkLoadProblem(work, false);
    // A work page that was read is printed even when its table of contents
    // then fails; the failure is named after it and the exit status says so.
    const bool contentsFailed = !problem.empty() && work.found() && !work.tableOfContentsAddress.empty() &&
                                !work.contentsReport.ok();
    if (!problem.empty() && !contentsFailed) {
        io.err << "quillora-cli work: " << problem << '\n';
        return ExitFailure;
    }
    // An empty chapter list from a table of contents that was read is only a warning; the output
    // still follows and the exit status is 0.
    if (!contentsFailed && work.chapters.empty())
        io.err << "quillora-cli work: the chapter-link expression matched nothing in the table of contents\n";
    // Without --name, the name comes from the source's search and may be empty, so the text output
    // writes a name line only when one was found.
    const std::string name = parsed.value("name") ? *parsed.value("name")
                                                  : GbkToUtf8(WorkNameFromSearch(fetcher, options, work.address));
    if (options.json) {
        Json out = WorkJson(name, work);
        if (contentsFailed)
            out["error"] = "table of contents: " + problem;
        PrintJson(io.out, out);
    } else {
        if (!name.empty())
            io.out << name << '\n';
        io.out << GbkToUtf8(work.data) << '\n' << GbkToUtf8(work.tableOfContentsAddress) << '\n';
        for (const ChapterRow &chapter : work.chapters)
            io.out << GbkToUtf8(chapter.title) << '\t' << GbkToUtf8(chapter.address) << '\n';
    }
    if (contentsFailed) {
        // stdout is flushed before the error line, so on a shared terminal the failure appears
        // after the printed data.
        io.out << std::flush;
        io.err << "quillora-cli work: table of contents: " << problem << '\n';
        return ExitFailure;
    }
    return ExitOk;
}
