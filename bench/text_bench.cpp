// Text processing against its references, in one run (ratios at the end):
//   a source's chapter-link expression over a 2,000-chapter table of contents
//   as the program runs it (conversions in and out included), its match loop
//   alone and MakeChapterRows, against bare PCRE2 JIT on the UTF-8 page;
//   the same expression and a chapter-body expression against std::regex;
//   HtmlToText over a 100 KB chapter against a tag-stripping loop;
//   GbkToUtf8 / Utf8ToGbk over 1 MB against glibc iconv.
#include "BenchRatio.h"

#include "novel/WorkDetails.h"
#include "text/CodePage.h"
#include "text/HtmlToText.h"
#include "text/RegexEngine.h"

// The 8-bit code unit width has to be defined before pcre2.h is included; it selects the pcre2_*
// names for byte strings used below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <pthread.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Each fixture is written as UTF-8 and turned into the code page by the program's own converter,
// so the program gets pages in the encoding it reads.
std::string G(const std::string &utf8)
{
    return Utf8ToGbk(utf8);
}

const std::string &TableOfContents()
{
    // Built once on first use and shared by every benchmark, so building the page stays out of the
    // timed loops after the first call.
    static const std::string page = [] {
        std::string out = "<html><head><title>" + G("目录") + "</title></head><body><dl>\n";
        // 2,000 rows with hrefs /book/1/100001.html to /book/1/102000.html: 2,000 matches and
        // 4,000 groups for each link expression.
        for (int i = 1; i <= 2000; ++i)
            out += "<dd><a href=\"/book/1/" + std::to_string(100000 + i) + ".html\">" +
                   G("第" + std::to_string(i) + "章 风起云涌之夜") + "</a></dd>\n";
        return out + "</dl></body></html>";
    }();
    return page;
}

// The href group takes only digits, while the bare PCRE2 pattern and the source's expression take
// anything up to the closing quote.
const std::string kChapterLink = R"re(<dd><a href="(/book/1/\d+\.html)">(.+?)</a></dd>)re";
// The lazy [\s\S]*? stops at the first </div> after the content opening; the body holds no </div>,
// so the group is the whole body.
const std::string kChapterBody = R"re(<div id="content">([\s\S]*?)</div>)re";

// A chapter page of about 100 KB in the code page.
const std::string &ChapterPage()
{
    static const std::string page = [] {
        std::string body;
        // Lines are added until the size reaches 100 KB, so the body runs over by less than one
        // line.
        while (body.size() < 100 * 1024)
            body += G("&nbsp;&nbsp;&nbsp;&nbsp;夜色渐深，山风吹过林间，他握紧了手中的剑。<br />\r\n<br />\r\n");
        return "<html><body><div class=\"nav\">" + G("上一章") + "</div><div id=\"content\">" + body +
               "</div><div class=\"nav\">" + G("下一章") + "</div></body></html>";
    }();
    return page;
}

const std::string &ChapterBody()
{
    // Cut out by the program's own LastMatchGroup, so HtmlToText and StripTags get the very same
    // input.
    static const std::string body = LastMatchGroup(ChapterPage(), kChapterBody);
    return body;
}

const std::string &MegabyteUtf8()
{
    static const std::string text = [] {
        std::string out;
        // Mixed ASCII and CJK lines up to at least 1 MiB; the code-page copy below is made from
        // it, so both directions convert the same text.
        while (out.size() < 1024 * 1024)
            out += "第一章 风起云涌 The night was deep; 山风吹过林间，他握紧了手中的剑。\n";
        return out;
    }();
    return text;
}

const std::string &MegabyteGbk()
{
    // Converted from the UTF-8 megabyte, so its byte count differs from that one's; each direction
    // reports its own input size as bytes processed.
    static const std::string text = G(MegabyteUtf8());
    return text;
}

// The demo source's chapter-link expression, as stored (quote token).
const std::string &SourceChapterLink()
{
    // Written with the source's token in place of the quotes; the bare PCRE2 reference writes the
    // same shape with literal quotes.
    static const std::string expression = G("<dd><a href=#引号(.*?)#引号>(.*?)</a></dd>");
    return expression;
}

const std::string &TableOfContentsUtf8()
{
    // Converted once outside any timed loop, so the bare PCRE2 reference pays for no code-page
    // conversion.
    static const std::string page = GbkToUtf8(TableOfContents());
    return page;
}

