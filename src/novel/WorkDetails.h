#pragma once

#include "text/RegexSubject.h"

#include <string>
#include <string_view>
#include <vector>

class RegexEngine;

// The steps of loading a work, free of any window. Texts are in the code page.

// The work data label: group 1 of the last match of the work-data
// expression, as plain text; empty when nothing matches.
std::string PickWorkData(std::string_view workPage, std::string_view workDataExpression);
std::string PickWorkData(const RegexSubject &workPage, std::string_view workDataExpression);

// The table-of-contents address: group 1 of the last match, resolved
// against the address the work page's links resolve against (its base);
// empty when nothing matches or the link is not followed.
std::string PickTableOfContentsAddress(std::string_view workPage, std::string_view tableOfContentsExpression,
                                       std::string_view workPageAddress);
std::string PickTableOfContentsAddress(const RegexSubject &workPage, std::string_view tableOfContentsExpression,
                                       std::string_view workPageAddress);

struct ChapterRow {
    // group 2 as plain text: tags removed, entities decoded, blanks at the
    // ends trimmed (the cleaning result names get)
    std::string title;
    // group 1 resolved against the table of contents' link base; empty when
    // the link is not followed
    std::string address;
    // Why the row cannot be read or downloaded (a javascript: or empty
    // link): for the window (UTF-8) and the command line. Empty when it can.
    std::string unfollowableReason;
    std::string unfollowableReasonEn;

    bool downloadable() const { return unfollowableReason.empty(); }
};

// A title or name as a reader sees it: tags removed, entities decoded,
// blanks at the ends trimmed.
std::string CleanTitle(std::string_view html);

// One row per match of the chapter-links expression, in page order.
std::vector<ChapterRow> MakeChapterRows(std::string_view tableOfContents, std::string_view chapterLinkExpression,
                                        std::string_view tableOfContentsAddress);
// The rows of an engine that has run the chapter-links expression.
std::vector<ChapterRow> ChapterRowsFrom(const RegexEngine &engine, std::string_view tableOfContentsAddress);

// The plain text of a chapter of one page, as ChapterTextBuilder takes it:
// group 1 of the last match of the chapter-content expression, converted
// from HTML; empty when nothing matches or the expression cannot run.
std::string PickChapterText(std::string_view chapterPage, std::string_view chapterContentExpression);

// The reader's window title "《work》  chapter", and its text: the title line,
// "\r\n", the chapter text.
std::string ReaderTitle(std::string_view workName, std::string_view chapterTitle);
std::string ReaderText(std::string_view workName, std::string_view chapterTitle, std::string_view chapterText);
