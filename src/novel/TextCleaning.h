#pragma once

#include "sources/SourceExtras.h"
#include "text/RegexMatcher.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Cleaning rules ("expression => replacement", SourceExtras.h) applied to a
// chapter's text after HTML→text, or to a chapter title: the program's own
// list (a file of the program folder, for every source) first, then the
// source's, each in order. Expressions are run as the source's are
// (case-sensitive, multiline, "#引号" for a double quote); "$1" in a
// replacement is the group's text.
//
// A rule that gives up on a text (it backtracks without end, or runs out of
// time) changes nothing of it; the text stays as the rules before left it,
// and the result says which rule gave up. A rule that does not compile (a
// hand-edited global file) is passed over the same way.

// "净化规则.txt": the global list, one rule per line, UTF-8.
inline constexpr const char *kGlobalRulesFileName = "净化规则.txt";

// What one rule did to one text: its matches, and the text around the first
// one before and after (for the debug window).
struct RuleHit {
    std::string rule; // the rule's line as written (code page)
    bool global = false;
    int line = 0;
    int matches = 0;
    std::string before; // code page, cut to a few dozen characters
    std::string after;
};

struct CleanedText {
    std::string text;
    std::vector<RuleHit> hits; // rules that matched, in the order they ran
    // The rules that gave up (or could not run), each "line N: EXPRESSION".
    std::vector<std::string> gaveUp;

    bool complete() const { return gaveUp.empty(); }
};

struct CleaningRules {
    std::vector<CleaningRule> global;
    std::vector<CleaningRule> own;

    bool empty() const { return global.empty() && own.empty(); }
};

// The global list of `programFolder` (none when the file is missing or
// unreadable; at most 1 MB is read) and the source's text rules.
CleaningRules TextRulesFor(const SourceExtras &extras, const std::filesystem::path &programFolder);
// The source's title rules (the global list is for chapter text only).
CleaningRules TitleRulesFor(const SourceExtras &extras);

CleanedText CleanText(std::string_view text, const CleaningRules &rules, RegexBudget budget = {});
