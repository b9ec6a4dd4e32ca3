/*
 * Turns a code-page pattern into a compiled program from the shared cache and runs it over the
 * UTF-8 subject, or over its ASCII-folded copy when case does not count. It keeps every match as
 * one flat list of offsets. The readers slice those offsets out of the original UTF-8 text and
 * convert the slice back to the code page. Search resets the engine first, and it keeps the
 * subject's shared text alive because the offsets point into it.
 */
#include "RegexEngine.h"

#include "text/CodePage.h"
#include "text/RegexCache.h"
#include "text/RegexTranslator.h"

#include <algorithm>

RegexEngine::RegexEngine(RegexBudget budget) : m_budget(std::move(budget))
{
}

RegexEngine::~RegexEngine() = default;

// Leaves m_pattern and m_searched alone; Search sets both right after calling this.
void RegexEngine::Clear()
{
    m_ok = false;
    m_subjectUtf8.reset();
    m_groupCount = 0;
    m_offsets.clear();
}

bool RegexEngine::Search(std::string_view pattern, std::string_view subject, bool caseSensitive, bool multiline,
                         bool global, bool quoteToken)
{
    return Search(pattern, RegexSubject(subject), caseSensitive, multiline, global, quoteToken);
}

bool RegexEngine::Search(std::string_view pattern, const RegexSubject &subject, bool caseSensitive,
                         bool multiline, bool global, bool quoteToken)
{
    Clear();
    m_searched = true;
    // Set before the empty and invalid checks, so PatternText still gives the pattern after a
    // failed Search; CheckRegex reads it that way.
    m_pattern = quoteToken ? ReplaceQuoteToken(pattern) : std::string(pattern);
    // An empty expression would match empty text before every character: a
    // source with an empty field would fill a list with one empty row per
    // character of the page. It counts as an expression that cannot be used.
    if (m_pattern.empty())
        return false;
    const std::shared_ptr<const RegexProgram> program = RegexCache::Shared().Get(m_pattern, caseSensitive, multiline);
    if (!program)
        return false;
    // Without case the expression runs over a copy whose ASCII letters are
    // folded; offsets are the same in both, and results come from the original.
    const std::string_view matched = caseSensitive ? std::string_view(*subject.Utf8()) : *subject.Folded();
    RegexMatches matches = MatchAll(*program, matched, global, m_budget);
    if (matches.outcome != RegexOutcome::Complete)
        return false; // no result rather than a partial one
    // Only a complete search keeps the subject. After a failure m_subjectUtf8 stays null and
    // m_offsets stays empty, so MatchCount is 0 and every reader returns empty text.
    m_subjectUtf8 = subject.Utf8();
    m_groupCount = matches.groups;
    m_offsets = std::move(matches.offsets);
    m_ok = true;
    return true;
}

int RegexEngine::MatchCount() const
{
    // Each match holds 2 * (groups + 1) offsets. For example, 2 groups and 18 offsets give 18 / 6
    // = 3 matches. With no search there are 0 offsets, so the count is 0.
    return static_cast<int>(m_offsets.size() / (2 * (m_groupCount + 1)));
}

std::string RegexEngine::Slice(size_t match, size_t group) const
{
    // For example, with 2 groups, 0-based match 1 and group 2 start at 2 * (1 * 3 + 2) = 10.
    const size_t index = 2 * (match * (m_groupCount + 1) + group);
    const Offset begin = m_offsets[index];
    const Offset end = m_offsets[index + 1];
    // Unset groups and empty matches give empty text without a conversion.
    if (begin == kUnset || end <= begin)
        return {};
    return Utf8ToGbk(std::string_view(*m_subjectUtf8).substr(begin, end - begin));
}

std::string RegexEngine::SubMatch(int matchIndex, int groupIndex) const
{
    // Group 0, the whole match, is read through MatchText, not here.
    if (matchIndex < 1 || matchIndex > MatchCount() || groupIndex < 1 ||
        static_cast<size_t>(groupIndex) > m_groupCount)
        return {};
    return Slice(static_cast<size_t>(matchIndex - 1), static_cast<size_t>(groupIndex));
}

std::string RegexEngine::MatchText(int matchIndex) const
{
    if (matchIndex < 1 || matchIndex > MatchCount())
        return {};
    return Slice(static_cast<size_t>(matchIndex - 1), 0);
}

int RegexEngine::SubMatchCount() const
{
    return MatchCount() > 0 ? static_cast<int>(m_groupCount) : 0;
}

std::string RegexEngine::Replace(std::string_view replacement) const
{
    if (!m_ok)
        return {};
    const std::string with = GbkToUtf8(replacement);
    const std::string_view subject = *m_subjectUtf8;
    const size_t pairs = m_groupCount + 1;
    const auto group = [&](size_t match, size_t g) {
        const Offset begin = m_offsets[2 * (match * pairs + g)];
        const Offset end = m_offsets[2 * (match * pairs + g) + 1];
        return begin == kUnset ? std::string_view() : subject.substr(begin, end - begin);
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    size_t copied = 0;
    const size_t matches = static_cast<size_t>(MatchCount());
    for (size_t m = 0; m < matches; ++m) {
        const Offset begin = m_offsets[2 * m * pairs];
        const Offset end = m_offsets[2 * m * pairs + 1];
        // Copies the text between the previous match's end and this match's start.
        out.append(subject.substr(copied, begin - copied));
        for (size_t i = 0; i < with.size(); ++i) {
            const char c = with[i];
            const char next = i + 1 < with.size() ? with[i + 1] : '\0';
            if (c != '$' || next == '\0') {
                out += c;
            } else if (next == '$') {
                out += '$', ++i;
            } else if (next == '&') {
                out.append(subject.substr(begin, end - begin)), ++i;
            } else if (next == '`') {
                out.append(subject.substr(0, begin)), ++i;
            } else if (next == '\'') {
                out.append(subject.substr(end)), ++i;
            } else if (isDigit(next)) {
                // $nn when group nn exists, else $n when group n exists, else "$" itself.
                const size_t one = static_cast<size_t>(next - '0');
                const bool twoDigits = i + 2 < with.size() && isDigit(with[i + 2]);
                const size_t two = twoDigits ? one * 10 + static_cast<size_t>(with[i + 2] - '0') : 0;
                if (twoDigits && two >= 1 && two <= m_groupCount) {
                    out.append(group(m, two)), i += 2;
                } else if (one >= 1 && one <= m_groupCount) {
                    out.append(group(m, one)), ++i;
                } else {
                    out += c;
                }
            } else {
                out += c;
            }
        }
        // The next gap is copied from the end of this match. For an empty match that end is its
        // start.
        copied = std::max<size_t>(copied, end);
    }
    // The min keeps substr inside the subject once copied has reached its end.
    out.append(subject.substr(std::min(copied, subject.size())));
    return Utf8ToGbk(out);
}

std::string RegexEngine::PatternText() const
{
    // Before the first Search, m_pattern is empty anyway; the flag states that rule outright.
    return m_searched ? m_pattern : std::string();
}
