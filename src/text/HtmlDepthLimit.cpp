#include "HtmlDepthLimit.h"

#include "text/AsciiCase.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

// The longest attribute list a tag keeps.
constexpr size_t kMaxAttributeBytes = 64 * 1024;


struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsVoid(std::string_view name)
{
    return IsOneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "image",
                          "input", "keygen", "link", "meta", "param", "source", "track", "wbr", "html", "head",
                          "body"});
}

// Elements whose content is text up to their own end tag (outside <svg> and
// <math>).
bool HoldsRawText(std::string_view name)
{
    return IsOneOf(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea",
                          "title"});
}

bool IsFormatting(std::string_view name)
{
    return IsOneOf(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt",
                          "u"});
}

// Elements whose closing clears the reopenable formatting opened inside them.
bool IsMarker(std::string_view name)
{
    return IsOneOf(name, {"td", "th", "caption", "applet", "object", "marquee", "template"});
}

bool ClosesParagraph(std::string_view name)
{
    return IsOneOf(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                          "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu",
                          "nav", "ol", "p", "search", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6",
                          "pre", "listing", "form", "plaintext", "table", "hr", "xmp", "li", "dd", "dt"});
}

bool IsHeading(std::string_view name)
{
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Start tags that leave <svg> and <math> content for HTML.
bool BreaksOutOfForeign(std::string_view name, std::string_view attributes)
{
    if (name == "font")
        return attributes.find("color") != std::string_view::npos ||
               attributes.find("face") != std::string_view::npos || attributes.find("size") != std::string_view::npos;
    return IsHeading(name) ||
           IsOneOf(name, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em",
                          "embed", "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p",
                          "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table", "tt", "u",
                          "ul", "var"});
}

// What the walks over the stack ask of an element, worked out once when it
// is opened.
enum Flag : unsigned {
    kSpecial = 1u << 0,
    kDefaultScopeEnd = 1u << 1, // ends every scope but the table scope
    kListScopeEnd = 1u << 2,
    kButtonScopeEnd = 1u << 3,
    kTableScopeEnd = 1u << 4,
    kIntegrationPoint = 1u << 5,
    kNotLiStop = 1u << 6, // special, yet passed over when looking for an open <li>, <dd> or <dt>
    kMarker = 1u << 7,
};

struct Element {
    std::string name; // lower case
    bool foreign = false;
    unsigned flags = 0;
};

unsigned FlagsOf(std::string_view name, bool foreign)
{
    if (foreign) {
        const bool integration = IsOneOf(name, {"mi", "mo", "mn", "ms", "mtext", "foreignobject", "desc", "title"});
        if (integration || name == "annotation-xml")
            return kSpecial | kDefaultScopeEnd | kListScopeEnd | kButtonScopeEnd |
                   (integration ? unsigned{kIntegrationPoint} : 0u);
        return 0;
    }
    unsigned flags = 0;
    if (IsHeading(name) ||
        IsOneOf(name, {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
                       "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div",
                       "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame",
                       "frameset", "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen",
                       "li", "link", "listing", "main", "marquee", "menu", "meta", "nav", "noembed", "noframes",
                       "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script", "search", "section",
                       "select", "source", "style", "summary", "table", "tbody", "td", "template", "textarea",
                       "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp"}))
        flags |= kSpecial;
    if (IsOneOf(name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}))
        flags |= kDefaultScopeEnd | kListScopeEnd | kButtonScopeEnd;
    if (name == "ol" || name == "ul")
        flags |= kListScopeEnd;
    if (name == "button")
        flags |= kButtonScopeEnd;
    if (IsOneOf(name, {"html", "table", "template"}))
        flags |= kTableScopeEnd;
    if (IsOneOf(name, {"address", "div", "p"}))
        flags |= kNotLiStop;
    if (IsMarker(name))
        flags |= kMarker;
    return flags;
}

bool IsIntegrationPoint(const Element &e)
{
    return (e.flags & kIntegrationPoint) != 0;
}

bool IsSpecial(const Element &e)
{
    return (e.flags & kSpecial) != 0;
}

