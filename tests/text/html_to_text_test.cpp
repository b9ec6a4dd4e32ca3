/*
 * Tests the HTML-to-text conversion from several sides. Table-driven cases check the rendered
 * text, and check that the single pass agrees with the full parse wherever it takes a page.
 * Hostile pages must end under default limits, either converted or refused as too complex.
 * LimitHtmlNesting is checked at a depth of two, random fragments and chapter bodies exercise the
 * choice between the two paths, and the limits tests cover a stop flag, a parse memory cap, a time
 * limit and waiting on a shared HtmlConversionMemory. HtmlToText and HtmlToTextWithin work on
 * code-page bytes, so UTF-8 is converted around those calls.
 */
#include "text/CodePage.h"
#include "text/HtmlConversionMemory.h"
#include "text/HtmlDepthLimit.h"
#include "text/HtmlToText.h"
#include "text/HtmlToTextPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace
{

// The name becomes the test-name suffix through the lambda at the end of the instantiation, so
// each name must be unique and made of identifier characters.
struct HtmlCase {
    const char *name;
    std::string html;     // UTF-8
    std::string expected; // UTF-8
};

class HtmlToTextTest : public testing::TestWithParam<HtmlCase>
{
};

// The UTF-8 page goes through Utf8ToGbk into HtmlToText, and the result comes back through
// GbkToUtf8 before it is compared. Lines end in \r\n, and table cells are separated by tabs.
TEST_P(HtmlToTextTest, GivesTheRenderedText)
{
    EXPECT_EQ(GbkToUtf8(HtmlToText(Utf8ToGbk(GetParam().html))), GetParam().expected);
}

// Asserts nothing when the single pass declines, so a case that only the full parse takes passes
// trivially here.
TEST_P(HtmlToTextTest, TheSinglePassGivesWhatTheFullParseGives)
{
    std::string simple;
    if (SimpleHtmlToText(GetParam().html, simple)) {
        EXPECT_EQ(simple, ParsedHtmlToText(GetParam().html));
    }
}

// Worked case RequiredBreaksTakeTheLargest: the closing p asks for two line breaks and the div
// boundary for one. The larger wins, giving a single blank line rather than three breaks.
// StrayEndTags shows a stray </p> still setting a paragraph apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToTextTest,
    testing::Values(
        HtmlCase{"Empty", "", ""}, HtmlCase{"PlainText", "plain text", "plain text"},
        HtmlCase{"OnlyTags", "<div><span></span><p></p></div><img src=x>", ""},
        HtmlCase{"LineBreak", "a<br>b<br/>c", "a\r\nb\r\nc"}, HtmlCase{"LineBreaksAddUp", "a<br><br>b", "a\r\n\r\nb"},
        HtmlCase{"ParagraphsAreSetApart", "<p>a</p><p>b</p>", "a\r\n\r\nb"},
        HtmlCase{"BlocksBreakOnce", "a<div>b</div><div>c</div>d", "a\r\nb\r\nc\r\nd"},
        HtmlCase{"RequiredBreaksTakeTheLargest", "<div><p>a</p></div><div>b</div>", "a\r\n\r\nb"},
        HtmlCase{"UnclosedParagraphs", "<p>a<p>b", "a\r\n\r\nb"},
        HtmlCase{"BreaksAtTheEndsVanish", "<div><p>a</p></div>", "a"},
        HtmlCase{"ListItems", "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>", "a\r\nb"},
        HtmlCase{"TableCellsAndRows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\r\nc"},
        HtmlCase{"NamedEntities", "&lt;a&gt; &amp; &quot;b&quot; &copy;", "<a> & \"b\" ©"},
        HtmlCase{"NumericEntities", "&#20013;&#x6587;&#X41;", "中文A"},
        HtmlCase{"ScriptStyleAndComments", "a<script>var x = '<b>';</script><style>p{}</style><!-- c -->b", "ab"},
        HtmlCase{"HiddenElements", "a<span hidden>x</span><div style=\"DISPLAY: none\">y</div>b", "ab"},
        HtmlCase{"WhiteSpaceCollapses", "  a \n\t b  ", "a b"},
        HtmlCase{"WhiteSpaceAcrossInlineElements", "a <b> b </b> c", "a b c"},
        HtmlCase{"WhiteSpaceAroundLineBreaks", "a <br> b", "a\r\nb"},
        HtmlCase{"PreKeepsWhiteSpace", "<pre>  a\n   b</pre>", "  a\r\n   b"},
        HtmlCase{"NoBreakSpaceIsAPlainSpaceThatStays", "&nbsp;&nbsp;a&nbsp; b", "  a  b"},
        HtmlCase{"ChapterBody",
                 "\r\n&nbsp;&nbsp;&nbsp;&nbsp;第一段。<br />\r\n<br />\r\n&nbsp;&nbsp;&nbsp;&nbsp;第二段！",
                 "    第一段。\r\n\r\n    第二段！"},
        HtmlCase{"HeadElementsInAFragment", "<title>t</title><meta charset=gbk>正文", "正文"},
        HtmlCase{"StrayEndTags", "</div>a</p>b</span>", "a\r\n\r\nb"}),
    [](const testing::TestParamInfo<HtmlCase> &info) { return std::string(info.param.name); });

