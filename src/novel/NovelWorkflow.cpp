/*
 * Runs each workflow stage as one call. Every stage fetches through the NovelFetcher and completes
 * the report. It matches the source's expressions once over a RegexSubject of the page and
 * resolves links against PageLinkBase. For contents and chapters it may also walk next pages. Only
 * when a StageLog is given does a stage build a StageRun with its expression runs and paired
 * Chinese and English failure messages, then record it. LoadWork chains the work page and contents
 * stages and stops early when the work page is empty.
 */
#include "NovelWorkflow.h"

#include "novel/AddressCompletion.h"
#include "novel/ChapterText.h"
#include "novel/StageLog.h"
#include "novel/NovelFetcher.h"
#include "text/CodePage.h"
#include "text/HtmlToText.h"
#include "text/RegexEngine.h"

#include <algorithm>
#include <set>

namespace
{

// A report that always names its address and never calls a fetch that gave
// no text a success, whatever the engine said.
void Complete(FetchReport &report, const std::string &address, const std::string &text)
{
    if (report.address.empty())
        report.address = GbkToUtf8(address); // a report's texts are UTF-8, as the engines write them
    // For example, an engine that reports HTTP 200 with an empty body ends up with EmptyPage, so
    // found() and FailedFetch treat that page as a failure.
    if (text.empty() && report.ok())
        report.error = FetchError::EmptyPage;
}

StageRun NewRun(Stage stage, const std::string &address, const FetchReport &report)
{
    StageRun run;
    run.stage = stage;
    run.address = address;
    run.report = report;
    return run;
}

// Marks a stage whose fetch failed; true when it did.
bool FailedFetch(StageRun &run)
{
    if (run.report.ok())
        return false;
    // An empty page gets its own wording; any other error is described from the report itself.
    if (run.report.error == FetchError::EmptyPage)
        run.Fail("页面是空的", "the page is empty");
    else
        run.Fail(FetchErrorTextZh(run.report), FetchErrorTextEn(run.report));
    return true;
}

// Marks a stage whose expression gave nothing; true when it did.
bool FailedExpression(StageRun &run, const ExpressionRun &expression)
{
    const std::string zh = SourceFieldNameZh(expression.field);
    const std::string en = SourceFieldNameEn(expression.field);
    // The error is checked before the match count, so an expression that cannot run is reported as
    // such rather than as one that matched nothing.
    if (!expression.error.empty()) {
        run.Fail("「" + zh + "」表达式无法运行：" + expression.error,
                 "the " + en + " expression cannot run: " + expression.error);
        return true;
    }
    if (expression.matchCount == 0) {
        run.Fail("「" + zh + "」表达式没有匹配", "the " + en + " expression matched nothing");
        return true;
    }
    return false;
}

// A page that came with an error status (a site's own "not found" page) and
// gave the next stage nothing failed because of that status, not because an
// expression found nothing on it.
void BlameTheStatus(StageRun &run)
{
    // This is called after the expression checks, so it only rewords a run those checks already
    // failed; a run that passed keeps no failure even with an error status.
    if (!run.ok() && !run.report.ok())
        FailedFetch(run);
}

// The rows of the contents' further pages after the first page's, a row
// whose address an earlier row has left out (a site repeats the latest
// chapters at the top of every page).
void AppendFurtherRows(ContentsOutcome &outcome, const ActiveSource &source)
{
    // The seen set spans the first page and every further page. An empty address is always kept
    // and never deduplicated. For example, page one gives A, B and page two gives B, C, which
    // yields A, B, C.
    std::set<std::string> seen;
    std::vector<ChapterRow> rows;
    const auto add = [&](ChapterRow row) {
        if (row.address.empty() || seen.insert(row.address).second)
            rows.push_back(std::move(row));
    };
    for (ChapterRow &row : outcome.chapters)
        add(std::move(row));
    for (const FollowedPage &page : outcome.nextPages.pages) {
        // Each further page's links resolve against that page's own base, not the first page's,
        // since each may have been redirected or may carry its own <base href>.
        for (ChapterRow &row :
             MakeChapterRows(page.text, source.chapterLink, PageLinkBase(page.text, page.report, page.address)))
            add(std::move(row));
    }
    outcome.chapters = std::move(rows);
}

// What the stage log keeps of a next-page walk: the addresses and reports,
// not the pages.
void NoteNextPages(StageRun &run, const NextPageWalk &walk, bool looked)
{
    // Without a next-page expression the run records nothing at all, not even a NoLink stop; the
    // page text field is left empty.
    if (!looked)
        return;
    for (const FollowedPage &page : walk.pages)
        run.nextPages.push_back({page.address, page.report, {}});
    run.nextPagesStopZh = NextPageStopZh(walk.stop);
    run.nextPagesStopEn = NextPageStopEn(walk.stop);
}

} // namespace

