// The engine's windowed search against bare PCRE2 JIT, in one run (ratios at
// the end; the goal is at most 2x):
//   a chapter-link expression over a 2,000-chapter table of contents (dense
//   matches), once as a first search (compile and JIT included on both
//   sides) and once as a repeated one (the engine's cache against a pattern
//   compiled beforehand);
//   a literal found once at the end of a 1 MB page (every window passed);
//   a lazy body expression over a 30 MB chapter (one attempt of thirty
//   million steps: the step limit raised on the way).
// Both sides match the same UTF-8 subject; the engine's side is MatchAll, the
// loop RegexEngine::Search runs after its code-page conversion.
#include "BenchRatio.h"

#include "text/RegexCache.h"
#include "text/RegexMatcher.h"
#include "text/RegexTranslator.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kChapterLink = R"re(<dd><a href="(/book/1/\d+\.html)">(.+?)</a></dd>)re";
const std::string kLiteral = "intro";
const std::string kLazyBody = R"re(<div id="content">([\s\S]*?)</div>)re";

const std::string &TableOfContents()
{
    static const std::string page = [] {
        std::string out = "<html><head><title>目录</title></head><body><dl>\n";
        for (int i = 1; i <= 2000; ++i)
            out += "<dd><a href=\"/book/1/" + std::to_string(100000 + i) + ".html\">第" + std::to_string(i) +
                   "章 风起云涌之夜</a></dd>\n";
        return out + "</dl></body></html>";
    }();
    return page;
}

const std::string &MegabyteThenIntro()
{
    static const std::string page = [] {
        std::string out;
        while (out.size() < (1u << 20))
            out += "<p>夜色渐深，山风吹过林间。</p>\n";
        return out + "intro";
    }();
    return page;
}

const std::string &ThirtyMegabyteChapter()
{
    static const std::string page = [] {
        std::string body;
        while (body.size() < (30u << 20))
            body += "&nbsp;&nbsp;夜色渐深，山风吹过林间，他握紧了手中的剑。<br />\r\n";
        return "<html><body><div class=\"nav\">上一章</div><div id=\"content\">" + body +
               "</div><div class=\"nav\">下一章</div></body></html>";
    }();
    return page;
}

struct CodeFree {
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

Code BareCompile(const std::string &pattern)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF, &error,
                            &offset, nullptr));
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    return code;
}

// Every match, offsets kept: the textbook loop.
size_t BareMatchAll(const pcre2_code *code, const std::string &page, uint32_t matchLimit)
{
    pcre2_match_context *context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, matchLimit);
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(code, nullptr);
    const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(data);
    std::vector<size_t> offsets;
    size_t start = 0;
    int rc = 0;
    while ((rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(page.data()), page.size(), start,
                             PCRE2_NO_UTF_CHECK, data, context)) > 0) {
        offsets.insert(offsets.end(), vector, vector + 2 * rc);
        start = vector[1] > vector[0] ? vector[1] : vector[0] + 1;
    }
    benchmark::DoNotOptimize(offsets);
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    return offsets.size();
}

std::shared_ptr<const RegexProgram> EngineProgram(const std::string &pattern)
{
    return RegexProgram::Compile(TranslatePattern(pattern, true, false).value(), true);
}

void Bare(benchmark::State &state, const std::string &pattern, const std::string &page, bool compileEachTime)
{
    Code code = BareCompile(pattern);
    for (auto _ : state) {
        if (compileEachTime)
            code = BareCompile(pattern);
        benchmark::DoNotOptimize(BareMatchAll(code.get(), page, UINT32_MAX));
    }
}

void Engine(benchmark::State &state, const std::string &pattern, const std::string &page, bool compileEachTime)
{
    std::shared_ptr<const RegexProgram> program = EngineProgram(pattern);
    for (auto _ : state) {
        if (compileEachTime)
            program = EngineProgram(pattern);
        benchmark::DoNotOptimize(MatchAll(*program, page).Count());
    }
}

void BM_FirstSearch_Bare(benchmark::State &state)
{
    Bare(state, kChapterLink, TableOfContents(), true);
}
BENCHMARK(BM_FirstSearch_Bare)->Unit(benchmark::kMicrosecond);

void BM_FirstSearch_Engine(benchmark::State &state)
{
    Engine(state, kChapterLink, TableOfContents(), true);
}
BENCHMARK(BM_FirstSearch_Engine)->Unit(benchmark::kMicrosecond);

void BM_RepeatedSearch_Bare(benchmark::State &state)
{
    Bare(state, kChapterLink, TableOfContents(), false);
}
BENCHMARK(BM_RepeatedSearch_Bare)->Unit(benchmark::kMicrosecond);

// As a search page runs it: the program looked up in the cache each time.
void BM_RepeatedSearch_EngineCache(benchmark::State &state)
{
    RegexCache cache(16, 1 << 20);
    for (auto _ : state) {
        const auto program = cache.Get(kChapterLink, true, true);
        benchmark::DoNotOptimize(MatchAll(*program, TableOfContents()).Count());
    }
}
BENCHMARK(BM_RepeatedSearch_EngineCache)->Unit(benchmark::kMicrosecond);

void BM_LiteralAtTheEnd_Bare(benchmark::State &state)
{
    Bare(state, kLiteral, MegabyteThenIntro(), false);
}
BENCHMARK(BM_LiteralAtTheEnd_Bare)->Unit(benchmark::kMicrosecond);

void BM_LiteralAtTheEnd_Engine(benchmark::State &state)
{
    Engine(state, kLiteral, MegabyteThenIntro(), false);
}
BENCHMARK(BM_LiteralAtTheEnd_Engine)->Unit(benchmark::kMicrosecond);

void BM_LazyBody30MB_Bare(benchmark::State &state)
{
    Bare(state, kLazyBody, ThirtyMegabyteChapter(), false);
}
BENCHMARK(BM_LazyBody30MB_Bare)->Unit(benchmark::kMillisecond);

void BM_LazyBody30MB_Engine(benchmark::State &state)
{
    Engine(state, kLazyBody, ThirtyMegabyteChapter(), false);
}
BENCHMARK(BM_LazyBody30MB_Engine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWithRatios(argc, argv,
                         {{"BM_FirstSearch_Engine", "BM_FirstSearch_Bare"},
                          {"BM_RepeatedSearch_EngineCache", "BM_RepeatedSearch_Bare"},
                          {"BM_LiteralAtTheEnd_Engine", "BM_LiteralAtTheEnd_Bare"},
                          {"BM_LazyBody30MB_Engine", "BM_LazyBody30MB_Bare"}});
}
