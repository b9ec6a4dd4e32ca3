#include "CliArgs.h"
#include "Commands.h"
#include "Json.h"
#include "NovelCliOptions.h"

#include "ReportingFetcher.h"
#include "novel/NovelWorkflow.h"
#include "text/CodePage.h"

#include <ostream>

namespace {

constexpr const char *kUsage =
    "Usage: quillora-cli work [OPTIONS] URL\n\n"
    "Loads a work's page (URL as a search result gives it) and prints its data,\n"
    "its table-of-contents address and its chapters, one per line: title, tab,\n"
    "address.\n\n"
    "Options:\n";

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
                          + kNovelCliOptionsUsage + "\nExit status: 0 loaded, 1 the work page or the table of contents could not be fetched,\n"
                            "2 wrong arguments.\n";

} // namespace

int RunWork(const std::vector<std::string> &args, CliIo &io)
{
    const CliArgs parsed(args, NovelCliFlags(), NovelCliOptionNames({"name"}));
    NovelCliOptions options;
    if (const std::optional<int> done = PrepareNovelCommand("work", "URL", kHelp, parsed, io, options))
        return *done;

    ReportingFetcher fetcher;
    const WorkOutcome work = LoadWork(fetcher, options.source, Utf8ToGbk(parsed.positional().front()), options.choices);
    // An empty answer is what "未查询到数据" says; any other failure (a
    // site's own 404 page included, unless it still leads to the contents)
    // is named.
    const bool pageFailed = !work.report.ok() && work.report.error != FetchError::EmptyPage;
    if (pageFailed && work.tableOfContentsAddress.empty()) {
        io.err << "quillora-cli work: " << FetchFailureLine(work.report) << '\n';
        return ExitFailure;
    }
    if (!work.found()) {
        io.err << "quillora-cli work: " << GbkToUtf8(WorkNotFoundMessage()) << '\n';
        return ExitFailure;
    }
    if (work.tableOfContentsAddress.empty()) {
        io.err << "quillora-cli work: the work page gives no table-of-contents address (the expression matched "
                  "nothing or its link cannot be followed)\n";
        return ExitFailure;
    }
    // The work page came, but its chapter list did not: the chapters below
    // would be missing, not absent.
    if (!work.contentsReport.ok()) {
        io.err << "quillora-cli work: " << FetchFailureLine(work.contentsReport) << '\n';
        return ExitFailure;
    }
    if (work.chapters.empty())
        io.err << "quillora-cli work: the chapter-link expression matched nothing in the table of contents\n";
    const std::string name = parsed.value("name") ? *parsed.value("name")
                                                  : GbkToUtf8(WorkNameFromSearch(fetcher, options, work.address));
    if (options.json) {
        PrintJson(io.out, WorkJson(name, work));
        return ExitOk;
    }
    if (!name.empty())
        io.out << name << '\n';
    io.out << GbkToUtf8(work.data) << '\n' << GbkToUtf8(work.tableOfContentsAddress) << '\n';
    for (const ChapterRow &chapter : work.chapters)
        io.out << GbkToUtf8(chapter.title) << '\t' << GbkToUtf8(chapter.address) << '\n';
    return ExitOk;
}
