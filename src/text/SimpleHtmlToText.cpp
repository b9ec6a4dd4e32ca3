#include "text/HtmlToTextPaths.h"

#include "text/AsciiCase.h"
#include "text/HtmlTextCollector.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

// Chapter bodies are nearly always text broken by <br> and <p>, with a few
// inline tags. For them the tree an HTML5 parser would build is known without
// building it: <p> and <div> are the only blocks, a block start closes an open
// <p>, "</p>" without an open one stands for an empty paragraph, "</div>"
// closes whatever <p> is open inside it, and inline elements (however
// misnested, reopened or moved by the parser) add nothing to the text nor move
// a block boundary. Whatever falls outside that is left to the full parse.

namespace {

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsInline(std::string_view name)
{
    return IsOneOf(name, {"a", "abbr", "b", "big", "cite", "code", "em", "font", "i", "s", "small", "span", "strike",
                          "strong", "sub", "sup", "tt", "u"});
}

// Characters the parser reports or replaces (controls, noncharacters, a
// byte-order mark): the full parse decides what becomes of them.
bool HasDoubtfulCharacter(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 ? !IsSpace(static_cast<char>(c)) : c == 0x7F)
            return true;
        if (c < 0x80)
            continue;
        const auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        if (c == 0xC2 && at(1) < 0xA0)
            return true; // C1 controls
        if (c == 0xEF && ((at(1) == 0xB7 && at(2) >= 0x90 && at(2) <= 0xAF) || (at(1) == 0xBF && at(2) >= 0xBE) ||
                          (at(1) == 0xBB && at(2) == 0xBF)))
            return true; // U+FDD0..FDEF, U+FFFE, U+FFFF, U+FEFF
        if (c >= 0xF0 && (at(2) & 0x3F) == 0x3F && (at(3) & 0x3E) == 0x3E)
            return true; // U+xFFFE, U+xFFFF
    }
    return false;
}

