/*
 * Text splits its input into runs written as they are and single characters that become pending
 * spaces, "\r\n" breaks or a plain space for U+00A0. Pending breaks and spaces wait as state until
 * content arrives, so trailing ones never reach the output.
 */
#include "HtmlTextCollector.h"

#include <algorithm>

namespace {

bool IsHtmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// U+00A0 in UTF-8 starts with this byte: a space that never collapses.
constexpr char kNoBreakLead = '\xC2';
constexpr char kNoBreakTrail = '\xA0';

} // namespace

void HtmlTextCollector::RequireBreaks(int count)
{
    // The largest request wins: a <p> asking for 2 after a <div> asking for 1 leaves 2 breaks.
    m_pendingBreaks = std::max(m_pendingBreaks, count);
    m_pendingSpace = false;
    m_lineStart = true;
}

void HtmlTextCollector::Literal(std::string_view text)
{
    m_pendingSpace = false;
    Flush();
    // After a "\n" white space at the line start is dropped; after "\t" it is not.
    const bool lineBreak = text == "\n";
    m_out += lineBreak ? std::string_view("\r\n") : text;
    m_lineStart = lineBreak;
}

void HtmlTextCollector::Text(std::string_view text, bool preformatted)
{
    size_t i = 0;
    while (i < text.size()) {
        // A run of characters that are written as they are.
        size_t end = i;
        while (end < text.size()) {
            const char c = text[end];
            if (c == kNoBreakLead || c == '\n' || c == '\r' || (!preformatted && IsHtmlSpace(c)))
                break;
            ++end;
        }
        if (end > i) {
            PutRun(text.substr(i, end - i));
            i = end;
            continue;
        }
        const char c = text[i];
        if (c == kNoBreakLead) {
            const bool noBreakSpace = i + 1 < text.size() && text[i + 1] == kNoBreakTrail;
            PutRun(noBreakSpace ? std::string_view(" ") : text.substr(i, 1));
            i += noBreakSpace ? 2 : 1;
        } else if (preformatted) {
            if (c == '\n') {
                PutRun("\r\n");
                m_lineStart = true;
            }
            ++i; // a CR alone is dropped: CR LF is one line break
        } else {
            // White space at a line start is dropped; elsewhere a run of it becomes at most one
            // space, written before the next run.
            m_pendingSpace = !m_lineStart;
            ++i;
        }
    }
}

void HtmlTextCollector::PutRun(std::string_view run)
{
    if (m_pendingSpace) {
        m_pendingSpace = false;
        // Recursion stops at one level because m_pendingSpace is cleared first.
        PutRun(" ");
    }
    Flush();
    m_out += run;
    m_lineStart = false;
}

void HtmlTextCollector::Flush()
{
    // Breaks requested before any output are discarded, so the text never begins with a line
    // break.
    if (m_pendingBreaks > 0 && !m_out.empty()) {
        for (int k = 0; k < m_pendingBreaks; ++k)
            m_out += "\r\n";
    }
    m_pendingBreaks = 0;
}