// Reserves once, since these inputs reach megabytes; Repeat("<div>", kFiveMegabytes / 5) is 5 MiB
// of tags.
std::string Repeat(const std::string &unit, size_t count)
{
    std::string out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// outcome defaults to Converted; a case sets it only when the page must be refused.
struct BadHtmlCase {
    const char *name;
    std::string html;     // code page bytes
    std::string contains; // UTF-8 text the result holds
    HtmlToTextOutcome outcome = HtmlToTextOutcome::Converted;
};

// Google Test finds this overload by argument lookup and prints only the name, so a failure does
// not dump megabytes of input.
void PrintTo(const BadHtmlCase &c, std::ostream *os)
{
    *os << c.name;
}

class HtmlToTextBadInputTest : public testing::TestWithParam<BadHtmlCase>
{
};

// The page is converted, or refused as too complex for its memory budget;
// either way the call ends (how soon is the bench's to measure).
TEST_P(HtmlToTextBadInputTest, EndsWithTheTextOrAsTooComplex)
{
    // Default limits, the same as callers get without setting any.
    const HtmlToTextResult result = HtmlToTextWithin(GetParam().html, HtmlToTextLimits{});
    ASSERT_EQ(result.outcome, GetParam().outcome);
    if (result.outcome == HtmlToTextOutcome::Converted) {
        // contains is a substring check, because these pages give far more text than is worth
        // spelling out.
        EXPECT_NE(GbkToUtf8(result.text).find(GetParam().contains), std::string::npos);
    } else {
        // A refusal here must come from the memory budget, not the clock: no timeout is flagged
        // and a positive budget is reported.
        EXPECT_FALSE(result.overTime);
        EXPECT_GT(result.memoryLimitBytes, 0u);
    }
}

constexpr size_t kFiveMegabytes = 5 * 1024 * 1024;
constexpr size_t kFourMegabytes = 4 * 1024 * 1024;

// Each page is megabytes of repeated units. Worked case NestedDivsWithText: "<div>x" is six bytes,
// repeated kFiveMegabytes / 6 times, with "end" after the last x, hence "xend". UnclosedParagraphs
// expects each unclosed <p> to set its x apart by a blank line.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToTextBadInputTest,
    testing::Values(BadHtmlCase{"DeeplyNestedDivs", Repeat("<div>", kFiveMegabytes / 5) + "end", "end"},
                    BadHtmlCase{"NestedDivsWithText", Repeat("<div>x", kFiveMegabytes / 6) + "end", "xend"},
                    BadHtmlCase{"UnclosedDistinctFormatting",
                                Repeat("<b class=a><i class=b><font color=red>", kFiveMegabytes / 37) + "end", "end"},
                    BadHtmlCase{"NestedTables", Repeat("<table><tr><td>", 70000) + "end", "end"},
                    BadHtmlCase{"UnclosedParagraphs", Repeat("<p>x", 250000) + "end", "x\r\n\r\nx"},
                    BadHtmlCase{"UnclosedComment", "a<!--" + Repeat("<div>", 100000), "a"},
                    BadHtmlCase{"UnclosedTag", "a<div class=\"" + Repeat("x", 100000), "a"},
                    BadHtmlCase{"LoneAngles", Repeat("<<>>", 250000) + "end", "end"},
                    // Elements a parser nests although they look like siblings.
                    BadHtmlCase{"NestedOptionGroups", Repeat("<optgroup>", 300000) + "end", "end"},
                    BadHtmlCase{"RubyTextInForeignContent", "<svg>" + Repeat("<rt>", 300000) + "end", "end"},
                    BadHtmlCase{"RubyTextWithoutRuby", Repeat("<rt>", 100000) + "end", "end"},
                    BadHtmlCase{"ListItemsInDefinitions", Repeat("<li><dd>", 50000) + "end", "end"},
                    // Every paragraph reopens the formatting of all before it:
                    // a tree of a hundred times the page, past its budget.
                    BadHtmlCase{"ReopenedFormatting", Repeat("<p><b id=x>", 100000) + "end", "",
                                HtmlToTextOutcome::TooComplex},
                    // "</<dd>" is a bogus comment, not a <dd> that would close
                    // the <div>s: they nest.
                    // A "<" whose ">" comes megabytes later: one tag with a
                    // quarter of a million attributes.
                    BadHtmlCase{"StartTagRunningOn", "a<div " + Repeat("x=1 /<", 250000) + ">b", "b"},
                    BadHtmlCase{"EndTagRunningOn", "a<p>c</p " + Repeat("u<", 250000) + ">b", "b"},
                    BadHtmlCase{"EndTagRunningToTheEnd", "a<p>c" + Repeat("</ul<", 500000), "c"},
                    BadHtmlCase{"DivsBehindBogusEndTags", "x<rt>y" + Repeat("</<dd><div>z", 250000) + "end", "zend"},
                    BadHtmlCase{"InvalidCodePageBytes", "a\x81\x20\xFF<br>b", "b"},
                    // A "<" of text before each tag the nesting limit leaves
                    // out: with the tag gone it must not open the next one.
                    BadHtmlCase{"AngleBeforeEachLeftOutTag",
                                Repeat("x<y>t", kFourMegabytes / 5) +
                                    Repeat(std::string("/\x8d<<d\x14" "0<s<table>div>"), 209714) + "end",
                                "div>end"},
                    // A million sibling paragraphs after a control byte: a
                    // parser's tree of them would take a hundred times the
                    // page.
                    BadHtmlCase{"ControlByteThenParagraphs", "\x01" + Repeat("rt<p>", kFourMegabytes / 5),
                                "\xEF\xBF\xBDrt\r\n\r\nrt\r\n\r\nrt"},
                    // List- and table-shaped pages go the single pass.
                    BadHtmlCase{"ListItems", Repeat("<li>x", kFourMegabytes / 5), "x\r\nx"},
                    BadHtmlCase{"TableRows", "<table>" + Repeat("<tr><td>x<td>y\n", kFourMegabytes / 16), "x\ty\r\nx"}),
    [](const testing::TestParamInfo<BadHtmlCase> &info) { return std::string(info.param.name); });

