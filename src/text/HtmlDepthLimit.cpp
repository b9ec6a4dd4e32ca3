#include "HtmlDepthLimit.h"

#include "text/AsciiCase.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <vector>

namespace {

// The longest attribute list a tag keeps.
constexpr size_t kMaxAttributeBytes = 64 * 1024;

// Tag names as numbers, so that every rule below is a table look-up: the
// parser's own tag enumeration (a perfect hash of the names it knows), and
// two more for names it does not know that the rules name.
using TagId = uint16_t;
constexpr TagId kUnknownTag = GUMBO_TAG_UNKNOWN;
constexpr TagId kDialog = GUMBO_TAG_LAST + 1;
constexpr TagId kSearch = GUMBO_TAG_LAST + 2;
constexpr size_t kTagIds = GUMBO_TAG_LAST + 3;

// `name` in lower case.
TagId TagIdOf(std::string_view name)
{
    const GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    if (tag != GUMBO_TAG_UNKNOWN)
        return static_cast<TagId>(tag);
    if (name == "dialog")
        return kDialog;
    if (name == "search")
        return kSearch;
    return kUnknownTag;
}

constexpr TagId T(GumboTag tag)
{
    return static_cast<TagId>(tag);
}

// What the rules ask of a tag name (of an HTML element unless it says so).
enum Property : uint32_t {
    kVoid = 1u << 0,
    kRawText = 1u << 1, // content is text up to its own end tag (outside <svg> and <math>)
    kFormatting = 1u << 2,
    kMarkerName = 1u << 3, // closing it clears the reopenable formatting opened inside
    kClosesParagraph = 1u << 4,
    kHeading = 1u << 5,
    kBreaksOutOfForeign = 1u << 6, // a start tag that leaves <svg> and <math> content
    kSpecialName = 1u << 7,
    kScopeName = 1u << 8,      // ends every scope but the table scope
    kTableScopeName = 1u << 9, // ends the table scope
    kNotLiStopName = 1u << 10,
    kIntegrationName = 1u << 11, // foreign: an integration point
    kTablePart = 1u << 12,       // td th tr tbody thead tfoot caption colgroup
    kRowGroup = 1u << 13,        // tbody thead tfoot
    kRuby = 1u << 14,            // rb rtc rp rt
    kListItem = 1u << 15,        // li dd dt
};

class TagTable {
public:
    TagTable()
    {
        Set(kVoid, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "image",
                    "input", "keygen", "link", "meta", "param", "source", "track", "wbr", "html", "head", "body"});
        Set(kRawText, {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea", "title"});
        Set(kFormatting,
            {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
        Set(kMarkerName, {"td", "th", "caption", "applet", "object", "marquee", "template"});
        Set(kClosesParagraph, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
                               "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main",
                               "menu", "nav", "ol", "p", "search", "section", "summary", "ul", "h1", "h2", "h3",
                               "h4", "h5", "h6", "pre", "listing", "form", "plaintext", "table", "hr", "xmp", "li",
                               "dd", "dt"});
        Set(kHeading, {"h1", "h2", "h3", "h4", "h5", "h6"});
        Set(kBreaksOutOfForeign,
            {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed", "head",
             "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small",
             "span", "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var", "h1", "h2", "h3", "h4",
             "h5", "h6"});
        Set(kSpecialName,
            {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body",
             "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt",
             "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "head", "header",
             "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li", "link", "listing", "main", "marquee",
             "menu", "meta", "nav", "noembed", "noframes", "noscript", "object", "ol", "p", "param", "plaintext",
             "pre", "script", "search", "section", "select", "source", "style", "summary", "table", "tbody", "td",
             "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp", "h1", "h2",
             "h3", "h4", "h5", "h6"});
        Set(kScopeName, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
        Set(kTableScopeName, {"html", "table", "template"});
        Set(kNotLiStopName, {"address", "div", "p"});
        Set(kIntegrationName, {"mi", "mo", "mn", "ms", "mtext", "foreignobject", "desc", "title"});
        Set(kTablePart, {"td", "th", "tr", "tbody", "thead", "tfoot", "caption", "colgroup"});
        Set(kRowGroup, {"tbody", "thead", "tfoot"});
        Set(kRuby, {"rb", "rtc", "rp", "rt"});
        Set(kListItem, {"li", "dd", "dt"});
    }

    bool Has(TagId id, uint32_t property) const { return (m_properties[id] & property) != 0; }

private:
    void Set(uint32_t property, std::initializer_list<std::string_view> names)
    {
        for (const std::string_view name : names)
            m_properties[TagIdOf(name)] |= property;
    }

    std::array<uint32_t, kTagIds> m_properties{};
};

const TagTable &Tags()
{
    static const TagTable table;
    return table;
}

bool Is(TagId id, uint32_t property)
{
    return Tags().Has(id, property);
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A start tag's name, known or not.
struct TagName {
    TagId id = kUnknownTag;
    std::string_view text; // lower case
};

// Start tags that leave <svg> and <math> content for HTML.
bool BreaksOutOfForeign(const TagName &name, std::string_view attributes)
{
    if (name.id == T(GUMBO_TAG_FONT))
        return attributes.find("color") != std::string_view::npos ||
               attributes.find("face") != std::string_view::npos || attributes.find("size") != std::string_view::npos;
    return Is(name.id, kBreaksOutOfForeign);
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
    TagId id = kUnknownTag;
    std::string name; // lower case; only kept for names the table does not know
    bool foreign = false;
    unsigned flags = 0;

    bool Html(TagId tag) const { return !foreign && id == tag; }
    bool Named(const TagName &tag) const { return id == tag.id && (id != kUnknownTag || name == tag.text); }
};

unsigned FlagsOf(const TagName &name, bool foreign)
{
    const TagId id = name.id;
    if (foreign) {
        const bool integration = Is(id, kIntegrationName);
        if (integration || id == T(GUMBO_TAG_ANNOTATION_XML))
            return kSpecial | kDefaultScopeEnd | kListScopeEnd | kButtonScopeEnd |
                   (integration ? unsigned{kIntegrationPoint} : 0u);
        return 0;
    }
    unsigned flags = 0;
    if (Is(id, kSpecialName))
        flags |= kSpecial;
    if (Is(id, kScopeName))
        flags |= kDefaultScopeEnd | kListScopeEnd | kButtonScopeEnd;
    if (id == T(GUMBO_TAG_OL) || id == T(GUMBO_TAG_UL))
        flags |= kListScopeEnd;
    if (id == T(GUMBO_TAG_BUTTON))
        flags |= kButtonScopeEnd;
    if (Is(id, kTableScopeName))
        flags |= kTableScopeEnd;
    if (Is(id, kNotLiStopName))
        flags |= kNotLiStop;
    if (Is(id, kMarkerName))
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

// Position of the end tag "</name" (any case) at or after `from`; npos when
// absent.
size_t FindEndTag(std::string_view html, std::string_view name, size_t from)
{
    for (size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
        const size_t after = i + 2 + name.size();
        if (after >= html.size())
            return std::string_view::npos; // at the end it is text
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = AsciiLower(html[i + 2 + k]) == name[k];
        // Only a name that ends there ends the text ("</style<" does not).
        if (same && (IsSpace(html[after]) || html[after] == '/' || html[after] == '>'))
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

    // Index of the topmost HTML element of a kind in `ids` in `scope`, or
    // npos. The ids are of names the table knows.
    size_t InScope(std::initializer_list<TagId> ids, Scope scope, size_t below) const
    {
        // Most asks are for elements that are not open at all: no walk then.
        if (std::none_of(ids.begin(), ids.end(), [&](TagId id) { return m_openCount[id] > 0; }))
            return std::string::npos;
        for (size_t i = below; i-- > 0;) {
            const Element &e = m_stack[i];
            if (!e.foreign && std::find(ids.begin(), ids.end(), e.id) != ids.end())
                return i;
            if (EndsScope(e, scope))
                return std::string::npos;
        }
        return std::string::npos;
    }

    size_t InScope(TagId id, Scope scope, size_t below) const { return InScope({id}, scope, below); }

    // The size the stack has once the start tag `name` closed what it closes,
    // before it is pushed itself.
    size_t SizeAfterStart(const TagName &name, std::string_view attributes) const
    {
        const TagId id = name.id;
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
        const auto topIs = [&](uint32_t property) { return top() && !top()->foreign && Is(top()->id, property); };
        const auto topIsTag = [&](GumboTag tag) { return top() && top()->Html(T(tag)); };
        if (Is(id, kListItem)) {
            const bool li = id == T(GUMBO_TAG_LI);
            for (size_t i = size; i-- > 0;) {
                const Element &e = m_stack[i];
                if (!e.foreign &&
                    (li ? e.id == T(GUMBO_TAG_LI) : (e.id == T(GUMBO_TAG_DD) || e.id == T(GUMBO_TAG_DT)))) {
                    popThrough(i);
                    break;
                }
                if (IsSpecial(e) && !(e.flags & kNotLiStop))
                    break;
            }
        }
        if (Is(id, kClosesParagraph))
            popThrough(InScope(T(GUMBO_TAG_P), Scope::Button, size));
        if (Is(id, kHeading) && topIs(kHeading))
            --size;
        if ((id == T(GUMBO_TAG_OPTION) || id == T(GUMBO_TAG_OPTGROUP)) && topIsTag(GUMBO_TAG_OPTION))
            --size;
        if (id == T(GUMBO_TAG_BUTTON))
            popThrough(InScope(T(GUMBO_TAG_BUTTON), Scope::Default, size));
        if (Is(id, kRuby) && InScope(T(GUMBO_TAG_RUBY), Scope::Default, size) != std::string::npos) {
            const bool keepRtc = id == T(GUMBO_TAG_RP) || id == T(GUMBO_TAG_RT);
            while (top() && !top()->foreign &&
                   (Is(top()->id, kRuby | kListItem) || top()->id == T(GUMBO_TAG_P) ||
                    top()->id == T(GUMBO_TAG_OPTION) || top()->id == T(GUMBO_TAG_OPTGROUP)) &&
                   top()->id != T(GUMBO_TAG_RTC))
                --size;
            if (!keepRtc && topIsTag(GUMBO_TAG_RTC))
                --size;
        }
        if (Is(id, kTablePart))
            popThrough(InScope({T(GUMBO_TAG_TD), T(GUMBO_TAG_TH)}, Scope::Table, size));
        if (id == T(GUMBO_TAG_TR) || Is(id, kRowGroup))
            popThrough(InScope(T(GUMBO_TAG_TR), Scope::Table, size));
        if (Is(id, kRowGroup))
            popThrough(InScope({T(GUMBO_TAG_TBODY), T(GUMBO_TAG_THEAD), T(GUMBO_TAG_TFOOT)}, Scope::Table, size));
        return size;
    }

    // Elements the parser adds on its own before `id`: a table's row group
    // and row.
    std::vector<TagId> Implied(TagId id, size_t size) const
    {
        const Element *top = size > 0 && !m_stack[size - 1].foreign ? &m_stack[size - 1] : nullptr;
        const bool inTable = top && top->id == T(GUMBO_TAG_TABLE);
        const bool inSection = top && Is(top->id, kRowGroup);
        const bool cell = id == T(GUMBO_TAG_TD) || id == T(GUMBO_TAG_TH);
        if (cell && inTable)
            return {T(GUMBO_TAG_TBODY), T(GUMBO_TAG_TR)};
        if (cell && inSection)
            return {T(GUMBO_TAG_TR)};
        if (id == T(GUMBO_TAG_TR) && inTable)
            return {T(GUMBO_TAG_TBODY)};
        if (id == T(GUMBO_TAG_COL) && inTable)
            return {T(GUMBO_TAG_COLGROUP)};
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

    void Push(const TagName &name, bool foreign, std::string_view attributes)
    {
        Element element;
        element.id = name.id;
        if (name.id == kUnknownTag)
            element.name = name.text;
        element.foreign = foreign;
        element.flags = FlagsOf(name, foreign);
        m_stack.push_back(std::move(element));
        if (foreign)
            return;
        ++m_openCount[name.id];
        if (Is(name.id, kMarkerName)) {
            m_formatting.push_back({kMarkerEntry, {}});
        } else if (Is(name.id, kFormatting)) {
            // Of three like elements (same name and attributes) the parser
            // reopens only the last three.
            size_t like = 0;
            size_t earliest = m_formatting.size();
            for (size_t i = m_formatting.size(); i-- > 0 && m_formatting[i].id != kMarkerEntry;) {
                if (m_formatting[i].id == name.id && m_formatting[i].attributes == attributes) {
                    ++like;
                    earliest = i;
                }
            }
            if (like >= 3)
                m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(earliest));
            m_formatting.push_back({name.id, std::string(attributes)});
        }
    }

    // An end tag in HTML content.
    void End(const TagName &name)
    {
        const TagId id = name.id;
        if (id == T(GUMBO_TAG_P)) {
            PopThrough(InScope(id, Scope::Button, Size()));
        } else if (id == T(GUMBO_TAG_LI)) {
            PopThrough(InScope(id, Scope::ListItem, Size()));
        } else if (Is(id, kHeading)) {
            PopThrough(InScope({T(GUMBO_TAG_H1), T(GUMBO_TAG_H2), T(GUMBO_TAG_H3), T(GUMBO_TAG_H4), T(GUMBO_TAG_H5),
                                T(GUMBO_TAG_H6)},
                               Scope::Default, Size()));
        } else if (Is(id, kTablePart) || id == T(GUMBO_TAG_TABLE)) {
            PopThrough(InScope(id, Scope::Table, Size()));
        } else if (id == T(GUMBO_TAG_BODY) || id == T(GUMBO_TAG_HTML) || id == T(GUMBO_TAG_BR) ||
                   id == T(GUMBO_TAG_FORM)) {
            // The parser closes nothing here (or follows rules of its own).
        } else if (Is(id, kFormatting)) {
            EndFormatting(id);
        } else if (Is(id, kClosesParagraph) || id == T(GUMBO_TAG_APPLET) || id == T(GUMBO_TAG_MARQUEE) ||
                   id == T(GUMBO_TAG_OBJECT) || id == T(GUMBO_TAG_BUTTON)) {
            PopThrough(InScope(id, Scope::Default, Size()));
        } else {
            // Any other: closed when nothing special lies above it.
            for (size_t i = Size(); i-- > 0;) {
                const Element &e = m_stack[i];
                if (!e.foreign && e.Named(name)) {
                    PopThrough(i);
                    return;
                }
                if (IsSpecial(e))
                    return;
            }
        }
    }

    // An end tag in foreign content.
    void EndForeign(const TagName &name)
    {
        for (size_t i = Size(); i-- > 0;) {
            const Element &e = m_stack[i];
            if (e.Named(name)) {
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
    // A formatting element the parser may reopen, or a marker.
    struct Formatting {
        TagId id;
        std::string attributes;
    };
    static constexpr TagId kMarkerEntry = UINT16_MAX;

    void PopThrough(size_t index)
    {
        if (index != std::string::npos)
            Truncate(index);
    }

    void ClearToMarker()
    {
        while (!m_formatting.empty()) {
            const bool marker = m_formatting.back().id == kMarkerEntry;
            m_formatting.pop_back();
            if (marker)
                break;
        }
    }

    // The parser's adoption of misnested formatting: the element leaves the
    // stack; elements above it that are special stay open, others close.
    void EndFormatting(TagId id)
    {
        for (size_t i = m_formatting.size(); i-- > 0 && m_formatting[i].id != kMarkerEntry;) {
            if (m_formatting[i].id == id) {
                m_formatting.erase(m_formatting.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        const size_t index = InScope(id, Scope::Default, Size());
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
        if (!e.foreign)
            --m_openCount[e.id];
    }

    std::vector<Element> m_stack;
    // How many HTML elements of each known name are open.
    std::array<long, kTagIds> m_openCount{};
    std::vector<Formatting> m_formatting;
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
        m_name.clear();
        while (nameEnd < m_html.size() && !IsSpace(m_html[nameEnd]) && m_html[nameEnd] != '/' &&
               m_html[nameEnd] != '>')
            m_name += AsciiLower(m_html[nameEnd++]);
        const TagName name{TagIdOf(m_name), m_name};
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
        if (name.id == T(GUMBO_TAG_PLAINTEXT))
            CopyThrough(std::string_view::npos);
        else if (Is(name.id, kRawText))
            CopyThrough(FindEndTag(m_html, name.text, m_pos));
    }

    // Whether a start tag is kept; keeps the stack.
    bool StartTag(const TagName &name, std::string_view attributes, bool selfClosing)
    {
        const bool foreign = m_open.InForeignContent() && !BreaksOutOfForeign(name, attributes);
        m_rawTextIsMarkup = foreign;
        if (foreign) {
            // Inside <svg> or <math> every element nests, and nothing is raw text.
            if (selfClosing)
                return true;
            return Admit(name, attributes, true, m_open.Size());
        }
        if (Is(name.id, kRawText) || name.id == T(GUMBO_TAG_PLAINTEXT))
            return true; // its content is copied as it is, up to its end
        const size_t size = m_open.SizeAfterStart(name, attributes);
        if (Is(name.id, kVoid)) {
            m_open.Truncate(size);
            return true;
        }
        if (name.id == T(GUMBO_TAG_SVG) || name.id == T(GUMBO_TAG_MATH)) {
            if (selfClosing) {
                m_open.Truncate(size);
                return true;
            }
            return Admit(name, attributes, true, size);
        }
        return Admit(name, attributes, false, size);
    }

    bool Admit(const TagName &name, std::string_view attributes, bool foreign, size_t size)
    {
        const std::vector<TagId> implied = foreign ? std::vector<TagId>() : m_open.Implied(name.id, size);
        const size_t closed = m_open.Size() - size;
        if (m_open.Depth() - closed + implied.size() + 1 > m_maxDepth) {
            Dropped(name) += 1;
            return false;
        }
        m_open.Truncate(size);
        for (const TagId parent : implied)
            m_open.Push(TagName{parent, {}}, false, {});
        m_open.Push(name, foreign, attributes);
        return true;
    }

    // How many start tags of this name were left out and still wait for
    // their end tags.
    long &Dropped(const TagName &name)
    {
        if (name.id != kUnknownTag)
            return m_droppedKnown[name.id];
        return m_droppedUnknown[std::string(name.text)];
    }

    bool EndTag(const TagName &name)
    {
        if (long &dropped = Dropped(name); dropped > 0) {
            --dropped;
            return false;
        }
        const bool breaksOut = name.id == T(GUMBO_TAG_BR) || name.id == T(GUMBO_TAG_P);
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
    std::array<long, kTagIds> m_droppedKnown{};
    std::unordered_map<std::string, long> m_droppedUnknown;
    std::string m_name; // of the tag being read
    std::string m_out;
};

} // namespace

std::string LimitHtmlNesting(std::string_view html, int maxDepth)
{
    return NestingLimiter(html, maxDepth).Run();
}