enum class Scope { Default, ListItem, Button, Table };

bool EndsScope(const Element &e, Scope scope)
{
    switch (scope) {
    case Scope::Default: return e.flags & kDefaultScopeEnd;
    case Scope::ListItem: return e.flags & kListScopeEnd;
    case Scope::Button: return e.flags & kButtonScopeEnd;
    case Scope::Table: return e.flags & kTableScopeEnd;
    }
    return false;
}

// Position just after the ">" that ends the tag whose name ends at `i`, with
// quoted attribute values stepped over; npos when the tag never ends.
size_t TagEnd(std::string_view html, size_t i)
{
    char quote = 0;
    char previous = 0;
    for (; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if ((c == '"' || c == '\'') && previous == '=') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
        if (!IsSpace(c))
            previous = c;
    }
    return std::string_view::npos;
}

// Position of "</name" (any case) at or after `from`; npos when absent.
size_t FindEndTag(std::string_view html, std::string_view name, size_t from)
{
    for (size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
        if (html.size() - i - 2 < name.size())
            return std::string_view::npos;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = AsciiLower(html[i + 2 + k]) == name[k];
        if (same)
            return i;
    }
    return std::string_view::npos;
}

// The parser's stack of open elements as far as depth goes, and its list of
// formatting elements it may reopen (each a level more when it does).
class OpenElements {
public:
    size_t Depth() const { return m_stack.size() + m_formatting.size(); }
    size_t Size() const { return m_stack.size(); }

    bool InForeignContent() const { return !m_stack.empty() && m_stack.back().foreign && !IsIntegrationPoint(m_stack.back()); }

    // Index of the topmost HTML element `name` in `scope`, or npos.
    size_t InScope(std::initializer_list<std::string_view> names, Scope scope, size_t below) const
    {
        // Most asks are for elements that are not open at all: no walk then.
        if (std::none_of(names.begin(), names.end(), [&](std::string_view name) {
                const auto open = m_open.find(name);
                return open != m_open.end() && open->second > 0;
            }))
            return std::string::npos;
        for (size_t i = below; i-- > 0;) {
            const Element &e = m_stack[i];
            if (!e.foreign && IsOneOf(e.name, names))
                return i;
            if (EndsScope(e, scope))
                return std::string::npos;
        }
        return std::string::npos;
    }

    // The size the stack has once the start tag `name` closed what it closes,
    // before it is pushed itself.
    size_t SizeAfterStart(std::string_view name, std::string_view attributes) const
    {
        size_t size = m_stack.size();
        if (InForeignContent() && BreaksOutOfForeign(name, attributes)) {
            while (size > 0 && m_stack[size - 1].foreign && !IsIntegrationPoint(m_stack[size - 1]))
                --size;
        }
        const auto popThrough = [&](size_t index) {
            if (index != std::string::npos)
                size = std::min(size, index);
        };
        const auto top = [&]() -> const Element * { return size > 0 ? &m_stack[size - 1] : nullptr; };
        if (name == "li" || name == "dd" || name == "dt") {
            const bool li = name == "li";
            for (size_t i = size; i-- > 0;) {
                const Element &e = m_stack[i];
                if (!e.foreign && (li ? e.name == "li" : (e.name == "dd" || e.name == "dt"))) {
                    popThrough(i);
                    break;
                }
                if (IsSpecial(e) && !(e.flags & kNotLiStop))
                    break;
            }
        }
        if (ClosesParagraph(name))
            popThrough(InScope({"p"}, Scope::Button, size));
        if (IsHeading(name) && top() && !top()->foreign && IsHeading(top()->name))
            --size;
        if ((name == "option" || name == "optgroup") && top() && !top()->foreign && top()->name == "option")
            --size;
        if (name == "button")
            popThrough(InScope({"button"}, Scope::Default, size));
        if (IsOneOf(name, {"rb", "rtc", "rp", "rt"}) && InScope({"ruby"}, Scope::Default, size) != std::string::npos) {
            const bool keepRtc = name == "rp" || name == "rt";
            while (top() && !top()->foreign &&
                   IsOneOf(top()->name, {"rb", "rp", "rt", "p", "li", "dd", "dt", "option", "optgroup"}))
                --size;
            if (!keepRtc && top() && !top()->foreign && top()->name == "rtc")
                --size;
        }
        if (IsOneOf(name, {"td", "th", "tr", "tbody", "thead", "tfoot", "caption", "colgroup"}))
            popThrough(InScope({"td", "th"}, Scope::Table, size));
        if (IsOneOf(name, {"tr", "tbody", "thead", "tfoot"}))
            popThrough(InScope({"tr"}, Scope::Table, size));
        if (IsOneOf(name, {"tbody", "thead", "tfoot"}))
            popThrough(InScope({"tbody", "thead", "tfoot"}, Scope::Table, size));
        return size;
    }

