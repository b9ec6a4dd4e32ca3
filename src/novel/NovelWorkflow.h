#pragma once

#include "fetch/FetchReport.h"
#include "sources/FetchChoices.h"
#include "novel/NextPages.h"
#include "novel/TextCleaning.h"
#include "novel/WorkDetails.h"
#include "novel/WorkSearch.h"
#include "sources/SourceRecord.h"

#include <string>
#include <string_view>
#include <vector>

class NovelFetcher;
class StageLog;

// Each workflow step as one call, shared by the window, the command line and
// the tests. Every step hands back what became of its fetch and, given a
// log, records its stage there (the page, the fetch, every expression's
// matches, what went wrong). Texts are in the code page.

struct SearchOutcome {
    std::string address;  // the search address built (without the fetch's "?N")
    std::string body;     // the POST body sent; empty for a GET
    std::string pageText; // the fetched page
    FetchReport report;   // what became of the fetch
    SearchVerdict verdict = SearchVerdict::EmptyPage;
    // Only when the verdict is Ok. Each row's address is its work link
    // resolved against the page (PageLinkBase); a link that is not followed
    // keeps its text.
    std::vector<SearchRow> rows;
    // Cover addresses by position, resolved against the search page; an
    // entry is empty when its link is not followed.
    std::vector<std::string> covers;
    // Why the search-list expression could not run (empty, does not compile,
    // gave up backtracking), in English; empty when it ran.
    std::string searchListError;

    // The fetch itself failed (as opposed to a page that came and said
    // nothing): the message should name the failure.
    bool fetchFailed() const { return !report.ok() && report.error != FetchError::EmptyPage; }
};

// The address a fetched page's relative links resolve against, as a browser
// takes it: the page's <base href>, else where its fetch ended after
// redirects, else `requested` (a report that names no final address).
std::string PageLinkBase(std::string_view pageText, const FetchReport &report, std::string_view requested);

SearchOutcome FetchSearchPage(NovelFetcher &fetcher, const ActiveSource &source, std::string_view keyword,
                              const FetchChoices &choices, StageLog *log = nullptr);

// A work link typed or kept as written, completed; a relative link is
// resolved against the source's search address. (Rows of a search hold
// resolved addresses already, which this keeps as they are.)
std::string CompleteWorkAddress(std::string_view workLink, const ActiveSource &source);

// The work page: its data label and the table-of-contents address.
struct WorkPageOutcome {
    std::string address;  // the completed work page address
    std::string pageText; // empty: "未查询到数据"
    FetchReport report;
    std::string data;
    // Resolved against the work page (PageLinkBase); empty when nothing
    // matched or the link is not followed.
    std::string tableOfContentsAddress;

    bool found() const { return !pageText.empty(); }
};

WorkPageOutcome FetchWorkPage(NovelFetcher &fetcher, const ActiveSource &source, const std::string &address,
                              const FetchChoices &choices, StageLog *log = nullptr);

struct ContentsOutcome {
    std::string address;
    FetchReport report;
    std::vector<ChapterRow> chapters;
    // With a 目录下一页 expression: the further pages read, and why that stopped.
    NextPageWalk nextPages;
};

// The table of contents at `address` made into chapter rows, their links
// resolved against the page (PageLinkBase); none when the address is empty
// or the fetch fails. With a 目录下一页 expression the further pages' rows
// follow in order, a row whose address came before dropped; titles go
// through the source's title rules.
ContentsOutcome FetchContents(NovelFetcher &fetcher, const ActiveSource &source, const std::string &address,
                              StageLog *log = nullptr);

struct ChapterReadOutcome {
    std::string address;
    FetchReport report;
    std::string text; // the chapter's plain text; empty when the page fails or does not match
    // Why the chapter-body expression could not run on the page that came
    // (it gave up, it does not compile), UTF-8; empty when it ran.
    std::string bodyErrorEn;
    std::string bodyErrorZh;
    // With a 章节下一页 expression: the further pages read, and why that stopped.
    NextPageWalk nextPages;
    CleanedText cleaning; // what the cleaning rules did (its text is `text`)

    bool fetchFailed() const { return !report.ok(); }
};

// The chapter at `address`; with a 章节下一页 expression the bodies of its
// further pages follow, each on a line of its own (a walk stops at
// `nextChapterAddress`, the next row's address). The text then goes through
// the global and the source's cleaning rules.
ChapterReadOutcome FetchChapter(NovelFetcher &fetcher, const ActiveSource &source, const std::string &address,
                                StageLog *log = nullptr, std::string_view nextChapterAddress = {});


// The work page and its table of contents in one call.
struct WorkOutcome {
    std::string address;  // the completed work page address
    std::string pageText; // the work page; empty: "未查询到数据"
    FetchReport report;   // the work page's fetch
    std::string data;     // the work data label
    std::string tableOfContentsAddress;
    FetchReport contentsReport; // the table of contents' fetch
    std::vector<ChapterRow> chapters;

    bool found() const { return !pageText.empty(); }
};

WorkOutcome LoadWork(NovelFetcher &fetcher, const ActiveSource &source, std::string_view workLink,
                     const FetchChoices &choices, StageLog *log = nullptr);

// The chapter's plain text (empty when the page fails or does not match).
std::string ReadChapter(NovelFetcher &fetcher, const ActiveSource &source, const std::string &chapterAddress);

// The message of a work page that came back empty: "未查询到数据".
std::string WorkNotFoundMessage();

// The window's message for a fetch that failed (UTF-8): "无法打开页面：" and
// what failed ("无法连接到 HOST", "超时（N 秒）", "HTTP 404", ...).
std::string FetchFailedMessageZh(const FetchReport &report);
