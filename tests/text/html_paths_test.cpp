// The single pass of HtmlToText against the full parse it stands in for:
// generated pages of every shape chapters and contents pages come in, and of
// shapes close to them that the single pass has to hand over. Whenever the
// single pass takes a page, its text is the full parse's, byte for byte.

#include "text/HtmlToTextPaths.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

using Random = std::mt19937;

// Uniform draw from 0 to n - 1; callers pass sizes of non-empty lists, since n - 1 wraps for zero.
size_t Below(Random &random, size_t n)
{
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
}

// True for draws 0 to percent - 1 out of 100: Chance(random, 20) holds for draws 0 to 19; percent
// 0 never holds and 100 always does.
bool Chance(Random &random, int percent)
{
    return static_cast<int>(Below(random, 100)) < percent;
}

// The reference lives only as long as choices; at the call sites that pass braced lists, the
// temporary vector lasts to the end of the statement, by which time the string is already
// appended.
const std::string &PickOf(Random &random, const std::vector<std::string> &choices)
{
    return choices[Below(random, choices.size())];
}

// The empty string appears twice, so two picks in seven add nothing and the next piece runs
// straight on.
const std::vector<std::string> kSpaces = {"", "", " ", "\n", "\r\n", "\t", "  \n  "};

// Text as chapters have it, with the odd character the parser rewrites.
std::string Words(Random &random)
{
    // Plain text is mixed with complete and unterminated entities, NUL runs, control bytes and raw
    // byte sequences, which both paths must turn into the same text.
    static const std::vector<std::string> words = {
        "a",     "word",   "中文",       "第一章",   "。",   "，",  "\xE3\x80\x80" /* full-width space */,
        "「",    "」",     "x y",        "&nbsp;",   "&amp;", "&lt;", "&#20013;",
        "&#x41;", "\xC2\xA0", "\x01",      "\x7F",     "\xC2\x85", "\xEF\xBF\xBE", "\xEF\xBB\xBF",
        "&copy;", "&amp",  "&#0;", std::string(1, '\0'), std::string(3, '\0') + "x",       "&#x80;",   "&#xD800;", "& ", "a<b",
        "<3",    "1 < 2",  "\xF0\x9F\x98\x80"};
    std::string out;
    // One to three words, each followed by a pick from kSpaces, so adjacent words may touch.
    for (size_t n = 1 + Below(random, 3); n > 0; --n)
        out += PickOf(random, words) + PickOf(random, kSpaces);
    return out;
}

// Inline markup around text.
std::string Inline(Random &random)
{
    // Some pairs are unbalanced (an open with no close, or a close with no open), and some hide
    // their content, so inline markup is not always well formed or visible.
    static const std::vector<std::pair<std::string, std::string>> wraps = {
        {"<b>", "</b>"},   {"<i>", "</i>"},   {"<span class=\"x\">", "</span>"},
        {"<a href=\"/1.html?a=1&b=2\">", "</a>"}, {"<font color=red>", "</font>"}, {"<strong>", "</strong>"},
        {"<b>", ""},       {"", "</i>"},      {"<span hidden>", "</span>"},
        {"<em style=\"display: none\">", "</em>"}, {"<u>", "</u>"}};
    std::string out = Words(random);
    if (Chance(random, 50)) {
        const auto &[open, close] = wraps[Below(random, wraps.size())];
        out = open + out + close;
    }
    // A fifth of the results end with a break, an image, a stray end break or a word break.
    if (Chance(random, 20))
        out += PickOf(random, {"<br>", "<br/>", "<BR />", "<br\n>", "</br>", "<img src=x>", "<wbr>"});
    return out;
}

