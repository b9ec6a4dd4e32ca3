/*
 * Turns a source's search settings into a request, and a fetched result page into rows.
 * BuildSearchAddress and BuildSearchBody fill the same "{page}" and "{key}" templates with the
 * keyword, encoded once per call. JudgeSearchPage screens the fetched text before any expression
 * runs, and SearchVerdictMessage gives the text to show for a verdict other than Ok.
 * MakeResultRows and MakeCoverAddresses each run their source expression on a fresh engine, and
 * ResultRowsFrom reads rows from an engine that has already run. ResolveRowAddresses then rewrites
 * row addresses in place, and rows and covers line up only by their order on the page.
 */
#include "WorkSearch.h"

#include "novel/AddressCompletion.h"
#include "text/CodePage.h"
#include "text/FindText.h"
#include "text/HtmlToText.h"
#include "text/KeywordEncoding.h"
#include "text/RegexEngine.h"

namespace {

// Built once on first use and converted from UTF-8 to the code page, so it can be compared with
// page text that is already in the code page.
const std::string &NoDataMarker()
{
    static const std::string marker = Utf8ToGbk("暂无数据");
    return marker;
}

// Converted and kept the same way as NoDataMarker.
const std::string &NoneFoundMarker()
{
    static const std::string marker = Utf8ToGbk("共搜索到0部");
    return marker;
}

// Source expressions run case-sensitive, multiline, global, with the quote
// token.
bool SearchSourceExpression(RegexEngine &engine, std::string_view expression, const RegexSubject &subject)
{
    return engine.Search(expression, subject, true, true, true, true);
}

} // namespace

namespace
{

constexpr std::string_view kKeyMark = "{key}";
constexpr std::string_view kPageMark = "{page}";

// The UTF-8 form converts the code-page keyword to UTF-8 before percent-encoding; any other form
// hands the code-page text unchanged to EncodeKeywordEscape.
std::string EncodedKeyword(std::string_view keyword, KeywordForm form)
{
    return form == KeywordForm::Utf8 ? EncodeKeywordUtf8(GbkToUtf8(keyword)) : EncodeKeywordEscape(keyword);
}

// Every `mark` of `text` replaced by `value`, left to right; what a value
// brings in is never searched again.
std::string ReplaceMarks(std::string_view text, std::string_view mark, std::string_view value)
{
    // Example: "s?q={key}&k={key}" with value "ab" gives "s?q=ab&k=ab". The search resumes in the
    // source text after each mark, so a value that holds the mark is copied, not expanded, and a
    // text without the mark comes back whole.
    std::string filled;
    size_t start = 0;
    for (size_t found; (found = text.find(mark, start)) != std::string_view::npos; start = found + mark.size())
        filled.append(text.substr(start, found - start)).append(value);
    return filled.append(text.substr(start));
}

std::string FillTemplate(std::string_view text, std::string_view encodedKeyword)
{
    // "{page}" is filled before "{key}", so nothing the keyword brings in is ever turned into 1.
    return ReplaceMarks(ReplaceMarks(text, kPageMark, "1"), kKeyMark, encodedKeyword);
}

} // namespace

std::string BuildSearchAddress(std::string_view searchAddress, std::string_view keyword, KeywordForm form,
                               std::string_view bodyTemplate)
{
    const std::string encoded = EncodedKeyword(keyword, form);
    const bool placed = searchAddress.find(kKeyMark) != std::string_view::npos ||
                        bodyTemplate.find(kKeyMark) != std::string_view::npos;
    const std::string address = FillTemplate(searchAddress, encoded);
    return placed ? address : address + encoded;
}

std::string BuildSearchBody(std::string_view bodyTemplate, std::string_view keyword, KeywordForm form)
{
    return FillTemplate(bodyTemplate, EncodedKeyword(keyword, form));
}

SearchVerdict JudgeSearchPage(std::string_view pageText)
{
    // The checks run in this order. An empty page is EmptyPage even though it holds neither
    // marker, and a page holding both markers counts as NoData.
    if (pageText.empty())
        return SearchVerdict::EmptyPage;
    if (FindText(pageText, NoDataMarker()) != -1)
        return SearchVerdict::NoData;
    if (FindText(pageText, NoneFoundMarker()) != -1)
        return SearchVerdict::NoneFound;
    return SearchVerdict::Ok;
}

std::string SearchVerdictMessage(SearchVerdict verdict)
{
    switch (verdict) {
    case SearchVerdict::EmptyPage: return Utf8ToGbk("请检查取名码模式或编码模式是否正确");
    case SearchVerdict::NoData:
    // NoData and NoneFound share one message; Ok falls through to the empty text.
    case SearchVerdict::NoneFound: return Utf8ToGbk("暂不数据，请换其他的采集源");
    case SearchVerdict::Ok: break;
    }
    return {};
}

std::vector<SearchRow> MakeResultRows(std::string_view pageText, std::string_view searchListExpression)
{
    return MakeResultRows(RegexSubject(pageText), searchListExpression);
}

std::vector<SearchRow> MakeResultRows(const RegexSubject &page, std::string_view searchListExpression)
{
    // A fresh engine is used for each call, so no earlier matches leak in; the rows are read from
    // the engine's match count alone.
    RegexEngine engine;
    SearchSourceExpression(engine, searchListExpression, page);
    return ResultRowsFrom(engine);
}

std::vector<SearchRow> ResultRowsFrom(const RegexEngine &engine)
{
    const int count = engine.MatchCount();
    std::vector<SearchRow> rows;
    rows.reserve(static_cast<size_t>(count));
    // Matches are numbered from 1. Group 2 becomes the name as plain text and group 1 the address
    // as written; no matches gives an empty list.
    for (int i = 1; i <= count; ++i)
        rows.push_back({HtmlToText(engine.SubMatch(i, 2)), engine.SubMatch(i, 1)});
    return rows;
}

void ResolveRowAddresses(std::vector<SearchRow> &rows, std::string_view linkBase)
{
    for (SearchRow &row : rows) {
        // Only a followable link replaces the address; otherwise the row keeps the text the page
        // had.
        ResolvedLink link = ResolveLink(row.address, linkBase);
        if (link.followable())
            row.address = std::move(link.address);
    }
}

std::vector<std::string> MakeCoverAddresses(std::string_view pageText, std::string_view pictureExpression)
{
    return MakeCoverAddresses(RegexSubject(pageText), pictureExpression);
}

std::vector<std::string> MakeCoverAddresses(const RegexSubject &page, std::string_view pictureExpression)
{
    RegexEngine engine;
    SearchSourceExpression(engine, pictureExpression, page);
    // Covers are taken from group 1 as written and are not resolved against any base, unlike row
    // addresses.
    const int count = engine.MatchCount();
    std::vector<std::string> covers;
    covers.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i)
        covers.push_back(engine.SubMatch(i, 1));
    return covers;
}
