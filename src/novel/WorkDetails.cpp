/*
 * Pulls a work's data, its table-of-contents address and its chapter rows out of fetched pages
 * with the source's expressions, cleans chapter titles, and builds the reader's heading. Each
 * string_view overload wraps the page in a RegexSubject and forwards to the RegexSubject overload,
 * so a caller that already holds a subject avoids wrapping it again.
 */
#include "WorkDetails.h"

#include "novel/AddressCompletion.h"
#include "novel/ChapterText.h"
#include "text/CodePage.h"
#include "text/GbkText.h"
#include "text/HtmlToText.h"
#include "text/RegexEngine.h"

std::string PickWorkData(std::string_view workPage, std::string_view workDataExpression)
{
    return PickWorkData(RegexSubject(workPage), workDataExpression);
}

std::string PickWorkData(const RegexSubject &workPage, std::string_view workDataExpression)
{
    return HtmlToText(LastMatchGroup(workPage, workDataExpression));
}

std::string PickTableOfContentsAddress(std::string_view workPage, std::string_view tableOfContentsExpression,
                                       std::string_view workPageAddress)
{
    return PickTableOfContentsAddress(RegexSubject(workPage), tableOfContentsExpression, workPageAddress);
}

std::string PickTableOfContentsAddress(const RegexSubject &workPage, std::string_view tableOfContentsExpression,
                                       std::string_view workPageAddress)
{
    // The picked text is completed against the work page's address.
    return CompleteAddress(LastMatchGroup(workPage, tableOfContentsExpression), workPageAddress);
}

std::vector<ChapterRow> MakeChapterRows(std::string_view tableOfContents, std::string_view chapterLinkExpression,
                                        std::string_view tableOfContentsAddress)
{
    RegexEngine engine;
    engine.Search(chapterLinkExpression, tableOfContents, true, true, true, true);
    return ChapterRowsFrom(engine, tableOfContentsAddress);
}

std::vector<ChapterRow> ChapterRowsFrom(const RegexEngine &engine, std::string_view tableOfContentsAddress)
{
    const int count = engine.MatchCount();
    std::vector<ChapterRow> rows;
    rows.reserve(static_cast<size_t>(count));
    const LinkResolver links(tableOfContentsAddress);
    for (int i = 1; i <= count; ++i) {
        // Group 1 is the link, resolved against the contents address, and group 2 is the title.
        // Both reasons are read into locals before link.address is moved into the row.
        ResolvedLink link = links.Resolve(engine.SubMatch(i, 1));
        std::string reasonZh = link.ReasonZh();
        std::string reasonEn = link.ReasonEn();
        rows.push_back({CleanTitle(engine.SubMatch(i, 2)), std::move(link.address), std::move(reasonZh), std::move(reasonEn)});
    }
    return rows;
}

std::string CleanTitle(std::string_view html)
{
    // Most titles are plain text: they need no HTML parse.
    bool plain = true;
    for (size_t i = 0; i < html.size() && plain; ++i) {
        const char c = html[i];
        // A title counts as plain only without '<', '&', tab, CR, LF and two spaces in a row;
        // "Chapter  1" with two spaces takes the HTML path.
        plain = c != '<' && c != '&' && c != '\t' && c != '\r' && c != '\n' && !(c == ' ' && i > 0 && html[i - 1] == ' ');
    }
    if (!plain)
        return TrimBlanks(HtmlToText(html));
    // A blank at an end is a space or a full-width one (A1 A1): without one
    // of their bytes at either end there is nothing to trim.
    const auto isBlankByte = [](char c) { return c == ' ' || static_cast<unsigned char>(c) == 0xA1; };
    // Example: "Chapter 1" neither starts nor ends with a space or 0xA1, so it is returned as it
    // is; " Chapter 1" and an empty title go through TrimBlanks.
    if (!html.empty() && !isBlankByte(html.front()) && !isBlankByte(html.back()))
        return std::string(html);
    return TrimBlanks(html);
}

std::string PickChapterText(std::string_view chapterPage, std::string_view chapterContentExpression)
{
    ChapterTextBuilder body(chapterContentExpression);
    body.AddPage(chapterPage);
    return body.Text();
}

std::string ReaderTitle(std::string_view workName, std::string_view chapterTitle)
{
    // Both marks are converted once, on the first call; the closing mark carries two spaces before
    // the chapter title.
    static const std::string open = Utf8ToGbk("《");
    static const std::string close = Utf8ToGbk("》  ");
    return open + std::string(workName) + close + std::string(chapterTitle);
}

std::string ReaderText(std::string_view workName, std::string_view chapterTitle, std::string_view chapterText)
{
    // The heading and the body are joined by CR LF.
    return ReaderTitle(workName, chapterTitle) + "\r\n" + std::string(chapterText);
}