    // Elements the parser adds on its own before `name`: a table's row group
    // and row.
    std::vector<std::string_view> Implied(std::string_view name, size_t size) const
    {
        const std::string_view top = size > 0 && !m_stack[size - 1].foreign ? std::string_view(m_stack[size - 1].name) : std::string_view();
        const bool inTable = top == "table";
        const bool inSection = IsOneOf(top, {"tbody", "thead", "tfoot"});
        if ((name == "td" || name == "th") && inTable)
            return {"tbody", "tr"};
        if ((name == "td" || name == "th") && inSection)
            return {"tr"};
        if (name == "tr" && inTable)
            return {"tbody"};
        if (name == "col" && inTable)
            return {"colgroup"};
        return {};
    }

    void Truncate(size_t size)
    {
        while (m_stack.size() > size) {
            if (m_stack.back().flags & kMarker)
                ClearToMarker();
            Forget(m_stack.back());
            m_stack.pop_back();
        }
    }

    void Push(std::string_view name, bool foreign, std::string_view attributes)
    {
        m_stack.push_back({std::string(name), foreign, FlagsOf(name, foreign)});
        if (foreign)
            return;
        if (const auto open = m_open.find(name); open != m_open.end())
            ++open->second;
        else
            m_open.emplace(std::string(name), 1);
        if (IsMarker(name)) {
            m_formatting.push_back({});
        } else if (IsFormatting(name)) {
            // Of three like elements (same name and attributes) the parser
            // reopens only the last three.
            std::string key = std::string(name) + ' ' + std::string(attributes);
            size_t like = 0;
            size_t earliest = m_formatting.size();
            for (size_t i = m_formatting.size(); i-- > 0 && !m_formatting[i].empty();) {
                if (m_formatting[i] == key) {
                    ++like;
                    earliest = i;
                }
            }
            if (like >= 3)
                m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(earliest));
            m_formatting.push_back(std::move(key));
        }
    }

    // An end tag in HTML content.
    void End(std::string_view name)
    {
        if (name == "p") {
            PopThrough(InScope({"p"}, Scope::Button, Size()));
        } else if (name == "li") {
            PopThrough(InScope({"li"}, Scope::ListItem, Size()));
        } else if (IsHeading(name)) {
            PopThrough(InScope({"h1", "h2", "h3", "h4", "h5", "h6"}, Scope::Default, Size()));
        } else if (IsOneOf(name, {"td", "th", "tr", "tbody", "thead", "tfoot", "table", "caption", "colgroup"})) {
            PopThrough(InScope({name}, Scope::Table, Size()));
        } else if (IsOneOf(name, {"body", "html", "br", "form"})) {
            // The parser closes nothing here (or follows rules of its own).
        } else if (IsFormatting(name)) {
            EndFormatting(name);
        } else if (ClosesParagraph(name) || IsOneOf(name, {"applet", "marquee", "object", "button"})) {
            PopThrough(InScope({name}, Scope::Default, Size()));
        } else {
            // Any other: closed when nothing special lies above it.
            for (size_t i = Size(); i-- > 0;) {
                const Element &e = m_stack[i];
                if (!e.foreign && e.name == name) {
                    PopThrough(i);
                    return;
                }
                if (IsSpecial(e))
                    return;
            }
        }
    }

    // An end tag in foreign content.
    void EndForeign(std::string_view name)
    {
        for (size_t i = Size(); i-- > 0;) {
            const Element &e = m_stack[i];
            if (e.name == name) {
                PopThrough(i);
                return;
            }
            if (i > 0 && !m_stack[i - 1].foreign) {
                End(name);
                return;
            }
        }
    }

