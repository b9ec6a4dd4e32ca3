// Pages built to hurt repeat a few tags hundreds of thousands of times
// (nested lists, ruby text, option groups, foreign content). A plain fuzzer
// seldom grows an input that far, so here a short input describes a long
// page: HtmlToText must stay fast and within its stack whatever is repeated.
// Input: two bytes (little-endian) times 16 = how often the unit repeats,
// then prefix, 0, unit, 0, suffix. The page is kept under 4 MB.

#include "FuzzInput.h"

#include "text/HtmlToText.h"

#include <chrono>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t kMaxPage = 4u * 1024u * 1024u;
    if (size < 2)
        return 0;
    size_t repeat = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) * 16;
    const FuzzInput input(data + 1, size - 1, 3); // its "flags" byte is data[1]
    const std::string_view prefix = input.parts[0];
    const std::string_view unit = input.parts[1];
    const std::string_view suffix = input.parts[2];
    if (unit.empty())
        repeat = 0;
    else if (prefix.size() + suffix.size() + repeat * unit.size() > kMaxPage)
        repeat = (kMaxPage - std::min(kMaxPage, prefix.size() + suffix.size())) / unit.size();

    std::string page;
    page.reserve(prefix.size() + repeat * unit.size() + suffix.size());
    page += prefix;
    for (size_t i = 0; i < repeat; ++i)
        page += unit;
    page += suffix;
    // A page that cannot be converted in a few seconds is given up as too
    // complex (the sanitizers slow the parser down several times).
    HtmlToTextLimits limits;
    limits.timeLimit = std::chrono::seconds(5);
    FUZZ_CHECK(HtmlToTextWithin(page, limits).outcome != HtmlToTextOutcome::Stopped);
    return 0;
}
