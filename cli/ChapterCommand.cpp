/*
 * Runs the chapter command. It parses the shared novel options, checks the URL against the source,
 * fetches the chapter through a ReportingFetcher and prints its body as UTF-8 text or JSON. The
 * link goes to FetchChapter in the code page, and the text comes back in it. Exit status follows
 * the order of the checks: a failed page fetch, then a body expression that could not run, each
 * give ExitFailure; an empty body still prints and exits 0 with a note.
 */
#include "CliArgs.h"
#include "Commands.h"
#include "NovelCliChecks.h"
#include "NovelCliOptions.h"

#include "Json.h"
#include "ReportingFetcher.h"
#include "novel/SiteRequests.h"
#include "novel/NovelWorkflow.h"
#include "text/CodePage.h"

#include <ostream>

namespace {

constexpr const char *kUsage =
    "Usage: quillora-cli chapter [OPTIONS] URL\n\n"
    "Fetches one chapter and prints its plain text (what the reader shows\n"
    "below the title line).\n\n"
    "Options:\n";

const std::string kHelp = std::string(kUsage) + kNovelCliOptionsUsage
                          + "\nExit status: 0 printed (empty, with a note, when the body expression matches nothing),\n"
                            "1 the chapter could not be fetched or the body expression could not run on it (it\n"
                            "gave up), 2 wrong arguments.\n";

} // namespace

int RunChapter(const std::vector<std::string> &args, CliIo &io)
{
    const CliArgs parsed(args, NovelCliFlags(), NovelCliOptionNames());
    NovelCliOptions options;
    // Any value returned ends the command with that status before anything is fetched.
    if (const std::optional<int> done = PrepareNovelCommand("chapter", "URL", kHelp, parsed, io, options))
        return *done;

    const std::string link = parsed.positional().front();
    if (const std::string problem = WebAddressProblem(link, options.source); !problem.empty())
        return NovelUsageError(io, "chapter", problem);
    ReportingFetcher fetcher;
    PrepareFetcher(fetcher, options.source, options.folder);
    const ChapterReadOutcome chapter = FetchChapter(fetcher, options.source, Utf8ToGbk(link));
    const std::string text = GbkToUtf8(chapter.text);
    // The page fetch is checked before the body error, so a page that never arrived is never
    // reported as an expression problem.
    if (!fetcher.lastChapterPage().ok()) {
        io.err << "quillora-cli chapter: " << FetchFailureLine(fetcher.lastChapterPage()) << '\n';
        return ExitFailure;
    }
    // An expression that gave up says so: the page may well hold the body.
    if (!chapter.bodyErrorEn.empty()) {
        io.err << "quillora-cli chapter: the chapter body expression cannot run: " << chapter.bodyErrorEn << '\n';
        return ExitFailure;
    }
    if (text.empty())
        io.err << "quillora-cli chapter: the chapter body expression matched nothing on the page\n";
    if (options.json)
        PrintJson(io.out, {{"text", text}});
    else
        io.out << text << (text.empty() || text.back() == '\n' ? "" : "\n");
    return ExitOk;
}
