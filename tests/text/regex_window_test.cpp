// The engine searches a page in windows so that it can watch its time budget
// between calls of the matcher. Windows must change nothing of what a search
// finds: every case here runs the windowed search against one plain global
// match (RegexPlainMatch) over the same UTF-8 subject and compares every
// match and every group. A scripted clock drives the window sizes, and each
// match is placed around the edge of a window with nothing before it, so
// that the windows that lead up to it are exactly those of the empty page.

#include "text/RegexMatcher.h"
#include "text/RegexPlainMatch.h"
#include "text/RegexTranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// How the scripted clock moves between two reads: by 0 (the window grows to
// the largest), by 2 (a slow call: the window falls to the smallest) or by
// either, in a fixed pseudo-random order.
enum class Clock { Quick, Slow, Mixed };

RegexBudget Scripted(Clock clock)
{
    RegexBudget budget;
    budget.milliseconds = int64_t{1} << 50; // time never runs out here
    budget.clock = [clock, now = int64_t{0}, reads = uint32_t{0}]() mutable {
        ++reads;
        const bool slow = clock == Clock::Slow || (clock == Clock::Mixed && (reads * 2654435761u) >> 29 < 3);
        now += slow ? 2 : 0;
        return now;
    };
    return budget;
}

struct Pattern {
    std::string source; // as users write it
    bool multiline = true;
    std::string translated;
    std::shared_ptr<const RegexProgram> program;

    Pattern(std::string text, bool lines) : source(std::move(text)), multiline(lines)
    {
        translated = TranslatePattern(source, multiline, false).value();
        program = RegexProgram::Compile(translated, multiline);
    }
};

std::string Describe(const RegexMatches &matches)
{
    std::string out;
    for (size_t i = 0; i < matches.offsets.size(); i += 2) {
        out += i % (2 * (matches.groups + 1)) == 0 ? " |" : " ";
        out += matches.offsets[i] == RegexMatches::kUnset
                   ? std::string("-")
                   : std::to_string(matches.offsets[i]) + ".." + std::to_string(matches.offsets[i + 1]);
    }
    return out;
}

// Runs both searches; returns the windowed one. Both must be complete and equal.
RegexMatches ExpectSameAsPlain(const Pattern &pattern, const std::string &subject, const RegexBudget &budget,
                               bool global = true)
{
    const RegexMatches windowed = MatchAll(*pattern.program, subject, global, budget);
    const uint32_t steps = budget.attemptSteps ? budget.attemptSteps : DefaultAttemptSteps(subject.size());
    const RegexMatches plain = PlainGlobalMatch(pattern.translated, pattern.multiline, subject, global, steps);
    EXPECT_EQ(windowed.outcome, RegexOutcome::Complete);
    EXPECT_EQ(plain.outcome, RegexOutcome::Complete);
    EXPECT_EQ(windowed.groups, plain.groups);
    EXPECT_TRUE(windowed.offsets == plain.offsets)
        << "size " << subject.size() << "\nwindowed:" << Describe(windowed) << "\nplain:   " << Describe(plain);
    return windowed;
}

// One kind of expression, with a page that it does not match (the filler)
// and a text that it matches, to be placed at any byte of the page.
struct PlacementCase {
    const char *name;
    std::string pattern;
    bool multiline;
    std::string filler; // repeated: holds no match, not even where two copies meet
    char pad;           // fills up to the exact place; no match with the filler either
    std::string lead;   // just before the match (a multibyte character spans the edge)
    std::string match;  // starts exactly at the place
    std::string trail;  // just after it
    bool endsPage;      // the match is the end of the page
};

void PrintTo(const PlacementCase &c, std::ostream *os)
{
    *os << c.name;
}

// `size` bytes: whole copies of the filler, then padding.
std::string Filler(const PlacementCase &c, size_t size)
{
    std::string out;
    out.reserve(size + c.filler.size());
    while (out.size() + c.filler.size() <= size)
        out += c.filler;
    out.append(size - out.size(), c.pad);
    return out;
}

// A page whose first match starts at byte `place`, with a second one 3,000
// bytes on unless the match ends the page.
std::string PageWithMatchAt(const PlacementCase &c, size_t place)
{
    std::string page = Filler(c, place - c.lead.size()) + c.lead + c.match + c.trail;
    if (!c.endsPage)
        page += Filler(c, 3000) + c.lead + c.match + c.trail + Filler(c, 100);
    return page;
}