// Lists of items, or of terms and definitions as contents pages have them.
std::string ListShape(Random &random, int depth = 0)
{
    static const std::vector<std::string> lists = {"ul", "ol", "dl"};
    const std::string &list = PickOf(random, lists);
    // About one list in five has no list element around its items, leaving bare li, dd or dt tags.
    const bool wrapped = Chance(random, 80);
    std::string out = wrapped ? "<" + list + ">" : "";
    for (size_t n = Below(random, 6); n > 0; --n) {
        // ul and ol take li; dl takes dd seventy percent of the time and dt otherwise.
        const std::string item = list != "dl" ? "li" : Chance(random, 70) ? "dd" : "dt";
        out += PickOf(random, kSpaces) + (Chance(random, 90) ? "<" + item + ">" : "<" + item + " class=\"item\">");
        out += Inline(random);
        // Recursion stops at depth 2, so lists nest at most three deep.
        if (depth < 2 && Chance(random, 15))
            out += ListShape(random, depth + 1);
        if (Chance(random, 10))
            out += "<p>" + Inline(random);
        // Half the items are closed, and a tenth of those closes name a possibly different item
        // tag.
        if (Chance(random, 50))
            out += "</" + (Chance(random, 90) ? item : PickOf(random, {"li", "dd", "dt"})) + ">";
    }
    out += PickOf(random, kSpaces);
    if (wrapped && Chance(random, 85))
        out += "</" + list + ">";
    // A rare stray end tag after the list.
    if (Chance(random, 5))
        out += PickOf(random, {"</li>", "</ul>", "</ol>", "</dl>", "</dd>"});
    return out;
}

// Builds a table with an optional row group, rows whose tr may be missing, and cells of varied
// content whose end tags are sometimes absent or mismatched.
std::string TableShape(Random &random, int depth = 0)
{
    std::string out = "<table>" + PickOf(random, kSpaces);
    const bool section = Chance(random, 40);
    if (section)
        out += PickOf(random, {"<tbody>", "<thead>", "<tfoot>"});
    // Zero to four rows of zero to three cells each, so empty tables and rows occur.
    for (size_t rows = Below(random, 5); rows > 0; --rows) {
        if (Chance(random, 90))
            out += "<tr>" + PickOf(random, kSpaces);
        for (size_t cells = Below(random, 4); cells > 0; --cells) {
            out += Chance(random, 80) ? "<td>" : "<th>";
            // Only the top table nests another (depth < 1). The else-if chain means each later
            // branch is drawn only when the earlier ones fail, so its rate is conditional.
            if (depth < 1 && Chance(random, 10))
                out += TableShape(random, depth + 1);
            else if (Chance(random, 15))
                out += ListShape(random, 1);
            else if (Chance(random, 15))
                out += "<div>" + Inline(random) + "</div>" + Inline(random);
            else if (Chance(random, 10))
                out += "<p>" + Inline(random) + (Chance(random, 50) ? "</p>" : "");
            else
                out += Inline(random);
            if (Chance(random, 70))
                out += Chance(random, 90) ? "</td>" : "</th>";
            out += PickOf(random, kSpaces);
            // Occasionally puts text, markup, a comment, a script or NULs between cells, outside
            // any cell.
            if (Chance(random, 3))
                out += PickOf(random, {"x", "<b>", "<!-- c -->", "<script>s()</script>", "&nbsp;", "</tr>",
                                       std::string(2, '\0'), std::string(1, '\0') + " "});
        }
        if (Chance(random, 70))
            out += "</tr>" + PickOf(random, kSpaces);
    }
    // Rarely adds content that is out of place at the end of a table.
    if (Chance(random, 5))
        out += PickOf(random, {"<tbody>", "<caption>c</caption>", "<tr><td>late", "<col>", "</p>"});
    // Closes with </tbody> even when the section opened was thead or tfoot.
    if (section && Chance(random, 50))
        out += "</tbody>";
    if (Chance(random, 90))
        out += "</table>";
    return out;
}