// Bare PCRE2 JIT on the UTF-8 page: compile, JIT, every match; with `copy`
// both groups of each match are copied out as strings, else only their
// offsets are kept.
void BarePcre2(benchmark::State &state, bool copy)
{
    const std::string pattern = R"re(<dd><a href="(.*?)">(.*?)</a></dd>)re";
    const std::string &page = TableOfContentsUtf8();
    for (auto _ : state) {
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        // Compile and JIT run in every iteration, as the engine is built anew in every iteration
        // of its benchmarks, so setup is counted on both sides.
        pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF,
                                         &error, &errorOffset, nullptr);
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        pcre2_match_data *data = pcre2_match_data_create_from_pattern(code, nullptr);
        // The ovector lives inside the match data and each pcre2_match rewrites it, so the pointer
        // is taken once and read after every match.
        const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(data);
        std::vector<size_t> offsets;
        std::vector<std::string> groups;
        size_t start = 0;
        // PCRE2_NO_UTF_CHECK spares a validity scan of the subject on each of the 2,000 calls; the
        // loop ends at the first call that returns no match or an error.
        while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(page.data()), page.size(), start, PCRE2_NO_UTF_CHECK,
                           data, nullptr) > 0) {
            if (copy) {
                groups.emplace_back(page, vector[2], vector[3] - vector[2]);
                groups.emplace_back(page, vector[4], vector[5] - vector[4]);
            } else {
                // All six entries: the whole match's start and end, then each group's start and
                // end.
                offsets.insert(offsets.end(), vector, vector + 6);
            }
            // The next search starts where this match ended; every match holds literal text, so it
            // is never empty and the loop always moves on.
            start = vector[1];
        }
        // Keeps both result vectors alive so the compiler cannot drop the copying or the offset
        // work.
        benchmark::DoNotOptimize(offsets);
        benchmark::DoNotOptimize(groups);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
}

void BM_SourceExpression_BarePcre2(benchmark::State &state)
{
    BarePcre2(state, true);
}
BENCHMARK(BM_SourceExpression_BarePcre2)->Unit(benchmark::kMicrosecond);

void BM_MatchLoop_BarePcre2(benchmark::State &state)
{
    BarePcre2(state, false);
}
BENCHMARK(BM_MatchLoop_BarePcre2)->Unit(benchmark::kMicrosecond);

// As the program runs it: the code-page page in, 4,000 code-page groups out.
void BM_SourceExpression_RegexEngine(benchmark::State &state)
{
    for (auto _ : state) {
        RegexEngine engine;
        engine.Search(SourceChapterLink(), TableOfContents(), true, true, true, true);
        std::vector<std::string> groups;
        // Matches and groups are both numbered from 1, so 2,000 matches give 4,000 strings.
        for (int i = 1; i <= engine.MatchCount(); ++i) {
            groups.push_back(engine.SubMatch(i, 1));
            groups.push_back(engine.SubMatch(i, 2));
        }
        benchmark::DoNotOptimize(groups);
    }
}
BENCHMARK(BM_SourceExpression_RegexEngine)->Unit(benchmark::kMicrosecond);

// The engine's match loop alone: the page already converted.
void BM_MatchLoop_RegexEngine(benchmark::State &state)
{
    // The subject is built once before the loop, so only the search is timed.
    const RegexSubject page(TableOfContents());
    for (auto _ : state) {
        RegexEngine engine;
        engine.Search(SourceChapterLink(), page, true, true, true, true);
        // Only the count is read: no group is copied out of the engine.
        benchmark::DoNotOptimize(engine.MatchCount());
    }
}
BENCHMARK(BM_MatchLoop_RegexEngine)->Unit(benchmark::kMicrosecond);

void BM_MakeChapterRows(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeChapterRows(TableOfContents(), SourceChapterLink(), "http://127.0.0.1/book/1/"));
}
BENCHMARK(BM_MakeChapterRows)->Unit(benchmark::kMicrosecond);

