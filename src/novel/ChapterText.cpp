/*
 * Builds one chapter's text by feeding its pages to AddPage in order, then reading the joined
 * result through Text. The first problem a page hits is recorded, and every later AddPage returns
 * false at once. Text returns empty after a problem and applies the cleaning rules otherwise.
 */
#include "ChapterText.h"

ChapterTextBuilder::ChapterTextBuilder(std::string_view expression, HtmlToTextLimits limits)
    : m_expression(expression), m_limits(limits)
{
}

bool ChapterTextBuilder::AddPage(std::string_view page)
{
    if (m_problem != ChapterTextProblem::None)
        return false;
    const bool first = m_pages++ == 0;
    RegexEngine further;
    // Only the first page's search is kept in m_firstPage; later pages search with a throwaway
    // engine.
    RegexEngine &regex = first ? m_firstPage : further;
    const bool ran = regex.Search(m_expression, page, true, true, true, true);
    if (first)
        m_firstPageRan = ran;
    if (!ran) {
        // Not "matched nothing": the expression gave up on this page.
        m_problem = ChapterTextProblem::ExpressionFailed;
        m_expressionFailure = WhyExpressionFailed(m_expression);
        return false;
    }
    const int matches = regex.MatchCount();
    if (matches == 0) {
        if (first)
            m_problem = ChapterTextProblem::NoMatch;
        // A later page without a body adds nothing and lets the walk go on.
        return !first;
    }
    // Group 1 of the last match.
    HtmlToTextResult converted = HtmlToTextWithin(regex.SubMatch(matches, 1), m_limits);
    if (converted.outcome != HtmlToTextOutcome::Converted) {
        m_problem = converted.outcome == HtmlToTextOutcome::Stopped ? ChapterTextProblem::Stopped
                                                                    : ChapterTextProblem::TooComplex;
        converted.text.clear();
        m_conversion = std::move(converted);
        return false;
    }
    if (!converted.text.empty())
        m_text += (m_text.empty() ? "" : "\r\n") + converted.text;
    return true;
}

std::string ChapterTextBuilder::Text(const CleaningRules &rules, CleanedText *cleaning) const
{
    if (m_problem != ChapterTextProblem::None)
        return {};
    // Here `cleaning` is left untouched.
    if (rules.empty() || m_text.empty())
        return m_text;
    CleanedText cleaned = CleanText(m_text, rules);
    std::string text = cleaned.text;
    if (cleaning != nullptr)
        *cleaning = std::move(cleaned);
    return text;
}
