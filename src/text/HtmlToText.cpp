#include "HtmlToText.h"

#include "text/CodePage.h"
#include "text/HtmlConversionMemory.h"
#include "text/HtmlDepthLimit.h"
#include "text/HtmlTextCollector.h"
#include "text/HtmlToTextPaths.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Deeper elements are flattened before parsing (see LimitHtmlNesting).
constexpr int kMaxNesting = 256;

bool IsOneOf(GumboTag tag, std::initializer_list<GumboTag> tags)
{
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// How an element renders, by tag: looked up once per element of a tree that
// may hold millions.
enum Rendering : uint8_t {
    kNeverRendered = 1, // a browser shows nothing of it, nor of what it holds
    kBlock = 2,         // laid out as a block: one line break before and after
    kKeepsWhiteSpace = 4,
};

class RenderingTable {
public:
    RenderingTable()
    {
        Set(kNeverRendered, {GUMBO_TAG_HEAD, GUMBO_TAG_TITLE, GUMBO_TAG_META, GUMBO_TAG_LINK, GUMBO_TAG_BASE,
                             GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TEMPLATE, GUMBO_TAG_NOSCRIPT,
                             GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_PARAM, GUMBO_TAG_DATALIST,
                             GUMBO_TAG_IFRAME, GUMBO_TAG_TEXTAREA, GUMBO_TAG_SELECT, GUMBO_TAG_INPUT, GUMBO_TAG_AREA,
                             GUMBO_TAG_RP, GUMBO_TAG_FRAMESET, GUMBO_TAG_FRAME});
        Set(kBlock, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_CENTER,
                     GUMBO_TAG_DD, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_DT,
                     GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_FORM,
                     GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6,
                     GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_HR, GUMBO_TAG_LEGEND, GUMBO_TAG_LI,
                     GUMBO_TAG_LISTING, GUMBO_TAG_MAIN, GUMBO_TAG_MENU, GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_P,
                     GUMBO_TAG_PLAINTEXT, GUMBO_TAG_PRE, GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY, GUMBO_TAG_TABLE,
                     GUMBO_TAG_CAPTION, GUMBO_TAG_UL, GUMBO_TAG_XMP, GUMBO_TAG_BODY, GUMBO_TAG_HTML,
                     GUMBO_TAG_MULTICOL});
        Set(kKeepsWhiteSpace, {GUMBO_TAG_PRE, GUMBO_TAG_LISTING, GUMBO_TAG_PLAINTEXT, GUMBO_TAG_XMP});
    }

    bool Has(GumboTag tag, Rendering rendering) const
    {
        return tag < GUMBO_TAG_LAST && (m_flags[tag] & rendering) != 0;
    }

private:
    void Set(Rendering rendering, std::initializer_list<GumboTag> tags)
    {
        for (const GumboTag tag : tags)
            m_flags[tag] |= rendering;
    }

    std::array<uint8_t, GUMBO_TAG_LAST> m_flags{};
};

bool Renders(GumboTag tag, Rendering rendering)
{
    static const RenderingTable table;
    return table.Has(tag, rendering);
}

bool IsNeverRendered(GumboTag tag)
{
    return Renders(tag, kNeverRendered);
}

bool IsBlock(GumboTag tag)
{
    return Renders(tag, kBlock);
}

bool KeepsWhiteSpace(GumboTag tag)
{
    return Renders(tag, kKeepsWhiteSpace);
}