// A page and the text LimitHtmlNesting must return for it at a depth of two.
struct NestingCase {
    const char *name;
    std::string html;
    std::string expected;
};

class HtmlDepthLimitTest : public testing::TestWithParam<NestingCase>
{
};

// Limit 2 keeps two open levels. In TooDeep, the span and b at the third level lose their tags
// while x and y stay.
TEST_P(HtmlDepthLimitTest, LeavesOutOnlyTheTooDeepTags)
{
    EXPECT_EQ(LimitHtmlNesting(GetParam().html, 2), GetParam().expected);
}

// In StrayEndTags, end tags with nothing open do not lower the depth, so the third div is dropped.
// In AngleBeforeALeftOutTagStaysText, the "<" before a dropped tag is written as &lt;, so it
// cannot join the following "div>" into a new tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlDepthLimitTest,
    testing::Values(
        NestingCase{"TooDeep", "<div><DIV a='>'><span>x</span><b>y</b></DIV></div>", "<div><DIV a='>'>xy</DIV></div>"},
        NestingCase{"ThirdLevelAfterTheSecondClosed", "<div><div></div><div>x</div></div>",
                    "<div><div></div><div>x</div></div>"},
        NestingCase{"VoidAndSelfClosingSiblings", "<div><p>a<p>b<br><img src=x><li>c</div>",
                    "<div><p>a<p>b<br><img src=x><li>c</div>"},
        NestingCase{"ListItemsCloseEachOther", "<ul><li>a<li>b<li>c</ul>", "<ul><li>a<li>b<li>c</ul>"},
        NestingCase{"OptionGroupsNestOutsideASelect", "<optgroup><optgroup><optgroup>x", "<optgroup><optgroup>x"},
        NestingCase{"RubyTextWithoutRubyNests", "<rt><rt><rt>x</rt>", "<rt><rt>x"},
        NestingCase{"ListItemsInDefinitionsNest", "<li><dd><li>x<dd>y", "<li><dd>x<dd>y"},
        NestingCase{"EverythingNestsInForeignContent", "<svg><rt><g>x", "<svg><rt>x"},
        NestingCase{"BreakingOutOfForeignContent", "<svg><g></g><div>x</div>", "<svg><g></g><div>x</div>"},
        NestingCase{"TableRowsGetARowGroup", "<table><tr>x", "<table>x"},
        NestingCase{"RawTextIsNotMarkup", "<div><div><script>'<div>'</script><!--<div>--></div></div>",
                    "<div><div><script>'<div>'</script><!--<div>--></div></div>"},
        NestingCase{"StrayEndTags", "</div></div><div><div><div>x", "</div></div><div><div>x"},
        NestingCase{"AngleBeforeALeftOutTagStaysText", "<div><div><<div>div>x</div>", "<div><div>&lt;div>x"},
        NestingCase{"RawTextEndsOnlyAtItsEndTag", "<style></style< =\"</style>x", "<style></style< =\"</style>x"},
        NestingCase{"BogusEndTagsHideTheirTags", "<div></<dd><div></<li><div>x</>y", "<div></<dd><div></<li>x</>y"}),
    [](const testing::TestParamInfo<NestingCase> &info) { return std::string(info.param.name); });

