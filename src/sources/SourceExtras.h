#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a source may add to its name, search address and six expressions so
// that sites which want more can be read: request settings, a POST search,
// next pages of a chapter or a table of contents, cleaning rules. Every field
// is optional; a source that leaves them all at their defaults is fetched and
// read exactly as one without them, and stores nothing beside its row.
// Texts are in the code page, as typed (apostrophes as apostrophes).
struct SourceExtras {
    static constexpr int kDefaultMaxNextPages = 50;
    static constexpr int kMaxNextPagesLimit = 500;
    static constexpr int kMaxDelayMs = 60 * 1000;
    static constexpr int kMaxParallel = 16;

    // "Name: value" per line, sent with every request of the source.
    std::string requestHeaders;
    // Cookies the site sets are kept in a file of the program folder and sent
    // back to the host that set them, across fetches and runs.
    bool keepCookies = false;
    int delayMs = -1;  // between two requests to one host; -1: the download settings'
    int parallel = 0;  // requests at once to one host; 0: the download settings'
    // "http://host:port", "https://...", "socks5://[user:password@]host:port",
    // "direct" for none; empty: the program's setting (or the environment).
    std::string proxy;
    // Not empty: the search is a POST with this body ("searchkey={key}").
    std::string searchBody;
    std::string searchContentType; // empty: application/x-www-form-urlencoded
    // 章节下一页 / 目录下一页: group 1 (or the whole match) the next page's address.
    std::string chapterNextPage;
    std::string contentsNextPage;
    int maxNextPages = kDefaultMaxNextPages; // further pages followed at most
    // "expression => replacement" per line, applied in order.
    std::string textRules;
    std::string titleRules;

    bool IsDefault() const { return *this == SourceExtras{}; }
    bool operator==(const SourceExtras &) const = default;
};

// One stored value of the extras: its key in the store and in source files,
// and the text it is kept as. Only fields that differ from the defaults are
// listed, so a source without extras has none.
struct ExtrasValue {
    std::string key;
    std::string text; // code page
};
std::vector<ExtrasValue> ExtrasValues(const SourceExtras &extras);
// Sets the field named `key` from its stored text; false for an unknown key
// or a number that does not read (the field keeps its value).
bool SetExtrasValue(SourceExtras &extras, std::string_view key, std::string_view text);
// Every key, in the order ExtrasValues lists them.
const std::vector<std::string> &ExtrasKeys();

// A text's lines, split at LF, each without the CR of a CR LF ending.
std::vector<std::string_view> TextLines(std::string_view text);

// The header lines of `requestHeaders`: blank lines dropped, a line's CR
// before its LF dropped, blanks around name and value trimmed.
std::vector<std::string> RequestHeaderLines(std::string_view requestHeaders);

// One cleaning rule: a line "expression => replacement" (the replacement may
// be empty or left out with its arrow; "$1" .. "$9" refer to groups). The
// arrow is the last " => " of the line, else its last "=>", so an expression
// may hold "=>" (a look-behind "(?<=>)") when the arrow has its blanks.
struct CleaningRule {
    int line = 0; // 1-based line of the rule's text
    std::string expression;
    std::string replacement;
};
// The rules of a rule text; blank lines are skipped.
std::vector<CleaningRule> ParseCleaningRules(std::string_view text);