// Opens and closes are drawn independently, so end tags often fail to match their start tags.
std::string NestedShape(Random &random, int depth = 0)
{
    static const std::vector<std::string> opens = {"<div>", "<p>", "<div class=\"a\">", "<P>", "<ul>", "<div>",
                                                   "<p>", "<blockquote>", "<h1>"};
    static const std::vector<std::string> closes = {"</div>", "</p>", "</DIV>", "</ul>", "</li>", "",
                                                    "</div>", "</blockquote>", "</h1>"};
    std::string out;
    for (size_t n = 1 + Below(random, 3); n > 0; --n) {
        out += PickOf(random, opens) + Inline(random);
        // Recursion is capped at depth 3.
        if (depth < 3 && Chance(random, 50))
            out += NestedShape(random, depth + 1);
        out += PickOf(random, closes) + PickOf(random, kSpaces);
    }
    return out;
}

// Draws one to six entity references, well formed and malformed (no semicolon, empty, zero-padded,
// out of range, wrong case), each followed by words half the time.
std::string EntityShape(Random &random)
{
    static const std::vector<std::string> entities = {
        "&nbsp;", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#20013;", "&#x6587;", "&#X41;", "&#32;", "&#10;",
        "&#160;", "&#9;", "&#13;", "&#127;", "&#x110000;", "&#65534;", "&#xFEFF;", "&copy", "&notin;", "&not",
        "&#", "&#x;", "&;", "&nbsp", "&AMP;", "&#00000065;", "&#x0000041;"};
    std::string out;
    for (size_t n = 1 + Below(random, 6); n > 0; --n)
        out += PickOf(random, entities) + (Chance(random, 50) ? Words(random) : "");
    return out;
}

// Puts one comment-like construct between words: complete, empty, unterminated or abruptly closed
// comments, a doctype, a processing instruction, CDATA and a bogus declaration.
std::string CommentShape(Random &random)
{
    static const std::vector<std::string> comments = {
        "<!-- c -->", "<!---->", "<!-- <p>x</p> -->", "<!-->", "<!--->", "<!-- a -- b -->", "<!-- a --!>",
        "<!--x", "<!DOCTYPE html>", "<?xml x?>", "<![CDATA[x]]>", "<!x>"};
    return Words(random) + PickOf(random, comments) + Words(random);
}

// One to six pieces of malformed markup, each followed by inline text sixty percent of the time.
std::string BrokenShape(Random &random)
{
    static const std::vector<std::string> broken = {
        "<b class=\"a\"", "</ >", "<", "</p >", "</span>", "</div>", "</p>", "< b", "<b<i>", "<p/>", "<div/>",
        "<span a=1 a=2>", "<span a='x'b>", "<span =x>", "<p a=\"<\">", "</br>", "</>", "<a href=x", "<br a=>",
        "<img src=\"a>b\">", "</P\n>", "<p\tclass=a>", "<1>", "</1>", "<di\x01v>",
        // Formatting closed across a block, and links inside links: the
        // parser rearranges them.
        "<b><p>x</b>y", "<i><ul><li>x</i>y", "<a href=1>x<div><a href=2>y", "<font><td>x</font>"};
    std::string out;
    for (size_t n = 1 + Below(random, 4); n > 0; --n)
        out += PickOf(random, broken) + (Chance(random, 60) ? Inline(random) : "");
    return out;
}

// Raw-text elements whose content looks like markup, or whose end tag is a near miss or missing,
// between two runs of inline text.
std::string RawTextShape(Random &random)
{
    static const std::vector<std::string> raw = {
        "<script>var a='<p>';</script>", "<style>p{}</style>", "<SCRIPT type=\"text/javascript\">x</SCRIPT>",
        "<script>a</script >", "<script><!-- x --></script>", "<style>x", "<script>x</scripty></script>",
        "<script>a</script a=\">\">", "<style></style< =\"</style>", "<textarea>x</textarea>", "<title>t</title>", "<noscript>n</noscript>"};
    return Inline(random) + PickOf(random, raw) + Inline(random);
}