// The `hidden` attribute or an inline "display: none".
bool IsHidden(const GumboElement &element)
{
    if (gumbo_get_attribute(&element.attributes, "hidden"))
        return true;
    const GumboAttribute *style = gumbo_get_attribute(&element.attributes, "style");
    if (!style)
        return false;
    std::string compact;
    for (const char *c = style->value; *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r' && *c != '\f')
            compact += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    return compact.find("display:none") != std::string::npos;
}

// The next sibling element of `node`, skipping text and comments.
const GumboNode *NextElement(const GumboNode *node)
{
    const GumboNode *parent = node->parent;
    if (!parent || (parent->type != GUMBO_NODE_ELEMENT && parent->type != GUMBO_NODE_TEMPLATE))
        return nullptr;
    const GumboVector &siblings = parent->v.element.children;
    for (unsigned int i = node->index_within_parent + 1; i < siblings.length; ++i) {
        const auto *sibling = static_cast<const GumboNode *>(siblings.data[i]);
        if (sibling->type == GUMBO_NODE_ELEMENT)
            return sibling;
    }
    return nullptr;
}

bool IsTag(const GumboNode *node, std::initializer_list<GumboTag> tags)
{
    return node && node->type == GUMBO_NODE_ELEMENT && IsOneOf(node->v.element.tag, tags);
}

// Whether a table row is followed by another row of the same table.
bool HasRowAfter(const GumboNode *row)
{
    if (IsTag(NextElement(row), {GUMBO_TAG_TR}))
        return true;
    const GumboNode *section = row->parent;
    if (!IsTag(section, {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT}))
        return false;
    for (const GumboNode *next = NextElement(section); next; next = NextElement(next)) {
        if (IsTag(next, {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT}) && next->v.element.children.length)
            return true;
    }
    return false;
}

// Walks the tree without recursion: a page may nest elements deeply.
class TreeWalker {
public:
    explicit TreeWalker(HtmlTextCollector &collector) : m_collector(collector) {}

    void Walk(const GumboNode *root)
    {
        struct Frame {
            const GumboNode *node;
            unsigned int next; // index of the next child to visit
        };
        std::vector<Frame> stack;
        if (Enter(root))
            stack.push_back({root, 0});
        while (!stack.empty()) {
            Frame &frame = stack.back();
            const GumboVector &children = frame.node->v.element.children;
            if (frame.next >= children.length) {
                const GumboNode *done = frame.node;
                stack.pop_back();
                Leave(done);
                continue;
            }
            const auto *child = static_cast<const GumboNode *>(children.data[frame.next++]);
            if (Enter(child))
                stack.push_back({child, 0});
        }
    }

private:
    // Handles a node on the way down; true when its children are to be
    // visited.
    bool Enter(const GumboNode *node)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            m_collector.Text(node->v.text.text, m_preformatted > 0);
            return false;
        case GUMBO_NODE_ELEMENT:
            break;
        default: // comments, templates, the document
            return false;
        }
        const GumboElement &element = node->v.element;
        if (IsNeverRendered(element.tag) || IsHidden(element))
            return false;
        if (element.tag == GUMBO_TAG_BR) {
            m_collector.Literal("\n");
            return false;
        }
        if (IsBlock(element.tag))
            m_collector.RequireBreaks(element.tag == GUMBO_TAG_P ? 2 : 1);
        if (KeepsWhiteSpace(element.tag))
            ++m_preformatted;
        return true;
    }

    void Leave(const GumboNode *node)
    {
        const GumboTag tag = node->v.element.tag;
        if ((tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) && IsTag(NextElement(node), {GUMBO_TAG_TD, GUMBO_TAG_TH}))
            m_collector.Literal("\t");
        else if (tag == GUMBO_TAG_TR && HasRowAfter(node))
            m_collector.Literal("\n");
        if (IsBlock(tag))
            m_collector.RequireBreaks(tag == GUMBO_TAG_P ? 2 : 1);
        if (KeepsWhiteSpace(tag))
            --m_preformatted;
    }

    HtmlTextCollector &m_collector;
    int m_preformatted = 0;
};

// Every block the parser asks for comes from here, and its whole tree goes
// at once when the arena does. The parser's own clean-up frees the tree
// recursively, one call per level, and a deep tree overflows the stack; this
// one has no depth. Small blocks are cut from large chunks and, when the
// parser lets go of them, kept for the next block of their size; large ones
// (grown text buffers) are freed at once, so memory stays close to what the
// tree holds.
//
// The arena also ends a parse that goes on too long or grows too large: the
// parser is C and keeps nothing outside the arena, so a jump from inside an
// allocation back to where the parse began leaves nothing behind once the
// arena is gone.
class GumboArena {
public:
    GumboArena(const ParseBounds &bounds, std::jmp_buf &escape) : m_bounds(bounds), m_escape(escape) {}
    GumboArena(const GumboArena &) = delete;
    GumboArena &operator=(const GumboArena &) = delete;
    ~GumboArena()
    {
        for (void *block : m_large)
            std::free(block);
        for (void *chunk : m_chunks)
            std::free(chunk);
    }

