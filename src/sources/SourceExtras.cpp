/*
 * Maps a source's extra settings to and from key/value texts through tables of member pointers.
 * ExtrasKeys lists the keys, ExtrasValues writes only the values that differ from a default
 * SourceExtras, and SetExtrasValue reads one back. It also splits multi-line fields into header
 * lines and cleaning rules.
 */
#include "sources/SourceExtras.h"

#include <charconv>

namespace
{

struct TextField {
    const char *key;
    std::string SourceExtras::*field;
};

struct NumberField {
    const char *key;
    int SourceExtras::*field;
};

// The store's and the source files' keys. Never rename one: files and
// stores written earlier name their values by them.
const TextField kTextFields[] = {
    {"requestHeaders", &SourceExtras::requestHeaders},
    {"proxy", &SourceExtras::proxy},
    {"searchBody", &SourceExtras::searchBody},
    {"searchContentType", &SourceExtras::searchContentType},
    {"chapterNextPage", &SourceExtras::chapterNextPage},
    {"contentsNextPage", &SourceExtras::contentsNextPage},
    {"textRules", &SourceExtras::textRules},
    {"titleRules", &SourceExtras::titleRules},
};

const NumberField kNumberFields[] = {
    {"delayMs", &SourceExtras::delayMs},
    {"parallel", &SourceExtras::parallel},
    {"maxNextPages", &SourceExtras::maxNextPages},
};

constexpr const char *kKeepCookies = "keepCookies";

// Only spaces and tabs are trimmed; a text made only of them gives an empty view.
std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

// The returned views point into `text`, which must outlive them. Using `<=` yields a last line
// even when it is empty: "" gives one empty line, and "a\r\nb\n" gives "a", "b", "".
std::vector<std::string_view> TextLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Built once, on first call. The keys come in the order text fields, keepCookies, then the
// numbers.
const std::vector<std::string> &ExtrasKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (const TextField &field : kTextFields)
            all.emplace_back(field.key);
        all.emplace_back(kKeepCookies);
        for (const NumberField &field : kNumberFields)
            all.emplace_back(field.key);
        return all;
    }();
    return keys;
}

std::vector<ExtrasValue> ExtrasValues(const SourceExtras &extras)
{
    // Values equal to a default-constructed SourceExtras are left out, so a source with no extras
    // set yields an empty list.
    static const SourceExtras defaults;
    std::vector<ExtrasValue> values;
    for (const TextField &field : kTextFields) {
        if (extras.*field.field != defaults.*field.field)
            values.push_back({field.key, extras.*field.field});
    }
    if (extras.keepCookies != defaults.keepCookies)
        values.push_back({kKeepCookies, extras.keepCookies ? "1" : "0"});
    for (const NumberField &field : kNumberFields) {
        if (extras.*field.field != defaults.*field.field)
            values.push_back({field.key, std::to_string(extras.*field.field)});
    }
    return values;
}

bool SetExtrasValue(SourceExtras &extras, std::string_view key, std::string_view text)
{
    for (const TextField &field : kTextFields) {
        if (key == field.key) {
            extras.*field.field = std::string(text);
            return true;
        }
    }
    // Any text other than "1" clears the flag, but only "1" and "0" return true.
    if (key == kKeepCookies) {
        extras.keepCookies = text == "1";
        return text == "1" || text == "0";
    }
    for (const NumberField &field : kNumberFields) {
        if (key == field.key) {
            int number = 0;
            // from_chars rejects leading spaces, a '+' sign and numbers beyond int. Trailing
            // characters fail the end test, and the field is left unchanged whenever false is
            // returned.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error != std::errc() || end != text.data() + text.size())
                return false;
            extras.*field.field = number;
            return true;
        }
    }
    return false;
}

std::vector<std::string> RequestHeaderLines(std::string_view requestHeaders)
{
    std::vector<std::string> lines;
    for (std::string_view line : TextLines(requestHeaders)) {
        if (Trimmed(line).empty())
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            lines.emplace_back(Trimmed(line));
            continue;
        }
        lines.push_back(std::string(Trimmed(line.substr(0, colon))) + ": " +
                        std::string(Trimmed(line.substr(colon + 1))));
    }
    return lines;
}

std::vector<CleaningRule> ParseCleaningRules(std::string_view text)
{
    std::vector<CleaningRule> rules;
    int number = 0;
    for (std::string_view line : TextLines(text)) {
        // Blank lines are counted too, so `line` matches the line number the user sees in the box.
        ++number;
        if (Trimmed(line).empty())
            continue;
        CleaningRule rule;
        rule.line = number;
        // The last " => " wins, and a bare "=>" is tried only when none exists: "a=>b => c" gives
        // expression "a=>b" and replacement "c". With no arrow at all, the replacement stays
        // empty.
        size_t arrow = line.rfind(" => ");
        size_t arrowLength = 4;
        if (arrow == std::string_view::npos) {
            arrow = line.rfind("=>");
            arrowLength = 2;
        }
        if (arrow == std::string_view::npos) {
            rule.expression = std::string(Trimmed(line));
        } else {
            rule.expression = std::string(Trimmed(line.substr(0, arrow)));
            rule.replacement = std::string(Trimmed(line.substr(arrow + arrowLength)));
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}