// Fragments made of the pieces chapters are made of, and of pieces close to
// them that the single pass must leave to the full parse: whichever way a
// fragment goes, the text is the same.
TEST(HtmlToTextPathsTest, GeneratedFragmentsGiveTheSameTextBothWays)
{
    // Pieces from the first group are meant to stay on the single pass, and those after the inner
    // comment push a fragment to the full parse, so fragments of both kinds arise.
    const std::vector<std::string> pieces = {
        "a", "中文", "。", " ", "  ", "\n", "\r\n", "\t", "<br>", "<br/>", "<BR />", "<br\n>", "<p>", "</p>",
        "<P class=\"x\">", "<p/>", "</p >", "<div>", "</div>", "<div id=a>", "<DIV>", "<span>", "</span>", "<b>",
        "</b>", "<i>", "</i>", "<font color=red>", "</font>", "<a href=\"/x?a=1&b=2\">", "</a>", "<strong>",
        "</strong>", "<img src=x>", "<span style=\"color:red\">", "&nbsp;", "&amp;", "&lt;", "&gt;", "&quot;",
        "&#20013;", "&#x41;", "&#32;", "&#10;", "&#160;", "<!-- c -->", "<!---->", "<script>var a='<p>';</script>",
        "<style>p{}</style>", "<", "&", "& ", "< b", "\xC2\xA0",
        // Pieces for the full parse.
        "<p style=\"display:none\">", "<span hidden>", "<table><tr><td>x</td></tr></table>", "</br>", "<li>", "<ul>",
        "</ul>", "<pre>", "</pre>", "&copy;", "&amp", "&#0;", "&#x80;", "<!-->", "<!DOCTYPE html>", "</ >", "<h1>",
        "</h1>", "<b class=\"a\"", "\x01", "<select>", "<option>"};
    // A fixed seed keeps the fragments the same from run to run.
    std::mt19937 random(12122026);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    // Fragments are 1 to 14 pieces long.
    std::uniform_int_distribution<size_t> length(1, 14);
    // Counts fragments the single pass took; only these are compared.
    int simple = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string html;
        for (size_t n = length(random); n > 0; --n)
            html += pieces[pick(random)];
        std::string text;
        if (!SimpleHtmlToText(html, text))
            continue;
        ++simple;
        // Stops at the first mismatch and prints the fragment escaped.
        ASSERT_EQ(text, ParsedHtmlToText(html)) << testing::PrintToString(html);
    }
    // Enough of them went the single way for the comparison to mean something.
    EXPECT_GT(simple, 3000);
}

// What chapter bodies look like goes the single way.
TEST(HtmlToTextPathsTest, ChapterBodiesTakeTheSinglePass)
{
    // Each body mixes indentation, breaks, paragraphs, inline formatting, scripts, comments or
    // entities as chapters do.
    const std::vector<std::string> bodies = {
        "&nbsp;&nbsp;&nbsp;&nbsp;第一段。<br />\r\n<br />\r\n&nbsp;&nbsp;&nbsp;&nbsp;第二段！",
        "<p>第一段</p>\n<p>第二段<b>重点</b></p>",
        "<div class=\"content\">正文<br><font color=red>本站</font></div><script>ad();</script>",
        "text <!-- ad --> more &amp; more &#20013;"};
    for (const std::string &body : bodies) {
        std::string text;
        // EXPECT rather than ASSERT, so every declined body is reported.
        EXPECT_TRUE(SimpleHtmlToText(body, text)) << body;
    }
}

} // namespace

