/*
 * Loads cleaning rules and runs them over code-page text, global rules before the source's own.
 * Apply replaces every match of one rule and records a RuleHit with short excerpts around the
 * first match, before and after. A rule whose search fails is listed as given up, and the text
 * stays unchanged.
 */
#include "novel/TextCleaning.h"

#include "text/CodePage.h"
#include "text/RegexEngine.h"

#include <fstream>
#include <vector>
#include <iterator>

namespace fs = std::filesystem;

namespace
{

constexpr std::uintmax_t kMaxGlobalRulesBytes = 1u << 20;
constexpr size_t kContextCharacters = 16;
constexpr size_t kShownBytes = 120;

size_t CharacterLength(const std::string &gbk, size_t at)
{
    // A byte of 0x81 or more starts a two-byte character, except as the text's last byte, which
    // counts alone so the walk never passes the end.
    return static_cast<unsigned char>(gbk[at]) >= 0x81 && at + 1 < gbk.size() ? 2 : 1;
}

// Where the text shown around a match begins: a few characters before `at`,
// on a character boundary of the code page.
size_t ContextStart(const std::string &gbk, size_t at)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < at && i < gbk.size(); i += CharacterLength(gbk, i))
        starts.push_back(i);
    // Example: with 20 characters before `at`, starts has 20 entries and the excerpt begins at
    // starts[4], leaving 16 characters before the match; with 16 or fewer it begins at 0.
    return starts.size() > kContextCharacters ? starts[starts.size() - kContextCharacters] : 0;
}

// Whole characters of `gbk` from `from`, at most kShownBytes bytes.
std::string Excerpt(const std::string &gbk, size_t from)
{
    size_t end = from;
    // Stops before any character that would pass 120 bytes, so a two-byte character is never
    // split.
    while (end < gbk.size() && end + CharacterLength(gbk, end) - from <= kShownBytes)
        end += CharacterLength(gbk, end);
    return from < gbk.size() ? gbk.substr(from, end - from) : std::string();
}

void Apply(const CleaningRule &rule, bool global, std::string &text, CleanedText &result, const RegexBudget &budget)
{
    RegexEngine engine(budget);
    if (!engine.Search(rule.expression, text, true, true, true, true)) {
        // Here the expression is turned into UTF-8, while a RuleHit keeps the code page.
        result.gaveUp.push_back("line " + std::to_string(rule.line) + ": " + GbkToUtf8(rule.expression));
        return;
    }
    if (engine.MatchCount() == 0)
        return;
    RuleHit hit;
    hit.rule = rule.expression + (rule.replacement.empty() ? " =>" : " => " + rule.replacement);
    hit.global = global;
    hit.line = rule.line;
    hit.matches = engine.MatchCount();
    // The text before the first match is the same in both, so both
    // excerpts start at the same place.
    const size_t at = text.find(engine.MatchText(1));
    const size_t from = ContextStart(text, at == std::string::npos ? 0 : at);
    hit.before = Excerpt(text, from);
    std::string replaced = engine.Replace(rule.replacement);
    hit.after = Excerpt(replaced, from);
    text = std::move(replaced);
    result.hits.push_back(std::move(hit));
}

} // namespace

CleaningRules TextRulesFor(const SourceExtras &extras, const fs::path &programFolder)
{
    CleaningRules rules;
    rules.own = ParseCleaningRules(extras.textRules);
    if (programFolder.empty())
        return rules;
    const fs::path file = programFolder / fs::u8path(kGlobalRulesFileName);
    std::error_code ec;
    // The error_code overloads keep a missing file from throwing; a failed file_size returns the
    // largest uintmax_t, which is over the limit, so the global list stays empty.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxGlobalRulesBytes)
        return rules;
    std::ifstream in(file, std::ios::binary);
    const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is UTF-8 and is turned into the code page before parsing, because the rules run on
    // code-page text.
    rules.global = ParseCleaningRules(Utf8ToGbk(utf8));
    return rules;
}

CleaningRules TitleRulesFor(const SourceExtras &extras)
{
    CleaningRules rules;
    rules.own = ParseCleaningRules(extras.titleRules);
    return rules;
}

CleanedText CleanText(std::string_view text, const CleaningRules &rules, RegexBudget budget)
{
    CleanedText result;
    result.text = std::string(text);
    for (const CleaningRule &rule : rules.global)
        Apply(rule, true, result.text, result, budget);
    for (const CleaningRule &rule : rules.own)
        Apply(rule, false, result.text, result, budget);
    return result;
}