std::string PageLinkBase(std::string_view pageText, const FetchReport &report, std::string_view requested)
{
    // A report's addresses are UTF-8; the workflow's texts are in the code page.
    const std::string landed = report.finalAddress.empty() ? std::string(requested) : Utf8ToGbk(report.finalAddress);
    return LinkBase(pageText, landed);
}

SearchOutcome FetchSearchPage(NovelFetcher &fetcher, const ActiveSource &source, std::string_view keyword,
                              const FetchChoices &choices, StageLog *log)
{
    SearchOutcome outcome;
    const SourceExtras &extras = source.extras;
    // A non-empty search body selects POST instead of GET; the body template is also passed to the
    // address builder.
    outcome.address = BuildSearchAddress(source.searchAddress, keyword, choices.keywordForm, extras.searchBody);
    if (extras.searchBody.empty()) {
        outcome.pageText = fetcher.FetchPage(outcome.address, choices.fetchMode, choices.transcoding, &outcome.report);
    } else {
        outcome.body = BuildSearchBody(extras.searchBody, keyword, choices.keywordForm);
        outcome.pageText = fetcher.PostPage(outcome.address, outcome.body, extras.searchContentType,
                                            choices.fetchMode, choices.transcoding, &outcome.report);
    }
    // Complete runs before the verdict and NewRun, so that both the verdict and the run's copied
    // report see the filled address and any EmptyPage error.
    Complete(outcome.report, outcome.address, outcome.pageText);
    outcome.verdict = JudgeSearchPage(outcome.pageText);

    StageRun run = NewRun(Stage::Search, outcome.address, outcome.report);
    run.requestBody = outcome.body;
    if (outcome.verdict == SearchVerdict::Ok) {
        const RegexSubject page(outcome.pageText); // converted once for every expression
        RegexEngine list;
        const bool ran = list.Search(source.searchList, page, true, true, true, true);
        const std::string base = PageLinkBase(outcome.pageText, outcome.report, outcome.address);
        outcome.rows = ResultRowsFrom(list);
        ResolveRowAddresses(outcome.rows, base);
        run.expressions.push_back(DescribeExpression(SourceField::SearchList, source.searchList, list, ran));
        // front() is the search-list run pushed just above.
        outcome.searchListError = run.expressions.front().error;
        for (const std::string &cover : MakeCoverAddresses(page, source.workPicture))
            outcome.covers.push_back(CompleteAddress(cover, base));
        // The cover expression is run again only for the log. FailedExpression checks front(), the
        // search list, so a cover expression that matches nothing does not fail the stage.
        if (log != nullptr) {
            run.expressions.push_back(RunExpression(SourceField::WorkPicture, source.workPicture, page));
            FailedExpression(run, run.expressions.front());
            BlameTheStatus(run);
        }
    } else if (!FailedFetch(run)) {
        const std::string message = GbkToUtf8(SearchVerdictMessage(outcome.verdict));
        run.Fail(message, outcome.verdict == SearchVerdict::EmptyPage ? "the page is empty" : "the site found nothing");
    }
    if (log != nullptr) {
        run.pageText = outcome.pageText;
        log->Record(std::move(run));
    }
    return outcome;
}

std::string CompleteWorkAddress(std::string_view workLink, const ActiveSource &source)
{
    return CompleteAddress(workLink, source.searchAddress);
}