namespace
{

// A page only the full parse takes, large enough to keep it busy.
std::string DenseTable()
{
    // Each 46-byte unit puts a caption inside the table after a row; 60000 units make about 2.76
    // million bytes.
    return "<table>" + Repeat("<tr><td><b>x</b><td>y</tr><caption>c</caption>", 60000) + "</table>";
}

TEST(HtmlToTextLimitsTest, AStopEndsTheConversion)
{
    // The stop is set before the call, so the outcome must be Stopped.
    const std::atomic<bool> stop{true};
    HtmlToTextLimits limits;
    limits.stop = &stop;
    EXPECT_EQ(HtmlToTextWithin(DenseTable(), limits).outcome, HtmlToTextOutcome::Stopped);
    // The parse itself, once it runs, ends too.
    ParseBounds bounds;
    bounds.stop = &stop;
    std::string text;
    EXPECT_EQ(ParsedHtmlToText(DenseTable(), bounds, text), ParseEnd::Stopped);
}

TEST(HtmlToTextLimitsTest, AParseOverItsMemoryEnds)
{
    ParseBounds bounds;
    // 4 << 20 is 4 MiB, which the dense table's parse must exceed.
    bounds.memoryBytes = 4 << 20;
    std::string text;
    EXPECT_EQ(ParsedHtmlToText(DenseTable(), bounds, text), ParseEnd::OutOfMemory);
    // SIZE_MAX leaves no cap, so a small table parses to Done and text is overwritten with its
    // result.
    bounds.memoryBytes = SIZE_MAX;
    EXPECT_EQ(ParsedHtmlToText("<table><tr><td>a<td>b</table>", bounds, text), ParseEnd::Done);
    EXPECT_EQ(text, "a\tb");
}

TEST(HtmlToTextLimitsTest, APageThatOutlastsItsTimeIsTooComplex)
{
    HtmlToTextLimits limits;
    // One millisecond is far less than the dense table needs.
    limits.timeLimit = std::chrono::milliseconds(1);
    const HtmlToTextResult result = HtmlToTextWithin(DenseTable(), limits);
    EXPECT_EQ(result.outcome, HtmlToTextOutcome::TooComplex);
    EXPECT_TRUE(result.overTime);
    // A 1 ms limit is reported as 1 second.
    EXPECT_EQ(result.timeLimitSeconds, 1);
}

// A conversion whose memory is held by others waits for it, and a stop
// ends the wait.
TEST(HtmlToTextLimitsTest, AConversionWaitsForMemoryUntilFreedOrStopped)
{
    // A pool of 64 << 20 bytes, that is 64 MiB, shared by the conversions that use it.
    HtmlConversionMemory memory(64 << 20);
    std::atomic<bool> stop{false};
    HtmlToTextLimits limits;
    limits.memory = &memory;
    limits.stop = &stop;
    // Takes the whole pool, so the conversion below must wait; the returned amount is what gets
    // released.
    const size_t held = memory.Reserve(64 << 20, nullptr);

    // The lambda captures limits, memory and stop by reference; all outlive the future, because
    // get() is called before they go out of scope.
    std::future<HtmlToTextResult> waiting = std::async(std::launch::async, [&] { return HtmlToTextWithin("<p>a", limits); });
    // Still unfinished after 200 ms shows the conversion is waiting rather than failing.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    memory.Release(held);
    EXPECT_EQ(waiting.get().text, "a");
    // Zero in use after the conversion shows it released its own reservation.
    EXPECT_EQ(memory.InUse(), 0u);

    const size_t heldAgain = memory.Reserve(64 << 20, nullptr);
    std::future<HtmlToTextResult> stopped = std::async(std::launch::async, [&] { return HtmlToTextWithin("<p>a", limits); });
    // The stop is set while the second conversion waits on the fully held pool.
    stop = true;
    EXPECT_EQ(stopped.get().outcome, HtmlToTextOutcome::Stopped);
    // The pool is released only after the stopped conversion returns.
    memory.Release(heldAgain);
}

} // namespace
