// Code-page conversions against glibc iconv with one reused descriptor, in
// one run (ratios at the end): about a megabyte of mixed Chinese and ASCII
// like a fetched page, and 2,000 short chapter titles one by one like a
// chapter list.
#include "BenchRatio.h"

#include "text/CodePage.h"

#include <iconv.h>

#include <string>
#include <vector>

namespace {

// About a megabyte of mixed Chinese and ASCII, like a fetched page.
std::string PageUtf8()
{
    // Appends whole copies of one fixed line until the page reaches 1 MiB (1,048,576 bytes), so it
    // ends slightly past that size.
    std::string page;
    while (page.size() < (1u << 20))
        page += "<p>\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0 chapter one, \xE6\x96\x97\xE7\xA0\xB4\xE8\x8B\x8D\xE7\xA9\xB9</p>\n";
    return page;
}

const std::vector<std::string> &TitlesUtf8()
{
    // Built once on first use and shared by every title benchmark, so building the list is never
    // timed.
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> out;
        for (int i = 1; i <= 2000; ++i)
            out.push_back("第" + std::to_string(i) + "章 风起云涌之夜");
        return out;
    }();
    return titles;
}

const std::vector<std::string> &TitlesGbk()
{
    // Converted from TitlesUtf8 once, so the GBK-to-UTF-8 benchmarks start from the same titles.
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> out;
        for (const std::string &title : TitlesUtf8())
            out.push_back(Utf8ToGbk(title));
        return out;
    }();
    return titles;
}

// iconv with one descriptor for the whole run, reset before each text.
class Iconv {
public:
    Iconv(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() { iconv_close(m_cd); }

    std::string operator()(const std::string &text)
    {
        // Calling iconv with null input and output pointers resets the descriptor's shift state,
        // so the previous text cannot affect this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // The output buffer is twice the input plus 16 bytes: a 1,000-byte text gets 2,016 bytes.
        std::string out(text.size() * 2 + 16, '\0');
        // iconv takes a non-const input pointer, but it only reads through it.
        char *in = const_cast<char *>(text.data());
        size_t inLeft = text.size();
        char *outPtr = out.data();
        size_t outLeft = out.size();
        iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
        // outLeft is the unused tail of the buffer, so cutting it off keeps exactly the bytes
        // written.
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t m_cd;
};

void BM_Utf8ToGbk(benchmark::State &state)
{
    const std::string page = PageUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf8ToGbk(page));
    // The input page's size per iteration lets the report show throughput next to the time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Utf8ToGbk)->Unit(benchmark::kMicrosecond);

void BM_Utf8ToGbk_Iconv(benchmark::State &state)
{
    const std::string page = PageUtf8();
    Iconv convert("GB18030", "UTF-8");
    for (auto _ : state)
        benchmark::DoNotOptimize(convert(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Utf8ToGbk_Iconv)->Unit(benchmark::kMicrosecond);

void BM_GbkToUtf8(benchmark::State &state)
{
    // The input is converted to the code page once, before timing starts.
    const std::string page = Utf8ToGbk(PageUtf8());
    for (auto _ : state)
        benchmark::DoNotOptimize(GbkToUtf8(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_GbkToUtf8)->Unit(benchmark::kMicrosecond);

void BM_GbkToUtf8_Iconv(benchmark::State &state)
{
    const std::string page = Utf8ToGbk(PageUtf8());
    Iconv convert("UTF-8", "GB18030");
    for (auto _ : state)
        benchmark::DoNotOptimize(convert(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_GbkToUtf8_Iconv)->Unit(benchmark::kMicrosecond);

void BM_TitlesUtf8ToGbk(benchmark::State &state)
{
    // Each iteration converts all 2,000 titles one by one, so per-call cost outweighs per-byte
    // cost.
    for (auto _ : state) {
        for (const std::string &title : TitlesUtf8())
            benchmark::DoNotOptimize(Utf8ToGbk(title));
    }
}
BENCHMARK(BM_TitlesUtf8ToGbk)->Unit(benchmark::kMicrosecond);

void BM_TitlesUtf8ToGbk_Iconv(benchmark::State &state)
{
    // The descriptor is opened once outside the loop; each title pays only for the reset and the
    // conversion.
    Iconv convert("GB18030", "UTF-8");
    for (auto _ : state) {
        for (const std::string &title : TitlesUtf8())
            benchmark::DoNotOptimize(convert(title));
    }
}
BENCHMARK(BM_TitlesUtf8ToGbk_Iconv)->Unit(benchmark::kMicrosecond);

void BM_TitlesGbkToUtf8(benchmark::State &state)
{
    for (auto _ : state) {
        for (const std::string &title : TitlesGbk())
            benchmark::DoNotOptimize(GbkToUtf8(title));
    }
}
BENCHMARK(BM_TitlesGbkToUtf8)->Unit(benchmark::kMicrosecond);

void BM_TitlesGbkToUtf8_Iconv(benchmark::State &state)
{
    Iconv convert("UTF-8", "GB18030");
    for (auto _ : state) {
        for (const std::string &title : TitlesGbk())
            benchmark::DoNotOptimize(convert(title));
    }
}
BENCHMARK(BM_TitlesGbkToUtf8_Iconv)->Unit(benchmark::kMicrosecond);

void BM_CharsetToGbkUtf8(benchmark::State &state)
{
    const std::string page = PageUtf8();
    // out is declared outside the loop, so each iteration passes the same string to CharsetToGbk.
    std::string out;
    for (auto _ : state) {
        CharsetToGbk(page, "utf-8", out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CharsetToGbkUtf8)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Each pair is task then reference. The last pair measures CharsetToGbk with "utf-8" on the
    // same page against the plain iconv UTF-8 conversion. A ratio line appears only when both
    // sides ran.
    return RunWithRatios(argc, argv,
                         {{"BM_Utf8ToGbk", "BM_Utf8ToGbk_Iconv"},
                          {"BM_GbkToUtf8", "BM_GbkToUtf8_Iconv"},
                          {"BM_TitlesUtf8ToGbk", "BM_TitlesUtf8ToGbk_Iconv"},
                          {"BM_TitlesGbkToUtf8", "BM_TitlesGbkToUtf8_Iconv"},
                          {"BM_CharsetToGbkUtf8", "BM_Utf8ToGbk_Iconv"}});
}