WorkPageOutcome FetchWorkPage(NovelFetcher &fetcher, const ActiveSource &source, const std::string &address,
                              const FetchChoices &choices, StageLog *log)
{
    WorkPageOutcome outcome;
    outcome.address = address;
    outcome.pageText = fetcher.FetchPage(address, choices.fetchMode, choices.transcoding, &outcome.report);
    Complete(outcome.report, address, outcome.pageText);

    StageRun run = NewRun(Stage::Work, address, outcome.report);
    // The fetch has already been attempted; an empty address fails the stage with this message
    // whatever the fetch gave.
    if (address.empty())
        run.Fail("作品链接无法打开", "the work link cannot be followed");
    else if (outcome.found()) {
        const RegexSubject page(outcome.pageText); // converted once for every expression
        outcome.data = PickWorkData(page, source.workData);
        outcome.tableOfContentsAddress = PickTableOfContentsAddress(
            page, source.tableOfContents, PageLinkBase(outcome.pageText, outcome.report, address));
        if (log != nullptr) {
            run.expressions.push_back(RunExpression(SourceField::WorkData, source.workData, page));
            run.expressions.push_back(RunExpression(SourceField::TableOfContents, source.tableOfContents, page));
            // back() is the contents expression; the work-data expression is logged but never
            // fails the stage. A match that still yields no address fails the stage as an
            // unfollowable link.
            if (!FailedExpression(run, run.expressions.back()) && outcome.tableOfContentsAddress.empty())
                run.Fail("目录链接无法打开", "the contents link cannot be followed");
            BlameTheStatus(run);
        }
    } else
        FailedFetch(run);
    if (log != nullptr) {
        run.pageText = outcome.pageText;
        log->Record(std::move(run));
    }
    return outcome;
}

ContentsOutcome FetchContents(NovelFetcher &fetcher, const ActiveSource &source, const std::string &address,
                              StageLog *log)
{
    ContentsOutcome outcome;
    outcome.address = address;
    // Contents use the chapter road, not the user's fetch mode and transcoding.
    const std::string contents = fetcher.FetchChapterPage(address, &outcome.report);
    Complete(outcome.report, address, contents);
    // One match of the page for the rows and the stage log alike.
    const RegexSubject page(contents);
    RegexEngine links;
    const bool ran = links.Search(source.chapterLink, page, true, true, true, true);
    const std::string base = PageLinkBase(contents, outcome.report, address);
    outcome.chapters = ChapterRowsFrom(links, base);
    const SourceExtras &extras = source.extras;
    // The walk runs only with an expression and a non-empty first page. Its stop address is empty,
    // so only the bounds, links and hosts end it. Title rules run afterwards, so they also cover
    // rows from further pages.
    if (!extras.contentsNextPage.empty() && !contents.empty()) {
        outcome.nextPages = WalkNextPages(fetcher, contents, address, base, extras.contentsNextPage, {},
                                          NextPageBoundsOf(source.extras));
        AppendFurtherRows(outcome, source);
    }
    if (!extras.titleRules.empty()) {
        const CleaningRules rules = TitleRulesFor(extras);
        for (ChapterRow &row : outcome.chapters)
            row.title = CleanText(row.title, rules).text;
    }
    // Without a log the stage returns here, so none of the logging checks below cost anything.
    if (log == nullptr)
        return outcome;

    StageRun run = NewRun(Stage::TableOfContents, address, outcome.report);
    NoteNextPages(run, outcome.nextPages, !extras.contentsNextPage.empty());
    if (address.empty())
        run.Fail("没有目录地址", "there is no contents address");
    else if (!FailedFetch(run)) {
        run.expressions.push_back(DescribeExpression(SourceField::ChapterLink, source.chapterLink, links, ran));
        // The stage can have rows, yet fail when none is downloadable; an expression failure is
        // reported first.
        const bool anyDownloadable = std::any_of(outcome.chapters.begin(), outcome.chapters.end(),
                                                 [](const ChapterRow &row) { return row.downloadable(); });
        if (!FailedExpression(run, run.expressions.back()) && !anyDownloadable)
            run.Fail("没有可以打开的章节链接", "no chapter link can be followed");
    }
    run.pageText = contents;
    log->Record(std::move(run));
    return outcome;
}