void AppendUtf8(uint32_t cp, std::string &out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Position of the first "</name" (any case) at or after `from` that is
// followed by a character that ends a tag name; npos when there is none.
size_t FindEndTag(std::string_view html, std::string_view name, size_t from)
{
    for (size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
        const size_t after = i + 2 + name.size();
        if (after >= html.size())
            return std::string_view::npos;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = AsciiLower(html[i + 2 + k]) == name[k];
        if (same && (IsSpace(html[after]) || html[after] == '/' || html[after] == '>'))
            return i;
    }
    return std::string_view::npos;
}

struct Tag {
    std::string name;
    bool closing = false;
    bool hides = false; // an attribute that could hide it or that needs decoding
};

class SimpleConverter {
public:
    SimpleConverter(std::string_view html, HtmlTextCollector &collector) : m_html(html), m_out(collector) {}

    bool Run()
    {
        while (m_pos < m_html.size()) {
            const size_t special = m_html.find_first_of("<&", m_pos);
            const size_t end = special == std::string_view::npos ? m_html.size() : special;
            if (end > m_pos) {
                const std::string_view run = m_html.substr(m_pos, end - m_pos);
                if (HasDoubtfulCharacter(run))
                    return false;
                m_out.Text(run, false);
                m_pos = end;
                continue;
            }
            if (!(m_html[m_pos] == '&' ? Entity() : Markup()))
                return false;
        }
        return true;
    }

private:
    // m_pos at "&": the few entities chapters use, decoded; anything that
    // looks like another reference is for the full parse.
    bool Entity()
    {
        const std::string_view rest = m_html.substr(m_pos + 1);
        if (rest.empty() || !(IsLetter(rest[0]) || IsDigit(rest[0]) || rest[0] == '#')) {
            m_out.Text("&", false);
            ++m_pos;
            return true;
        }
        static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
            {"nbsp;", "\xC2\xA0"}, {"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"apos;", "'"}};
        for (const auto &[name, text] : kNamed) {
            if (rest.starts_with(name)) {
                m_out.Text(text, false);
                m_pos += 1 + name.size();
                return true;
            }
        }
        if (rest[0] != '#')
            return false;
        const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
        size_t i = hex ? 2 : 1;
        uint32_t cp = 0;
        const size_t first = i;
        for (; i < rest.size() && i - first < 7; ++i) {
            const char c = AsciiLower(rest[i]);
            const int digit = IsDigit(c) ? c - '0' : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (digit < 0)
                break;
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        }
        if (i == first || i >= rest.size() || rest[i] != ';')
            return false;
        // Code points the parser takes as they are (it replaces or remaps
        // controls, surrogates and a few others).
        const bool plain = cp == '\t' || cp == '\n' || cp == '\f' || (cp >= 0x20 && cp < 0x7F) ||
                           (cp >= 0xA0 && cp < 0xD800) || (cp >= 0xE000 && cp < 0xFDD0) ||
                           (cp >= 0xFDF0 && cp < 0xFFFE && cp != 0xFEFF);
        if (!plain)
            return false;
        std::string text;
        AppendUtf8(cp, text);
        m_out.Text(text, false);
        m_pos += 1 + i + 1;
        return true;
    }

    // m_pos at "<".
    bool Markup()
    {
        const std::string_view rest = m_html.substr(m_pos);
        if (rest.starts_with("<!--"))
            return Comment();
        const bool closing = rest.size() > 1 && rest[1] == '/';
        const size_t nameStart = closing ? 2 : 1;
        if (rest.size() <= nameStart || !IsLetter(rest[nameStart])) {
            if (closing || (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')))
                return false; // bogus comments and the like
            m_out.Text("<", false); // a "<" that starts no tag is text
            ++m_pos;
            return true;
        }
        Tag tag;
        tag.closing = closing;
        size_t i = m_pos + nameStart;
        while (i < m_html.size() && !IsSpace(m_html[i]) && m_html[i] != '/' && m_html[i] != '>')
            tag.name += AsciiLower(m_html[i++]);
        if (!Attributes(i, tag) || tag.hides)
            return false;
        m_pos = i;
        return Apply(tag);
    }

    // Reads the attributes up to and with the closing ">", leaving `i` after
    // it; false for anything but plain attributes.
    bool Attributes(size_t &i, Tag &tag)
    {
        for (;;) {
            while (i < m_html.size() && IsSpace(m_html[i]))
                ++i;
            if (i >= m_html.size())
                return false;
            if (m_html[i] == '>') {
                ++i;
                return true;
            }
            if (m_html[i] == '/') {
                if (i + 1 < m_html.size() && m_html[i + 1] == '>') {
                    i += 2;
                    return true;
                }
                return false;
            }
            std::string name;
            while (i < m_html.size() && !IsSpace(m_html[i]) && m_html[i] != '/' && m_html[i] != '>' &&
                   m_html[i] != '=') {
                const char c = m_html[i++];
                if (c == '"' || c == '\'' || c == '<')
                    return false;
                name += AsciiLower(c);
            }
            if (name.empty())
                return false; // "=" where a name should start
            while (i < m_html.size() && IsSpace(m_html[i]))
                ++i;
            std::string_view value;
            if (i < m_html.size() && m_html[i] == '=') {
                ++i;
                while (i < m_html.size() && IsSpace(m_html[i]))
                    ++i;
                if (i >= m_html.size())
                    return false;
                const char quote = m_html[i];
                if (quote == '"' || quote == '\'') {
                    const size_t close = m_html.find(quote, i + 1);
                    if (close == std::string_view::npos)
                        return false;
                    value = m_html.substr(i + 1, close - i - 1);
                    i = close + 1;
                    if (i < m_html.size() && !IsSpace(m_html[i]) && m_html[i] != '/' && m_html[i] != '>')
                        return false;
                } else {
                    const size_t start = i;
                    while (i < m_html.size() && !IsSpace(m_html[i]) && m_html[i] != '>') {
                        if (std::string_view("\"'<=`").find(m_html[i]) != std::string_view::npos)
                            return false;
                        ++i;
                    }
                    value = m_html.substr(start, i - start);
                }
            }
            if (name == "hidden" || (name == "style" && (value.find('&') != std::string_view::npos ||
                                                         AsciiLower(value).find("display") != std::string::npos)))
                tag.hides = true;
        }
    }

    bool Comment()
    {
        const size_t contentStart = m_pos + 4;
        const std::string_view content = m_html.substr(contentStart);
        if (content.starts_with(">") || content.starts_with("->"))
            return false;
        const size_t end = content.find("-->");
        if (end == std::string_view::npos || content.substr(0, end + 2).find("--!") != std::string_view::npos)
            return false;
        m_pos = contentStart + end + 3;
        return true;
    }

    bool Apply(const Tag &tag)
    {
        const std::string &name = tag.name;
        if (tag.closing) {
            if (name == "p")
                return EndParagraph();
            if (name == "div")
                return EndDivision();
            return IsInline(name); // an inline end tag changes no block
        }
        if (name == "br") {
            m_out.Literal("\n");
            return true;
        }
        if (name == "img" || name == "wbr" || IsInline(name))
            return true;
        if (name == "p" || name == "div") {
            CloseParagraph();
            m_blocks += name == "p" ? 'p' : 'd';
            m_out.RequireBreaks(name == "p" ? 2 : 1);
            return true;
        }
        if (name == "script" || name == "style")
            return SkipRawText(name);
        return false;
    }

    void CloseParagraph()
    {
        if (!m_blocks.empty() && m_blocks.back() == 'p') {
            m_blocks.pop_back();
            m_out.RequireBreaks(2);
        }
    }

    bool EndParagraph()
    {
        if (m_blocks.empty() || m_blocks.back() != 'p')
            m_out.RequireBreaks(2); // an empty paragraph takes its place
        CloseParagraph();
        return true;
    }

    bool EndDivision()
    {
        if (m_blocks.find('d') == std::string::npos)
            return true; // no open <div>: ignored
        CloseParagraph();
        m_blocks.pop_back();
        m_out.RequireBreaks(1);
        return true;
    }

    // Script and style content is text up to its own end tag, and never shown.
    bool SkipRawText(std::string_view name)
    {
        const size_t end = FindEndTag(m_html, name, m_pos);
        if (end == std::string_view::npos)
            return false;
        if (name == "script" && m_html.substr(m_pos, end - m_pos).find("<!--") != std::string_view::npos)
            return false; // escaped script text follows rules of its own
        const size_t close = m_html.find('>', end);
        if (close == std::string_view::npos)
            return false;
        const std::string_view endTag = m_html.substr(end + 2, close - end - 2);
        if (endTag.find_first_of("\"'<") != std::string_view::npos)
            return false;
        m_pos = close + 1;
        return true;
    }

    std::string_view m_html;
    HtmlTextCollector &m_out;
    size_t m_pos = 0;
    // The open blocks, innermost last: 'd' for <div>, 'p' for <p>. A <p> is
    // only ever innermost, as every block start closes it.
    std::string m_blocks;
};

} // namespace

bool SimpleHtmlToText(std::string_view utf8, std::string &text)
{
    HtmlTextCollector collector(utf8.size() + 16);
    if (!SimpleConverter(utf8, collector).Run())
        return false;
    text = collector.TakeResult();
    return true;
}