    static void *Allocate(void *self, size_t size) { return static_cast<GumboArena *>(self)->Take(size); }
    static void Deallocate(void *self, void *block) { static_cast<GumboArena *>(self)->Give(block); }

    // Why the parse was ended, once it was.
    ParseEnd End() const { return m_end; }

private:
    // Each block is preceded by a header: its size class, or the large
    // block's index past kLargeMark.
    static constexpr size_t kHeader = 16;
    static constexpr size_t kLargeFrom = 4096;
    static constexpr size_t kLargeMark = kLargeFrom / 16;
    static constexpr size_t kChunk = 1 << 20;
    // Allocations between two looks at the clock and the stop flag.
    static constexpr unsigned kCheckEvery = 64;

    void *Take(size_t size)
    {
        size = (size + 15) & ~size_t{15};
        if (++m_calls % kCheckEvery == 0)
            CheckTimeAndStop();
        if (size >= kLargeFrom) {
            Count(size + kHeader);
            char *block = static_cast<char *>(std::malloc(size + kHeader));
            if (!block)
                Abandon(ParseEnd::OutOfMemory);
            *reinterpret_cast<size_t *>(block) = kLargeMark + m_large.size();
            m_large.push_back(block);
            m_largeSizes.push_back(size + kHeader);
            return block + kHeader;
        }
        const size_t sizeClass = size / 16;
        if (void *reused = m_free[sizeClass]) {
            m_free[sizeClass] = *static_cast<void **>(reused);
            return reused;
        }
        if (static_cast<size_t>(m_limit - m_cursor) < size + kHeader) {
            Count(kChunk);
            m_cursor = static_cast<char *>(std::malloc(kChunk));
            if (!m_cursor)
                Abandon(ParseEnd::OutOfMemory);
            m_chunks.push_back(m_cursor);
            m_limit = m_cursor + kChunk;
        }
        char *block = m_cursor;
        m_cursor += size + kHeader;
        *reinterpret_cast<size_t *>(block) = sizeClass;
        return block + kHeader;
    }

    void Give(void *pointer)
    {
        if (!pointer)
            return;
        char *block = static_cast<char *>(pointer) - kHeader;
        const size_t mark = *reinterpret_cast<size_t *>(block);
        if (mark < kLargeMark) {
            *static_cast<void **>(pointer) = m_free[mark];
            m_free[mark] = pointer;
            return;
        }
        const size_t index = mark - kLargeMark;
        std::free(m_large[index]);
        m_large[index] = nullptr;
        m_bytes -= m_largeSizes[index];
    }

    void Count(size_t bytes)
    {
        if (bytes > m_bounds.memoryBytes - std::min(m_bytes, m_bounds.memoryBytes))
            Abandon(ParseEnd::OutOfMemory);
        m_bytes += bytes;
    }

    void CheckTimeAndStop()
    {
        if (m_bounds.stop && m_bounds.stop->load())
            Abandon(ParseEnd::Stopped);
        if (std::chrono::steady_clock::now() > m_bounds.deadline)
            Abandon(ParseEnd::OutOfTime);
    }

    [[noreturn]] void Abandon(ParseEnd end)
    {
        m_end = end;
        std::longjmp(m_escape, 1);
    }

    const ParseBounds &m_bounds;
    std::jmp_buf &m_escape;
    ParseEnd m_end = ParseEnd::Done;
    std::vector<void *> m_chunks;
    std::vector<void *> m_large;
    std::vector<size_t> m_largeSizes;
    std::array<void *, kLargeMark> m_free{};
    char *m_cursor = nullptr;
    char *m_limit = nullptr;
    size_t m_bytes = 0;
    unsigned m_calls = 0;
};

// Runs the parse; null when the arena ended it. Nothing with a destructor
// lives between here and the arena's jump: the frames in between are the
// parser's.
GumboOutput *ParseOrAbandon(const GumboOptions &options, const std::string &html, std::jmp_buf &escape)
{
    if (setjmp(escape) != 0)
        return nullptr;
    return gumbo_parse_with_options(&options, html.data(), html.size());
}

} // namespace

