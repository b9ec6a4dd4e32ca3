#include "text/HtmlToTextPaths.h"

#include "text/AsciiCase.h"
#include "text/HtmlTextCollector.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

// Chapter bodies are nearly always text broken by <br> and <p>, with a few
// inline tags, and contents pages lists or tables of links. For them the tree
// an HTML5 parser would build is known without building it: the pass keeps
// the parser's stack of open blocks (<p>, <div>, lists, tables) by the
// parser's rules for what closes what, and inline elements (however
// misnested, reopened or moved by the parser) add nothing to the text nor
// move a block boundary. Whatever falls outside that is left to the full
// parse: other blocks, text the parser would move out of a table, a second
// row group, and the like.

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

// The parser replaces controls and noncharacters with U+FFFD and drops NUL;
// `text` as the parser leaves it, in `text` itself or in `clean`, or false
// for what it treats otherwise (a byte-order mark, which it may skip).
bool CleanText(std::string_view &text, std::string &clean)
{
    clean.clear();
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F)
            continue;
        const auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        size_t length = 0; // of a character to replace
        if (c < 0x20)
            length = IsSpace(static_cast<char>(c)) ? 0 : 1;
        else if (c == 0x7F)
            length = 1;
        else if (c == 0xC2 && at(1) < 0xA0)
            length = 2; // C1 controls
        else if (c == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
            return false;
        else if (c == 0xEF && ((at(1) == 0xB7 && at(2) >= 0x90 && at(2) <= 0xAF) || (at(1) == 0xBF && at(2) >= 0xBE)))
            length = 3; // U+FDD0..FDEF, U+FFFE, U+FFFF
        else if (c >= 0xF0 && (at(1) & 0x0F) == 0x0F && at(2) == 0xBF && at(3) >= 0xBE)
            length = 4; // U+xFFFE, U+xFFFF
        if (length == 0)
            continue;
        clean.append(text.substr(copied, i - copied));
        if (c != 0)
            clean += "\xEF\xBF\xBD";
        i = std::min(i + length, text.size()) - 1;
        copied = i + 1;
    }
    if (copied > 0) {
        clean.append(text.substr(copied));
        text = clean;
    }
    return true;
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
                std::string_view run = m_html.substr(m_pos, end - m_pos);
                if (!CleanText(run, m_clean) || !PutText(run))
                    return false;
                m_pos = end;
                continue;
            }
            if (!(m_html[m_pos] == '&' ? Entity() : Markup()))
                return false;
        }
        FlushSeparators(false);
        return true;
    }