struct Edge {
    size_t last; // the last place a call may start at
    size_t places;
};

// The windows a search of the empty page goes through: MatchAll tells them.
std::vector<Edge> WindowsOverEmptyPage(const PlacementCase &c, const Pattern &pattern, Clock clock, size_t size)
{
    std::vector<Edge> edges;
    RegexBudget budget = Scripted(clock);
    budget.onCall = [&edges](size_t first, size_t last) { edges.push_back({last, last - first + 1}); };
    const std::string page = Filler(c, size);
    const RegexMatches matches = ExpectSameAsPlain(pattern, page, budget);
    EXPECT_EQ(matches.Count(), c.endsPage ? 1u : 0u) << "the filler matches";
    return edges;
}

class RegexWindowEdgeTest : public testing::TestWithParam<PlacementCase> {};

struct ClockRun {
    Clock clock;
    size_t pageSize;      // of the empty page whose windows are taken
    size_t edgesTaken;    // every edge up to this many, then a sample
    size_t sampleStride;  // every so many edges after those
    std::set<size_t> mustSee; // window sizes this clock must drive the search through
};

TEST_P(RegexWindowEdgeTest, FindsWhatOnePlainGlobalMatchFinds)
{
    const PlacementCase &c = GetParam();
    const Pattern pattern(c.pattern, c.multiline);
    ASSERT_TRUE(pattern.program);
    const std::vector<ClockRun> runs = {
        {Clock::Quick, 1 << 20, 1000, 1, {1024, 2048, 4096, 8192, 16384}},
        {Clock::Slow, 256 << 10, 300, 4000, {1024, 16}},
        {Clock::Mixed, 256 << 10, 200, 50, {1024, 16, 32, 64}},
    };
    for (const ClockRun &run : runs) {
        SCOPED_TRACE(testing::Message() << "clock " << static_cast<int>(run.clock));
        const std::vector<Edge> edges = WindowsOverEmptyPage(c, pattern, run.clock, run.pageSize);
        std::set<size_t> seen;
        for (const Edge &edge : edges)
            seen.insert(edge.places);
        for (size_t places : run.mustSee)
            EXPECT_TRUE(seen.count(places)) << "never a window of " << places;

        std::set<size_t> places = {0, 1, 2, 3, 4, 5};
        for (size_t k = 0; k < edges.size(); ++k) {
            if (k >= run.edgesTaken && k % run.sampleStride != 0)
                continue;
            for (int delta = -2; delta <= 2; ++delta)
                places.insert(edges[k].last + delta);
        }
        for (size_t place : places) {
            if (place < c.lead.size() || place > run.pageSize)
                continue;
            const std::string page = PageWithMatchAt(c, place);
            const RegexMatches matches = ExpectSameAsPlain(pattern, page, Scripted(run.clock));
            ASSERT_GE(matches.Count(), 1u) << "at " << place;
            ASSERT_EQ(matches.offsets[0], place);
            if (HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, RegexWindowEdgeTest,
    testing::Values(
        PlacementCase{"Literal", "intro", true, "a", 'a', "", "intro", "", false},
        PlacementCase{"Groups", R"re(<a href="([^"]*)">([^<]*)</a>)re", true, "<b>中文</b><a>\n", ' ', "",
                      "<a href=\"/1.html\">第一章</a>", "", false},
        PlacementCase{"LazyBody", R"re(<div id="content">([\s\S]*?)</div>)re", true, "<div>正文</div>\r\n", ' ', "",
                      "<div id=\"content\">第一行\r\n第二行</div>", "", false},
        PlacementCase{"Alternation", R"((cat)|(dog)|鸟(\d+))", true, "ca do 鸟x ", ' ', "", "鸟42", "", false},
        PlacementCase{"LineAnchors", R"(^intro(\d*)$)", true, "intro x\n", ' ', "\n", "intro7", "\n", false},
        PlacementCase{"Lookbehind", R"((?<=第)\d+(?=章))", true, "第x章 ", ' ', "第", "12", "章", false},
        PlacementCase{"WordBoundary", R"(\bintro\b)", true, "xintro introx ", ' ', " ", "intro", " ", false},
        PlacementCase{"EmptyLookahead", "(?=intro)", true, "a", 'a', "", "", "intro", false},
        PlacementCase{"EmptyAtTheEnd", "$", false, "a\n", 'a', "", "", "", true},
        PlacementCase{"ChineseAcrossTheEdge", R"(第(\d+)章)", true, "中文字", ' ', "文", "第3章", "", false}),
    [](const testing::TestParamInfo<PlacementCase> &info) { return std::string(info.param.name); });

// Pages of every small size and a few large ones, each searched with each
// clock: empty matches everywhere, matches right at the start and the end.
TEST(RegexWindowTest, PagesOfEverySizeFromEmpty)
{
    const std::vector<Pattern> patterns = {{"x*", true},     {"^", true},  {"$", false},
                                           {"中|a", true},   {"(a)|(中)", true}, {R"(\b)", true}};
    std::vector<size_t> sizes;
    for (size_t size = 0; size <= 40; ++size)
        sizes.push_back(size);
    for (size_t size : {1023u, 1024u, 1025u, 1026u, 3072u, 3073u, 3074u, 20000u, 1u << 20})
        sizes.push_back(size);
    for (const Pattern &pattern : patterns) {
        for (size_t size : sizes) {
            std::string page;
            while (page.size() < size)
                page += page.size() % 7 == 3 ? "a" : page.size() % 11 == 0 ? "\r\n" : "中b";
            for (Clock clock : {Clock::Quick, Clock::Slow, Clock::Mixed}) {
                ExpectSameAsPlain(pattern, page, Scripted(clock));
                ExpectSameAsPlain(pattern, page, Scripted(clock), false);
            }
            ASSERT_FALSE(HasFailure()) << pattern.source << " over " << size << " bytes";
        }
    }
}

// An attempt that needs more steps than a call starts with makes the call
// run again over fewer places with a higher limit; an attempt that needs more
// than the whole allowance ends the search as a limit, as it ends the plain
// one.
TEST(RegexWindowTest, LongMatchesRaiseTheStepLimitWithoutLosingAny)
{
    const Pattern body(R"re(<div id="content">([\s\S]*?)</div>)re", true);
    const Pattern nested(R"((a+)+b)", true);
    for (size_t bodySize : {0u, 100u, 1500u, 20000u, 300000u}) {
        std::string text;
        while (text.size() < bodySize)
            text += "夜色渐深\r\n";
        std::string page;
        for (size_t chapter = 0; chapter < 5; ++chapter)
            page += std::string(chapter * 997, ' ') + "<div id=\"content\">" + text + "</div>";
        for (Clock clock : {Clock::Quick, Clock::Slow, Clock::Mixed}) {
            const RegexMatches matches = ExpectSameAsPlain(body, page, Scripted(clock));
            EXPECT_EQ(matches.Count(), 5u);
        }
    }
    // Each run of a's costs thousands of steps, some end in "b".
    std::string runs;
    for (int i = 0; i < 300; ++i)
        runs += std::string(10 + i % 4, 'a') + (i % 17 == 0 ? "b" : " ");
    for (Clock clock : {Clock::Quick, Clock::Slow, Clock::Mixed})
        EXPECT_EQ(ExpectSameAsPlain(nested, runs, Scripted(clock)).Count(), 18u);

    RegexBudget tight = Scripted(Clock::Quick);
    tight.attemptSteps = 5000;
    EXPECT_EQ(MatchAll(*nested.program, runs, true, tight).outcome, RegexOutcome::Limit);
    EXPECT_EQ(PlainGlobalMatch(nested.translated, true, runs, true, 5000).outcome, RegexOutcome::Limit);
}

TEST(RegexWindowTest, ClockPastTheBudgetEndsTheSearch)
{
    const Pattern pattern("intro", true);
    RegexBudget budget;
    budget.milliseconds = 100;
    budget.clock = [now = int64_t{0}]() mutable { return now += 30; };
    const std::string page = std::string(200000, 'a') + "intro";
    EXPECT_EQ(MatchAll(*pattern.program, page, true, budget).outcome, RegexOutcome::OutOfTime);
    EXPECT_EQ(MatchAll(*pattern.program, "intro", true, budget).outcome, RegexOutcome::Complete);
}

} // namespace