ChapterReadOutcome FetchChapter(NovelFetcher &fetcher, const ActiveSource &source, const std::string &address,
                                StageLog *log, std::string_view nextChapterAddress)
{
    ChapterReadOutcome outcome;
    outcome.address = address;
    const std::string page = fetcher.FetchChapterPage(address, &outcome.report);
    Complete(outcome.report, address, page);
    // One match of the first page for the text, the reason and the stage log
    // alike (a body expression that gives up may take seconds to do so); the
    // text is taken as a download takes it.
    ChapterTextBuilder body(source.chapterContent);
    // The first page always goes in; a further page whose AddPage returns false stops the rest,
    // though every walked page stays in nextPages for the log.
    body.AddPage(page);
    const SourceExtras &extras = source.extras;
    if (!extras.chapterNextPage.empty() && !page.empty()) {
        // The next chapter's address is the stop address, so a site whose last page links on to
        // the next chapter does not have that chapter merged in.
        outcome.nextPages = WalkNextPages(fetcher, page, address, PageLinkBase(page, outcome.report, address),
                                          extras.chapterNextPage, nextChapterAddress, NextPageBoundsOf(source.extras));
        for (const FollowedPage &further : outcome.nextPages.pages) {
            if (!body.AddPage(further.text))
                break;
        }
    }
    // The body error is kept only for a page that fetched fine, so an error page that does not
    // match is not blamed on the expression.
    if (body.problem() == ChapterTextProblem::ExpressionFailed && outcome.report.ok()) {
        outcome.bodyErrorEn = body.expressionFailure().en;
        outcome.bodyErrorZh = body.expressionFailure().zh;
    }
    CleaningRules rules = TextRulesFor(extras, {});
    // Global rules come from the fetcher, not the source.
    rules.global = fetcher.globalTextRules();
    outcome.text = body.Text(rules, &outcome.cleaning);
    if (log == nullptr)
        return outcome;

    StageRun run = NewRun(Stage::Chapter, address, outcome.report);
    NoteNextPages(run, outcome.nextPages, !extras.chapterNextPage.empty());
    run.ruleHits = outcome.cleaning.hits;
    run.rulesGaveUp = outcome.cleaning.gaveUp;
    // The cleaned text is logged only when it can differ from the raw first page, that is when
    // rules exist or further pages were added.
    if (!rules.empty() || !extras.chapterNextPage.empty())
        run.cleanedText = outcome.text;
    if (address.empty())
        run.Fail("没有章节地址", "there is no chapter address");
    else if (!FailedFetch(run)) {
        // The description reuses the builder's first-page match instead of running the body
        // expression again.
        run.expressions.push_back(DescribeExpression(SourceField::ChapterContent, source.chapterContent,
                                                     body.firstPage(), body.firstPageRan()));
        if (!FailedExpression(run, run.expressions.back()) && outcome.text.empty())
            run.Fail("正文是空的", "the chapter body is empty");
    }
    run.pageText = page;
    log->Record(std::move(run));
    return outcome;
}

WorkOutcome LoadWork(NovelFetcher &fetcher, const ActiveSource &source, std::string_view workLink,
                     const FetchChoices &choices, StageLog *log)
{
    WorkOutcome outcome;
    // The work link is completed against the search address, and the same log receives both the
    // work and contents stages.
    WorkPageOutcome page = FetchWorkPage(fetcher, source, CompleteWorkAddress(workLink, source), choices, log);
    outcome.address = std::move(page.address);
    outcome.pageText = std::move(page.pageText);
    outcome.report = std::move(page.report);
    outcome.data = std::move(page.data);
    outcome.tableOfContentsAddress = std::move(page.tableOfContentsAddress);
    // With an empty work page no contents fetch happens, and contentsReport stays default.
    if (!outcome.found())
        return outcome;
    // An empty contents address still goes through FetchContents, which logs "没有目录地址" for it.
    ContentsOutcome contents = FetchContents(fetcher, source, outcome.tableOfContentsAddress, log);
    outcome.contentsReport = std::move(contents.report);
    outcome.chapters = std::move(contents.chapters);
    return outcome;
}

std::string ReadChapter(NovelFetcher &fetcher, const ActiveSource &source, const std::string &chapterAddress)
{
    // Without a log or next-chapter address, a next-page walk here is ended only by its links and
    // bounds.
    return FetchChapter(fetcher, source, chapterAddress).text;
}

std::string WorkNotFoundMessage()
{
    // The literal is UTF-8 and is converted so that it matches the workflow's code-page texts.
    return Utf8ToGbk("未查询到数据");
}

std::string FetchFailedMessageZh(const FetchReport &report)
{
    // No conversion happens here: this message is UTF-8 for the window, as is the report's error
    // text.
    return "无法打开页面：" + FetchErrorTextZh(report);
}