private:
    // m_pos at "&": the few entities chapters use, decoded; anything that
    // looks like another reference is for the full parse.
    bool Entity()
    {
        const std::string_view rest = m_html.substr(m_pos + 1);
        if (rest.empty() || !(IsLetter(rest[0]) || IsDigit(rest[0]) || rest[0] == '#')) {
            ++m_pos;
            return PutText("&");
        }
        static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
            {"nbsp;", "\xC2\xA0"}, {"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"apos;", "'"}};
        for (const auto &[name, text] : kNamed) {
            if (rest.starts_with(name)) {
                m_pos += 1 + name.size();
                return !InTableText() && PutText(text);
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
        m_pos += 1 + i + 1;
        return !InTableText() && PutText(text);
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
            ++m_pos;
            return PutText("<"); // a "<" that starts no tag is text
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

    // The blocks the pass follows, as the parser keeps them open.
    enum class Block : char { P, Div, Ul, Ol, Li, Dl, Dd, Dt, Table, Tbody, Thead, Tfoot, Tr, Td, Th };

    // Where the parser stands: its insertion mode, as far as these blocks
    // decide it.
    enum class Mode { Body, Table, Section, Row, Cell };

    static bool IsSection(Block b) { return b == Block::Tbody || b == Block::Thead || b == Block::Tfoot; }
    static bool IsCell(Block b) { return b == Block::Td || b == Block::Th; }

    static bool BlockNamed(std::string_view name, Block &block)
    {
        static constexpr std::pair<std::string_view, Block> kBlocks[] = {
            {"p", Block::P},         {"div", Block::Div},     {"ul", Block::Ul},       {"ol", Block::Ol},
            {"li", Block::Li},       {"dl", Block::Dl},       {"dd", Block::Dd},       {"dt", Block::Dt},
            {"table", Block::Table}, {"tbody", Block::Tbody}, {"thead", Block::Thead},
            {"tfoot", Block::Tfoot}, {"tr", Block::Tr},       {"td", Block::Td},       {"th", Block::Th}};
        for (const auto &[n, b] : kBlocks) {
            if (n == name) {
                block = b;
                return true;
            }
        }
        return false;
    }

    Mode CurrentMode() const
    {
        if (m_blocks.empty())
            return Mode::Body;
        const Block top = m_blocks.back();
        if (top == Block::Table)
            return Mode::Table;
        if (IsSection(top))
            return Mode::Section;
        if (top == Block::Tr)
            return Mode::Row;
        for (size_t i = m_blocks.size(); i-- > 0;) {
            if (IsCell(m_blocks[i]))
                return Mode::Cell;
        }
        return Mode::Body;
    }

    // Whether text here would be table text, which the parser moves out of
    // the table unless it is white space.
    bool InTableText() const
    {
        const Mode mode = CurrentMode();
        return mode == Mode::Table || mode == Mode::Section || mode == Mode::Row;
    }

    bool PutText(std::string_view text)
    {
        if (text.empty())
            return true; // NULs only, which the parser drops everywhere
        if (!InTableText()) {
            m_out.Text(text, false);
            return true;
        }
        if (text.find_first_not_of(" \t\n\r\f") != std::string_view::npos)
            return false;
        if (m_tabPending || m_rowPending)
            m_spacePending = true; // it follows the separator, which is still unknown
        else
            m_out.Text(text, false);
        return true;
    }

    // A cell's tab and a row's line break come only when another cell or row
    // follows; until then, white space after them waits too.
    void FlushSeparators(bool nextCell, bool nextRow = false)
    {
        if (nextCell && m_tabPending)
            m_out.Literal("\t");
        if (nextRow && m_rowPending)
            m_out.Literal("\n");
        if (m_spacePending)
            m_out.Text(" ", false);
        m_tabPending = m_rowPending = m_spacePending = false;
    }

    // The full parse flattens pages nested deeper than it allows; the pass
    // leaves them to it, long before that depth. Inline elements count
    // twice (the parser may reopen them) and stay counted when misnested.
    static constexpr size_t kMaxDepth = 192;

    size_t Depth() const { return m_blocks.size() + m_openCells + 2 * m_openInline; }

    // Formatting elements are the ones the parser reopens and, when one is
    // closed across a block opened inside it, rearranges: the block moves
    // out of it, and in nested cases text can change places. The pass keeps,
    // for each open one, how many blocks were open when it was (or when it
    // was last reopened), and leaves such an end tag to the full parse, as
    // it does an <a> inside an <a>.
    static bool IsFormatting(std::string_view name)
    {
        return IsOneOf(name, {"a", "b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong", "tt",
                              "u"});
    }

    bool OpenInline(std::string_view name)
    {
        std::vector<size_t> &open = m_inlineByName[std::string(name)];
        if (name == "a" && !open.empty())
            return false;
        open.push_back(m_blocks.size());
        ++m_openInline;
        return Depth() < kMaxDepth;
    }

    bool CloseInline(std::string_view name)
    {
        const auto open = m_inlineByName.find(name);
        if (open == m_inlineByName.end() || open->second.empty())
            return true;
        if (IsFormatting(name) && open->second.back() < m_blocks.size())
            return false;
        open->second.pop_back();
        --m_openInline;
        return true;
    }

    // Blocks closed down to `size`: formatting left open inside them is
    // reopened, where text comes, at this level.
    void LowerInline(size_t size)
    {
        for (auto &[name, open] : m_inlineByName) {
            for (size_t &depth : open)
                depth = std::min(depth, size);
        }
    }

    void Push(Block block)
    {
        if (block == Block::P)
            m_out.RequireBreaks(2);
        else if (!IsSection(block) && block != Block::Tr && !IsCell(block))
            m_out.RequireBreaks(1);
        m_blocks.push_back(block);
        if (block == Block::Table)
            m_tableHasSection.push_back(false);
        if (IsCell(block))
            ++m_openCells;
    }

    // Closes the blocks from the top down to and with the one at `index`.
    void PopThrough(size_t index)
    {
        if (index < m_blocks.size() && m_openInline > 0)
            LowerInline(index);
        while (m_blocks.size() > index) {
            const Block block = m_blocks.back();
            m_blocks.pop_back();
            if (block == Block::P) {
                m_out.RequireBreaks(2);
            } else if (IsCell(block)) {
                --m_openCells;
                m_tabPending = true;
            } else if (block == Block::Tr) {
                m_tabPending = false;
                m_rowPending = true;
            } else if (IsSection(block) || block == Block::Table) {
                FlushSeparators(false);
                if (block == Block::Table) {
                    m_tableHasSection.pop_back();
                    m_out.RequireBreaks(1);
                }
            } else {
                m_out.RequireBreaks(1);
            }
        }
    }

    // Index of the innermost open `block` before a block that ends the
    // search; npos when there is none.
    size_t Find(Block block, std::initializer_list<Block> boundaries) const
    {
        for (size_t i = m_blocks.size(); i-- > 0;) {
            if (m_blocks[i] == block)
                return i;
            if (std::find(boundaries.begin(), boundaries.end(), m_blocks[i]) != boundaries.end())
                return std::string_view::npos;
        }
        return std::string_view::npos;
    }

    void CloseParagraph()
    {
        if (!m_blocks.empty() && m_blocks.back() == Block::P)
            PopThrough(m_blocks.size() - 1);
    }

    bool Apply(const Tag &tag) { return ApplyTag(tag) && Depth() < kMaxDepth; }

    bool ApplyTag(const Tag &tag)
    {
        const std::string &name = tag.name;
        const Mode mode = CurrentMode();
        Block block = Block::P;
        const bool isBlock = BlockNamed(name, block);
        if (mode == Mode::Table || mode == Mode::Section || mode == Mode::Row)
            return isBlock && (tag.closing ? EndInTable(block, mode) : StartInTable(block, mode));
        if (tag.closing) {
            if (!isBlock)
                return IsInline(name) && CloseInline(name); // an inline end tag changes no block
            return EndInBody(block, mode);
        }
        if (name == "br") {
            m_out.Literal("\n");
            return true;
        }
        if (name == "img" || name == "wbr")
            return true;
        if (IsInline(name))
            return OpenInline(name);
        if (name == "script" || name == "style")
            return SkipRawText(name);
        if (!isBlock)
            return false;
        switch (block) {
        case Block::P:
        case Block::Div:
        case Block::Ul:
        case Block::Ol:
        case Block::Dl:
        case Block::Table:
            CloseParagraph();
            Push(block);
            return true;
        case Block::Li:
        case Block::Dd:
        case Block::Dt: {
            // An open item of its kind (<li>; <dd> or <dt>) closes, unless a
            // block other than <p> or <div> stands between.
            const bool li = block == Block::Li;
            for (size_t i = m_blocks.size(); i-- > 0;) {
                const Block open = m_blocks[i];
                if (li ? open == Block::Li : (open == Block::Dd || open == Block::Dt)) {
                    PopThrough(i);
                    break;
                }
                if (open != Block::P && open != Block::Div)
                    break;
            }
            CloseParagraph();
            Push(block);
            return true;
        }
        default: // table parts
            if (mode == Mode::Body)
                return true; // outside a table the parser ignores them
            PopThrough(InnermostCell()); // they end the cell and go to its row
            return StartInTable(block, CurrentMode());
        }
    }

    size_t InnermostCell() const
    {
        for (size_t i = m_blocks.size(); i-- > 0;) {
            if (IsCell(m_blocks[i]))
                return i;
        }
        return std::string_view::npos;
    }

    bool EndInBody(Block block, Mode mode)
    {
        switch (block) {
        case Block::P:
            if (m_blocks.empty() || m_blocks.back() != Block::P)
                m_out.RequireBreaks(2); // an empty paragraph takes its place
            CloseParagraph();
            return true;
        case Block::Div:
        case Block::Ul:
        case Block::Ol:
        case Block::Dl:
        case Block::Dd:
        case Block::Dt:
        case Block::Li: {
            const size_t index = block == Block::Li ? Find(block, {Block::Table, Block::Td, Block::Th, Block::Ul, Block::Ol})
                                                    : Find(block, {Block::Table, Block::Td, Block::Th});
            if (index != std::string_view::npos)
                PopThrough(index);
            return true;
        }
        default: // table parts
            if (mode == Mode::Body)
                return true; // ignored outside a table
            if (IsCell(block)) {
                const size_t cell = InnermostCell();
                if (m_blocks[cell] == block)
                    PopThrough(cell);
                return true;
            }
            // Ends the cell when the table has one of these open.
            if (Find(block, {Block::Table}) == std::string_view::npos && block != Block::Table)
                return true;
            PopThrough(InnermostCell());
            return EndInTable(block, CurrentMode());
        }
    }

    bool StartInTable(Block block, Mode mode)
    {
        switch (block) {
        case Block::Td:
        case Block::Th:
            if (mode == Mode::Table && !StartSection(Block::Tbody))
                return false;
            if (mode != Mode::Row)
                StartRow();
            FlushSeparators(true);
            Push(block);
            return true;
        case Block::Tr:
            if (mode == Mode::Table && !StartSection(Block::Tbody))
                return false;
            if (mode == Mode::Row)
                PopThrough(m_blocks.size() - 1);
            StartRow();
            return true;
        case Block::Tbody:
        case Block::Thead:
        case Block::Tfoot:
            return mode == Mode::Table && StartSection(block);
        default:
            return false; // moved out of the table by the parser
        }
    }

    void StartRow()
    {
        FlushSeparators(false, true);
        Push(Block::Tr);
    }

    // A table's row groups: the pass follows only tables with one.
    bool StartSection(Block section)
    {
        if (m_tableHasSection.back())
            return false;
        m_tableHasSection.back() = true;
        Push(section);
        return true;
    }

    bool EndInTable(Block block, Mode mode)
    {
        const size_t table = Find(Block::Table, {});
        switch (block) {
        case Block::Tr:
            if (mode == Mode::Row)
                PopThrough(m_blocks.size() - 1);
            return true;
        case Block::Tbody:
        case Block::Thead:
        case Block::Tfoot: {
            const size_t section = table + 1;
            if (mode != Mode::Table && m_blocks[section] == block)
                PopThrough(section);
            return true;
        }
        case Block::Table:
            PopThrough(table);
            return true;
        case Block::Td:
        case Block::Th:
            return true; // no cell open: ignored
        default:
            return false;
        }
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
    // The open blocks, innermost last. A <p> is only ever innermost, as
    // every block start closes it.
    std::vector<Block> m_blocks;
    // For each open table, whether it has its row group.
    std::vector<bool> m_tableHasSection;
    bool m_tabPending = false;
    bool m_rowPending = false;
    bool m_spacePending = false;
    std::string m_clean;
    size_t m_openCells = 0;
    size_t m_openInline = 0;
    // Open inline elements by name: the number of blocks open under each.
    std::map<std::string, std::vector<size_t>, std::less<>> m_inlineByName;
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