void BM_ChapterLinks_RegexEngine(benchmark::State &state)
{
    for (auto _ : state) {
        RegexEngine engine;
        // The same pattern and the same code-page page as the std::regex run below; the pattern's
        // literal parts are ASCII, which the code page keeps byte for byte.
        engine.Search(kChapterLink, TableOfContents(), true, true, true, true);
        std::vector<std::string> rows;
        for (int i = 1; i <= engine.MatchCount(); ++i) {
            rows.push_back(engine.SubMatch(i, 1));
            rows.push_back(engine.SubMatch(i, 2));
        }
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ChapterLinks_RegexEngine)->Unit(benchmark::kMillisecond);

void BM_ChapterLinks_StdRegex(benchmark::State &state)
{
    for (auto _ : state) {
        // Built in each iteration, as the engine is, so both sides pay for compiling the
        // expression.
        const std::regex expression(kChapterLink);
        std::vector<std::string> rows;
        const std::string &page = TableOfContents();
        for (std::sregex_iterator it(page.begin(), page.end(), expression), end; it != end; ++it) {
            rows.push_back((*it)[1].str());
            rows.push_back((*it)[2].str());
        }
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ChapterLinks_StdRegex)->Unit(benchmark::kMillisecond);

void BM_ChapterBody_RegexEngine(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LastMatchGroup(ChapterPage(), kChapterBody));
}
// Real time, because the std::regex counterpart works on its own thread, whose work the calling
// thread's CPU time would not show; main() pairs the two by their /real_time names.
BENCHMARK(BM_ChapterBody_RegexEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

// libstdc++'s std::regex recurses once per character of [\s\S]*?: on a
// 100 KB page it overflows an 8 MB stack, so it runs on a thread with a
// stack big enough for it.
void *StdRegexChapterBody(void *result)
{
    // Runs on the big-stack thread; the result reaches the caller only through the string pointer
    // it is given.
    const std::regex expression(kChapterBody);
    std::smatch match;
    if (std::regex_search(ChapterPage(), match, expression))
        *static_cast<std::string *>(result) = match[1].str();
    return nullptr;
}

void BM_ChapterBody_StdRegex(benchmark::State &state)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 1 << 30 bytes is 1 GiB of stack, far above the 8 MB the recursion outgrows.
    pthread_attr_setstacksize(&attributes, size_t{1} << 30);
    for (auto _ : state) {
        std::string body;
        pthread_t thread;
        if (pthread_create(&thread, &attributes, StdRegexChapterBody, &body) == 0)
            pthread_join(thread, nullptr);
        benchmark::DoNotOptimize(body);
    }
    pthread_attr_destroy(&attributes);
}
BENCHMARK(BM_ChapterBody_StdRegex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HtmlToText(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlToText(ChapterBody()));
}
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMicrosecond);

// Drops tags, turns <br> into a line break and &nbsp; into a space: what a
// hand-written cleaner does, without entities, blocks or white space rules.
std::string StripTags(const std::string &html)
{
    std::string out;
    // Output never outgrows input: a tag of at least three bytes gives at most two, and "&nbsp;"
    // gives one, so one reservation is enough.
    out.reserve(html.size());
    for (size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const size_t end = html.find('>', i);
            // Example: "a&nbsp;b<br />c" gives "a b\r\nc".
            if (html.compare(i, 3, "<br") == 0)
                out += "\r\n";
            // A '<' with no '>' after it drops the rest of the input.
            i = end == std::string::npos ? html.size() : end + 1;
        } else if (html.compare(i, 6, "&nbsp;") == 0) {
            out += ' ';
            i += 6;
        } else {
            out += html[i++];
        }
    }
    return out;
}

void BM_HtmlToText_StripTags(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(StripTags(ChapterBody()));
}
BENCHMARK(BM_HtmlToText_StripTags)->Unit(benchmark::kMicrosecond);

std::string Iconv(const char *to, const char *from, const std::string &text)
{
    iconv_t cd = iconv_open(to, from);
    // Twice the input size plus 16 bytes of room; iconv runs once, and the string is cut to what
    // it wrote.
    std::string out(text.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *outPtr = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

void BM_GbkToUtf8(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GbkToUtf8(MegabyteGbk()));
    // Throughput counts the input bytes of every iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MegabyteGbk().size()));
}
BENCHMARK(BM_GbkToUtf8)->Unit(benchmark::kMillisecond);

void BM_GbkToUtf8_Iconv(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Iconv("UTF-8", "GB18030", MegabyteGbk()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MegabyteGbk().size()));
}
BENCHMARK(BM_GbkToUtf8_Iconv)->Unit(benchmark::kMillisecond);

void BM_Utf8ToGbk(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf8ToGbk(MegabyteUtf8()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MegabyteUtf8().size()));
}
BENCHMARK(BM_Utf8ToGbk)->Unit(benchmark::kMillisecond);

void BM_Utf8ToGbk_Iconv(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Iconv("GB18030", "UTF-8", MegabyteUtf8()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MegabyteUtf8().size()));
}
BENCHMARK(BM_Utf8ToGbk_Iconv)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Each pair names the program's benchmark first and its reference second; the two chapter-body
    // names carry /real_time because those runs are registered with UseRealTime.
    return RunWithRatios(argc, argv,
                         {{"BM_SourceExpression_RegexEngine", "BM_SourceExpression_BarePcre2"},
                          {"BM_MakeChapterRows", "BM_SourceExpression_BarePcre2"},
                          {"BM_MatchLoop_RegexEngine", "BM_MatchLoop_BarePcre2"},
                          {"BM_ChapterLinks_RegexEngine", "BM_ChapterLinks_StdRegex"},
                          {"BM_ChapterBody_RegexEngine/real_time", "BM_ChapterBody_StdRegex/real_time"},
                          {"BM_HtmlToText", "BM_HtmlToText_StripTags"},
                          {"BM_GbkToUtf8", "BM_GbkToUtf8_Iconv"},
                          {"BM_Utf8ToGbk", "BM_Utf8ToGbk_Iconv"}});
}
