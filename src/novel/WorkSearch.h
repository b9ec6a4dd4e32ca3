#pragma once

#include "sources/FetchChoices.h"
#include "text/RegexSubject.h"

class RegexEngine;

#include <string>
#include <string_view>
#include <vector>

// The steps of a work search, free of any window: build the address, judge
// the fetched page, make the result rows and the cover addresses. Texts are
// in the code page.

// The source's search address followed directly by the keyword in the chosen
// form (UTF-8 form: the keyword converted to UTF-8, then percent-encoded).
// An address holding "{key}" gets the keyword there instead (every one), and
// "{page}" becomes the first page's number, 1; so does a POST body template
// (`bodyTemplate`), and when the body takes the keyword the address does not.
std::string BuildSearchAddress(std::string_view searchAddress, std::string_view keyword, KeywordForm form,
                               std::string_view bodyTemplate = {});
// The POST body of a search: the template with "{key}" and "{page}" filled.
std::string BuildSearchBody(std::string_view bodyTemplate, std::string_view keyword, KeywordForm form);

enum class SearchVerdict {
    Ok,
    EmptyPage, // nothing came back
    NoData,    // the page holds "暂无数据"
    NoneFound, // the page holds "共搜索到0部"
};

SearchVerdict JudgeSearchPage(std::string_view pageText);

// The message shown for a verdict (empty for Ok):
// "请检查取名码模式或编码模式是否正确" or "暂不数据，请换其他的采集源".
std::string SearchVerdictMessage(SearchVerdict verdict);

struct SearchRow {
    std::string name;    // group 2 of a search-list match, as plain text
    std::string address; // group 1 as the page has it (resolved: see ResolveRowAddresses)
};

// One row per match of the search-list expression, in page order.
std::vector<SearchRow> MakeResultRows(std::string_view pageText, std::string_view searchListExpression);
std::vector<SearchRow> MakeResultRows(const RegexSubject &page, std::string_view searchListExpression);
// The rows of an engine that has run the search-list expression.
std::vector<SearchRow> ResultRowsFrom(const RegexEngine &engine);

// Each row's address resolved against `linkBase` (the page's base, see
// LinkBase); a link that is not followed (javascript:, empty) keeps its text.
void ResolveRowAddresses(std::vector<SearchRow> &rows, std::string_view linkBase);

// Group 1 of every match of the work-picture expression, in page order,
// unchanged. The n-th belongs to the n-th row only by position.
std::vector<std::string> MakeCoverAddresses(std::string_view pageText, std::string_view pictureExpression);
std::vector<std::string> MakeCoverAddresses(const RegexSubject &page, std::string_view pictureExpression);