private:
    void PopThrough(size_t index)
    {
        if (index != std::string::npos)
            Truncate(index);
    }

    void ClearToMarker()
    {
        while (!m_formatting.empty()) {
            const bool marker = m_formatting.back().empty();
            m_formatting.pop_back();
            if (marker)
                break;
        }
    }

    // The parser's adoption of misnested formatting: the element leaves the
    // stack; elements above it that are special stay open, others close.
    void EndFormatting(std::string_view name)
    {
        for (size_t i = m_formatting.size(); i-- > 0 && !m_formatting[i].empty();) {
            if (m_formatting[i].compare(0, name.size() + 1, std::string(name) + ' ') == 0) {
                m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        const size_t index = InScope({name}, Scope::Default, Size());
        if (index == std::string::npos)
            return;
        const bool specialAbove = std::any_of(m_stack.begin() + static_cast<std::ptrdiff_t>(index) + 1, m_stack.end(),
                                              [](const Element &e) { return IsSpecial(e); });
        if (specialAbove) {
            Forget(m_stack[index]);
            m_stack.erase(m_stack.begin() + static_cast<std::ptrdiff_t>(index));
        }
        else
            Truncate(index);
    }

    void Forget(const Element &e)
    {
        if (e.foreign)
            return;
        if (const auto open = m_open.find(e.name); open != m_open.end())
            --open->second;
    }

    std::vector<Element> m_stack;
    // How many HTML elements of each name are open.
    std::unordered_map<std::string, long, NameHash, std::equal_to<>> m_open;
    // Formatting elements ("name attributes"), "" for a marker.
    std::vector<std::string> m_formatting;
};

class NestingLimiter {
public:
    NestingLimiter(std::string_view html, int maxDepth)
        : m_html(html), m_maxDepth(static_cast<size_t>(std::max(maxDepth, 1)))
    {
    }

    std::string Run()
    {
        m_out.reserve(m_html.size());
        while (m_pos < m_html.size()) {
            const size_t lt = m_html.find('<', m_pos);
            if (lt == std::string_view::npos)
                break;
            Copy(lt);
            Step();
        }
        Copy(m_html.size());
        return std::move(m_out);
    }

private:
    void Copy(size_t to)
    {
        m_out.append(m_html.substr(m_pos, to - m_pos));
        m_pos = to;
    }

    // Copies through `to` (npos: the rest).
    void CopyThrough(size_t to) { Copy(std::min(to, m_html.size())); }

    // m_pos is at a "<".
    void Step()
    {
        const std::string_view rest = m_html.substr(m_pos);
        if (rest.starts_with("<!--")) {
            const size_t end = m_html.find("-->", m_pos + 4);
            CopyThrough(end == std::string_view::npos ? end : end + 3);
        } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
            const size_t end = m_html.find('>', m_pos);
            CopyThrough(end == std::string_view::npos ? end : end + 1);
        } else if (rest.size() > 2 && rest[1] == '/' && IsLetter(rest[2])) {
            Tag(true);
        } else if (rest.starts_with("</")) {
            // "</" before anything but a letter opens a bogus comment up to
            // the next ">" ("</>" is one that holds nothing): a tag inside it,
            // as in "</<dd>", is no tag to the parser, so none to the count.
            const size_t end = m_html.find('>', m_pos + 2);
            CopyThrough(end == std::string_view::npos ? end : end + 1);
        } else if (rest.size() > 1 && IsLetter(rest[1])) {
            Tag(false);
        } else {
            CopyThrough(m_pos + 1);
        }
    }

    void Tag(bool closing)
    {
        size_t nameEnd = m_pos + (closing ? 2 : 1);
        std::string name;
        while (nameEnd < m_html.size() && !IsSpace(m_html[nameEnd]) && m_html[nameEnd] != '/' &&
               m_html[nameEnd] != '>')
            name += AsciiLower(m_html[nameEnd++]);
        const size_t end = TagEnd(m_html, nameEnd);
        if (end == std::string_view::npos) {
            // A tag the page ends inside is dropped by the parser, text and
            // all; handing it megabytes of it costs the parser minutes.
            m_pos = m_html.size();
            return;
        }
        const std::string_view attributes = m_html.substr(nameEnd, end - 1 - nameEnd);
        const bool selfClosing = attributes.ends_with('/');
        const bool kept = closing ? EndTag(name) : StartTag(name, attributes, selfClosing);
        if (!kept) {
            m_pos = end; // left out
            // A "<" just before the tag was text; with the tag gone it would
            // open whatever follows ("<" + "div>" is a <div>), so it is
            // written as the reference it stands for.
            if (!m_out.empty() && m_out.back() == '<') {
                m_out.pop_back();
                m_out += "&lt;";
            }
            return;
        }
        if (attributes.size() > kMaxAttributeBytes) {
            // Parsers compare each attribute with every earlier one of its
            // tag: a tag that runs on for megabytes (a "<" with no ">" until
            // far down the page) takes them hours. No page needs that many;
            // the tag stays, without them.
            m_out += closing ? "</" : "<";
            m_out += m_html.substr(m_pos + (closing ? 2 : 1), nameEnd - m_pos - (closing ? 2 : 1));
            m_out += selfClosing ? "/>" : ">";
            m_pos = end;
        } else
            CopyThrough(end);
        if (closing || m_rawTextIsMarkup)
            return;
        if (name == "plaintext")
            CopyThrough(std::string_view::npos);
        else if (HoldsRawText(name))
            CopyThrough(FindEndTag(m_html, name, m_pos));
    }

    // Whether a start tag is kept; keeps the stack.
    bool StartTag(const std::string &name, std::string_view attributes, bool selfClosing)
    {
        const bool foreign = m_open.InForeignContent() && !BreaksOutOfForeign(name, attributes);
        m_rawTextIsMarkup = foreign;
        if (foreign) {
            // Inside <svg> or <math> every element nests, and nothing is raw text.
            if (selfClosing)
                return true;
            return Admit(name, attributes, true, m_open.Size());
        }
        if (HoldsRawText(name) || name == "plaintext")
            return true; // its content is copied as it is, up to its end
        const size_t size = m_open.SizeAfterStart(name, attributes);
        if (IsVoid(name)) {
            m_open.Truncate(size);
            return true;
        }
        if (name == "svg" || name == "math") {
            if (selfClosing) {
                m_open.Truncate(size);
                return true;
            }
            return Admit(name, attributes, true, size);
        }
        return Admit(name, attributes, false, size);
    }

    bool Admit(const std::string &name, std::string_view attributes, bool foreign, size_t size)
    {
        const std::vector<std::string_view> implied = foreign ? std::vector<std::string_view>() : m_open.Implied(name, size);
        const size_t closed = m_open.Size() - size;
        if (m_open.Depth() - closed + implied.size() + 1 > m_maxDepth) {
            ++m_dropped[name];
            return false;
        }
        m_open.Truncate(size);
        for (const std::string_view parent : implied)
            m_open.Push(parent, false, {});
        m_open.Push(name, foreign, attributes);
        return true;
    }

    bool EndTag(const std::string &name)
    {
        if (auto dropped = m_dropped.find(name); dropped != m_dropped.end() && dropped->second > 0) {
            --dropped->second;
            return false;
        }
        const bool breaksOut = name == "br" || name == "p";
        if (m_open.InForeignContent() && !breaksOut)
            m_open.EndForeign(name);
        else
            m_open.End(name);
        return true;
    }

    std::string_view m_html;
    size_t m_maxDepth;
    size_t m_pos = 0;
    OpenElements m_open;
    bool m_rawTextIsMarkup = false;
    std::map<std::string, long, std::less<>> m_dropped; // start tags left out, by name
    std::string m_out;
};

} // namespace

std::string LimitHtmlNesting(std::string_view html, int maxDepth)
{
    return NestingLimiter(html, maxDepth).Run();
}
