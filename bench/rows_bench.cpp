// Loading a 2,000-row table of contents (MakeChapterRows: the source's
// chapter-link expression, each title cleaned and each link resolved against
// the contents page) against bare PCRE2 JIT running the same expression over
// the UTF-8 page with both groups copied out, for each shape of link a
// contents page uses. Then the link join alone, the hand-written one against
// libcurl's URL API, over the same 2,000 links.
#include "BenchRatio.h"

#include "fetch/LinkJoin.h"
#include "novel/WorkDetails.h"
#include "text/CodePage.h"

// PCRE2 has to see the code-unit width before its header is included, so that the plain names such
// as pcre2_compile refer to the 8-bit functions used below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kRows = 2000;
// Every link shape resolves against this page to the same absolute address. For example
// "../1/x.html" goes from /gbk/book/1/ up to /gbk/book/ and back into 1/.
constexpr const char *kContentsAddress = "http://127.0.0.1:8080/gbk/book/1/index.html";

// The link of row `i` in each shape: beside the page, from the root, up a
// folder, absolute.
std::string LinkOf(int shape, int i)
{
    // Row 1 gets "14482861.html", and row 2000 gets "14484860.html".
    const std::string name = std::to_string(14482860 + i) + ".html";
    switch (shape) {
    case 0: return name;
    case 1: return "/gbk/book/1/" + name;
    case 2: return "../1/" + name;
    // Shape 3 and any shape number above it give the absolute form.
    default: return "http://127.0.0.1:8080/gbk/book/1/" + name;
    }
}

const char *ShapeName(int shape)
{
    static const char *const names[] = {"name.html", "/path", "../x", "absolute"};
    // Indexed by the same shape numbers as LinkOf, so shape must be 0 to 3.
    return names[shape];
}

// The contents page in the code page, as the program gets it.
const std::string &Contents(int shape)
{
    // Each shape's page is built once, on the first call, and kept for the life of the process.
    // Later calls return the same string, so building it never falls inside a timed loop.
    static std::vector<std::string> pages(4);
    std::string &page = pages[static_cast<size_t>(shape)];
    if (page.empty()) {
        std::string utf8 = "<html><head><title>目录</title></head><body><dl>\n";
        for (int i = 1; i <= kRows; ++i)
            utf8 += "<dd><a href=\"" + LinkOf(shape, i) + "\">第" + std::to_string(i) + "章 风起云涌之夜</a></dd>\n";
        // The whole page is converted at the end, so the contents page arrives in the code page
        // the program works in.
        page = Utf8ToGbk(utf8 + "</dl></body></html>");
    }
    return page;
}

const std::string &ChapterLink()
{
    static const std::string expression = Utf8ToGbk(R"re(<dd><a href="(.*?)">(.*?)</a></dd>)re");
    return expression;
}

void BM_Rows_BarePcre2(benchmark::State &state)
{
    const std::string pattern = R"re(<dd><a href="(.*?)">(.*?)</a></dd>)re";
    // The GBK page is converted back to UTF-8 before the timed loop, because PCRE2_UTF matches
    // UTF-8 text. Only the matching is timed.
    const std::string page = GbkToUtf8(Contents(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        // Compiling and JIT-compiling happen inside the loop, so every iteration pays for them,
        // just as MakeChapterRows is handed the expression text on every call.
        pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF,
                                         &error, &errorOffset, nullptr);
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        pcre2_match_data *data = pcre2_match_data_create_from_pattern(code, nullptr);
        // The ovector holds offset pairs: [0] and [1] for the whole match, [2] and [3] for the
        // link, and [4] and [5] for the title.
        const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(data);
        std::vector<std::string> groups;
        size_t start = 0;
        // The page came from GbkToUtf8, so the per-call UTF check is skipped on each of the 2,001
        // calls. The loop ends on the first call that returns no match.
        while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(page.data()), page.size(), start, PCRE2_NO_UTF_CHECK,
                           data, nullptr) > 0) {
            groups.emplace_back(page, vector[2], vector[3] - vector[2]);
            groups.emplace_back(page, vector[4], vector[5] - vector[4]);
            // The next search resumes at the end of the last match. The pattern always consumes
            // literal text, so start keeps advancing.
            start = vector[1];
        }
        benchmark::DoNotOptimize(groups);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
    state.SetLabel(ShapeName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Rows_BarePcre2)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_Rows_MakeChapterRows(benchmark::State &state)
{
    const std::string &page = Contents(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::vector<ChapterRow> rows = MakeChapterRows(page, ChapterLink(), kContentsAddress);
        // All 2,000 rows must come back, or the run is marked as failed.
        if (rows.size() != kRows)
            state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(ShapeName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Rows_MakeChapterRows)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

std::vector<std::string> Links(int shape)
{
    std::vector<std::string> links;
    for (int i = 1; i <= kRows; ++i)
        links.push_back(LinkOf(shape, i));
    return links;
}

void BM_Join_ByHand(benchmark::State &state)
{
    const std::vector<std::string> links = Links(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The base address is parsed inside the loop, so its cost is counted against both joins
        // alike.
        const LinkJoin page(kContentsAddress);
        for (const std::string &link : links)
            benchmark::DoNotOptimize(page.Join(link));
    }
    state.SetLabel(ShapeName(static_cast<int>(state.range(0))));
}
// Only shapes 0 to 2 run here; absolute links are left out of the join comparison.
BENCHMARK(BM_Join_ByHand)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_Join_UrlApi(benchmark::State &state)
{
    const std::vector<std::string> links = Links(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const LinkJoin page(kContentsAddress);
        for (const std::string &link : links)
            benchmark::DoNotOptimize(page.JoinWithUrlApi(link));
    }
    state.SetLabel(ShapeName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Join_UrlApi)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int shape = 0; shape < 4; ++shape) {
        const std::string arg = "/" + std::to_string(shape);
        // Google Benchmark names each argument run with "/" and the argument. These names
        // therefore match the DenseRange runs of the same shape.
        pairs.emplace_back("BM_Rows_MakeChapterRows" + arg, "BM_Rows_BarePcre2" + arg);
    }
    // Shapes 0 to 2, the same ones the two join benchmarks register.
    for (int shape = 0; shape < 3; ++shape) {
        const std::string arg = "/" + std::to_string(shape);
        pairs.emplace_back("BM_Join_ByHand" + arg, "BM_Join_UrlApi" + arg);
    }
    return RunWithRatios(argc, argv, pairs);
}
