#pragma once

#include <string>
#include <string_view>

// Collects the rendered text of an HTML fragment the way innerText does:
// text runs with their white space collapsed, strings that are always kept
// ("\n" of a <br>, the tab between cells) and required line breaks around
// blocks. A run of required breaks becomes as many line breaks as its largest
// member; runs at the start and the end vanish, and so does white space at
// the start and end of every line. Text goes in as UTF-8; line breaks come
// out as "\r\n".
class HtmlTextCollector {
public:
    explicit HtmlTextCollector(size_t sizeHint = 0) { m_out.reserve(sizeHint); }

    void RequireBreaks(int count);
    // "\n" (a line break) or "\t".
    void Literal(std::string_view text);
    void Text(std::string_view text, bool preformatted);
    std::string TakeResult() { return std::move(m_out); }

private:
    void PutRun(std::string_view run);
    void Flush();

    std::string m_out;
    int m_pendingBreaks = 0;
    bool m_pendingSpace = false;
    bool m_lineStart = true;
};
