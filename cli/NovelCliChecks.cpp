/*
 * Turns an address or a loaded work into one English line naming why it cannot be used, with an
 * empty result meaning it can.
 */
#include "NovelCliChecks.h"

#include "ReportingFetcher.h"
#include "fetch/HttpClient.h"
#include "novel/NovelWorkflow.h"
#include "text/CodePage.h"

std::string WebAddressProblem(const std::string &linkUtf8, const ActiveSource &source)
{
    if (linkUtf8.empty())
        return "the address is empty; give an http:// or https:// address";
    // A link from the site's root is completed against the source through a GBK round trip before
    // the address test. The tab and line-break test runs on the link as given.
    const std::string address =
        linkUtf8.front() == '/' ? GbkToUtf8(CompleteWorkAddress(Utf8ToGbk(linkUtf8), source)) : linkUtf8;
    if (linkUtf8.find_first_of("\t\r\n") != std::string::npos || !HttpClient::IsHttpAddress(address))
        return "'" + linkUtf8 + "' is not an http:// or https:// address with a host";
    return {};
}

// The checks run in order, so the first cause found is the one named. A failed work-page fetch is
// reported only when no contents address came out of it, and EmptyPage falls through to the
// not-found message.
std::string WorkLoadProblem(const WorkOutcome &work, bool needChapters)
{
    // An empty answer is what "未查询到数据" says; any other failure (a
    // site's own 404 page included, unless it still leads to the contents)
    // is named.
    const bool pageFailed = !work.report.ok() && work.report.error != FetchError::EmptyPage;
    if (pageFailed && work.tableOfContentsAddress.empty())
        return FetchFailureLine(work.report);
    if (!work.found())
        return GbkToUtf8(WorkNotFoundMessage());
    if (work.tableOfContentsAddress.empty())
        return "the work page gives no table-of-contents address (the expression matched nothing or its link "
               "cannot be followed)";
    if (!work.contentsReport.ok())
        return FetchFailureLine(work.contentsReport);
    // The chapter list matters only when the caller asks for chapters.
    if (needChapters && work.chapters.empty())
        return "the chapter-link expression matched nothing in the table of contents";
    return {};
}