// One to six paragraphs, indented with no-break or full-width spaces or not at all, separated the
// ways chapter bodies separate them.
std::string ChapterShape(Random &random)
{
    std::string out;
    for (size_t n = 1 + Below(random, 6); n > 0; --n) {
        out += PickOf(random, {"&nbsp;&nbsp;&nbsp;&nbsp;", "\xE3\x80\x80\xE3\x80\x80", ""}) + Inline(random);
        out += PickOf(random, {"<br />\r\n<br />\r\n", "<br>", "</p><p>", "<p>", "\n"});
    }
    return out;
}

// Preformatted text opening with an optional newline, which the parser may drop, followed by
// words, a newline with indentation, and inline markup.
std::string PreShape(Random &random)
{
    return "<pre>" + PickOf(random, {"", "\n", "\r\n"}) + Words(random) + "\n  " + Inline(random) + "</pre>";
}

// Deeper than the nesting limit, so the limiter's flattening is part of what
// the full parse gives.
std::string DeepShape(Random &random)
{
    // One unit repeated 250 to 309 times: Below(random, 60) adds 0 to 59 to 250.
    static const std::vector<std::string> units = {"<div>", "<div>x", "<li><dd>", "<p><b id=x>", "<rt>",
                                                   "<table><tr><td>", "<ul><li>", "<span>"};
    const std::string &unit = PickOf(random, units);
    std::string out;
    for (size_t n = 250 + Below(random, 60); n > 0; --n)
        out += unit;
    return out + Inline(random);
}

// A named page generator; the name keys the tally of pages the single pass takes.
struct Shape {
    const char *name;
    std::function<std::string(Random &)> make;
};

const std::vector<Shape> &Shapes()
{
    // The generators with a defaulted depth parameter are wrapped in lambdas because their type
    // takes two arguments and cannot bind directly to a one-argument std::function.
    static const std::vector<Shape> shapes = {
        {"list", [](Random &r) { return ListShape(r); }},       {"table", [](Random &r) { return TableShape(r); }},
        {"nested", [](Random &r) { return NestedShape(r); }},   {"entities", EntityShape},
        {"comments", CommentShape},                             {"broken", BrokenShape},
        {"raw text", RawTextShape},                             {"chapter", ChapterShape},
        {"pre", PreShape},                                      {"deep", DeepShape}};
    return shapes;
}

// Pages of one shape, and of two or three shapes in a row.
TEST(HtmlToTextPathsTest, GeneratedPagesOfEveryShapeGiveTheSameTextBothWays)
{
    // A fixed seed makes every run generate the same pages, so a failure repeats.
    Random random(24072025);
    std::map<std::string, int> taken;
    for (int round = 0; round < 40000; ++round) {
        // Rounds cycle through the ten shapes, so each leads 4000 of the 40000 pages.
        const Shape &shape = Shapes()[static_cast<size_t>(round) % Shapes().size()];
        std::string html = shape.make(random);
        if (round % 3 == 0) {
            // Every third page gets one or two more shapes appended; Below(random, 2) gives 0 or
            // 1, plus 1.
            for (size_t n = 1 + Below(random, 2); n > 0; --n)
                html += Shapes()[Below(random, Shapes().size() - 1)].make(random); // all but the deep one
        }
        std::string text;
        // Pages the single pass hands over are skipped, so only pages it takes are compared.
        if (!SimpleHtmlToText(html, text))
            continue;
        // Counted under the leading shape's name, even when other shapes follow it.
        ++taken[shape.name];
        // ASSERT stops at the first mismatch and prints the page in escaped form.
        ASSERT_EQ(text, ParsedHtmlToText(html)) << shape.name << ": " << testing::PrintToString(html);
    }
    // Enough pages of the shapes the single pass is for went its way for
    // the comparison to mean something.
    for (const char *shape : {"list", "table", "nested", "entities", "comments", "chapter", "raw text"}) {
        // Broken, pre and deep pages have no floor here.
        EXPECT_GT(taken[shape], 100) << shape;
    }
}

} // namespace
