#pragma once

#include "novel/StageLog.h"
#include "novel/TextCleaning.h"
#include "text/HtmlToText.h"
#include "text/RegexEngine.h"

#include <string>
#include <string_view>

// Why a chapter's pages gave no text.
enum class ChapterTextProblem {
    None,
    ExpressionFailed, // the body expression cannot run on a page (does not compile, gave up)
    NoMatch,          // it matches nothing on the first page
    TooComplex,       // a body too complex to turn into text within the bounds
    Stopped,          // the conversion was stopped
};

// The text of one chapter out of its pages, taken the one way the reader,
// the command line and the download share, so that what the reader shows is
// what a download saves: on each page, group 1 of the chapter-body
// expression's last match (case-sensitive, multiline, "#引号" for a double
// quote) turned from HTML into text; the pages' texts one after the other,
// each on lines of its own; then the cleaning rules.
//
// The first page decides: when the expression matches nothing there, the
// chapter has no text; a further page without a body adds nothing. An
// expression that cannot run on a page, or a body too complex to convert,
// leaves the whole chapter without text. Pages come one at a time, so a
// caller holds no more of a long chapter than its text so far.
//
//   ChapterTextBuilder builder(source.chapterContent);
//   for (const std::string &page : pages)
//       if (!builder.AddPage(page))
//           break;
//   const std::string text = builder.Text(rules);
class ChapterTextBuilder {
public:
    explicit ChapterTextBuilder(std::string_view expression, HtmlToTextLimits limits = {});

    // The next page, the first page first (code-page text). False once the
    // chapter has failed: later pages change nothing.
    bool AddPage(std::string_view page);

    ChapterTextProblem problem() const { return m_problem; }
    // ExpressionFailed: why, in the engine's words and in Chinese.
    const ExpressionFailure &expressionFailure() const { return m_expressionFailure; }
    // TooComplex: which bound the body met (its text is not kept).
    const HtmlToTextResult &conversion() const { return m_conversion; }
    // The first page's search, for describing the expression's run on it.
    const RegexEngine &firstPage() const { return m_firstPage; }
    bool firstPageRan() const { return m_firstPageRan; }

    // The chapter's text after `rules` (left as it is when there are none
    // or it is empty); what the rules did goes into `cleaning` when given.
    // Empty when a page failed.
    std::string Text(const CleaningRules &rules = {}, CleanedText *cleaning = nullptr) const;

private:
    std::string m_expression;
    HtmlToTextLimits m_limits;
    RegexEngine m_firstPage;
    bool m_firstPageRan = false;
    int m_pages = 0;
    ChapterTextProblem m_problem = ChapterTextProblem::None;
    ExpressionFailure m_expressionFailure;
    HtmlToTextResult m_conversion;
    std::string m_text;
};