ParseEnd ParsedHtmlToText(std::string_view utf8, const ParseBounds &bounds, std::string &text)
{
    text.clear();
    const std::string limited = LimitHtmlNesting(utf8, kMaxNesting);
    if (limited.empty())
        return ParseEnd::Done;
    std::jmp_buf escape;
    GumboArena arena(bounds, escape);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &GumboArena::Allocate;
    options.deallocator = &GumboArena::Deallocate;
    options.userdata = &arena;
    options.fragment_context = GUMBO_TAG_BODY; // what a body's innerHTML would hold
    options.max_errors = 0;                    // the errors are of no use here
    GumboOutput *output = ParseOrAbandon(options, limited, escape);
    if (!output)
        return arena.End() == ParseEnd::Done ? ParseEnd::OutOfMemory : arena.End();
    HtmlTextCollector collector(limited.size() + 16);
    TreeWalker(collector).Walk(output->root);
    text = collector.TakeResult(); // the tree goes with the arena
    return ParseEnd::Done;
}

std::string ParsedHtmlToText(std::string_view utf8)
{
    std::string text;
    ParsedHtmlToText(utf8, ParseBounds{}, text);
    return text;
}

namespace {

// What a conversion may hold besides the parser's tree: the page in UTF-8
// (up to half again the code page's size), the text as it grows, and the
// text in the code page again.
size_t PlainNeed(size_t pageBytes)
{
    return 6 * pageBytes + (64 << 10);
}

// What the parser's tree of a page may take. Ordinary pages take 5 to 80
// times their size; a page that needs more is built to hurt, or no page to
// read.
size_t TreeBudget(size_t utf8Bytes)
{
    return std::clamp<size_t>(96 * utf8Bytes, size_t{16} << 20, size_t{384} << 20);
}

} // namespace

HtmlToTextResult HtmlToTextWithin(std::string_view html, const HtmlToTextLimits &limits)
{
    HtmlToTextResult result;
    HtmlConversionMemory &memory = limits.memory ? *limits.memory : HtmlConversionMemory::Shared();
    const auto stopped = [&] {
        result.outcome = HtmlToTextOutcome::Stopped;
        return result;
    };
    std::string utf8;
    std::string text;
    {
        HtmlMemoryReservation plain(memory, PlainNeed(html.size()), limits.stop);
        if (!plain.Held())
            return stopped();
        utf8 = GbkToUtf8(html);
        if (utf8.empty())
            return result;
        if (SimpleHtmlToText(utf8, text)) {
            std::string().swap(utf8); // a huge chapter need not be held three times
            result.text = Utf8ToGbk(text);
            return result;
        }
    }
    // Held afresh, as a whole, so that no conversion waits for more while
    // holding some.
    const size_t tree = TreeBudget(utf8.size());
    HtmlMemoryReservation parse(memory, PlainNeed(html.size()) + 2 * utf8.size() + tree, limits.stop);
    if (!parse.Held())
        return stopped();
    ParseBounds bounds;
    bounds.memoryBytes = tree;
    bounds.stop = limits.stop;
    if (limits.timeLimit.count() > 0)
        bounds.deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    const ParseEnd end = ParsedHtmlToText(utf8, bounds, text);
    switch (end) {
    case ParseEnd::Done:
        break;
    case ParseEnd::Stopped:
        return stopped();
    case ParseEnd::OutOfMemory:
    case ParseEnd::OutOfTime:
        result.outcome = HtmlToTextOutcome::TooComplex;
        result.overTime = end == ParseEnd::OutOfTime;
        result.memoryLimitBytes = tree;
        result.timeLimitSeconds = static_cast<int>((limits.timeLimit.count() + 999) / 1000);
        return result;
    }
    std::string().swap(utf8);
    result.text = Utf8ToGbk(text);
    return result;
}

std::string HtmlToText(std::string_view html)
{
    HtmlToTextResult result = HtmlToTextWithin(html, HtmlToTextLimits{});
    return result.outcome == HtmlToTextOutcome::Converted ? std::move(result.text) : std::string();
}
