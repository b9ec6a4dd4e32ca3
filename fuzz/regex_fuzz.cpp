// A source expression and a page, both the user's or a stranger's: any
// pattern over any subject must end with a result or a calm refusal.
// Input: option bits (1 case-sensitive, 2 multiline, 4 global, 8 quote
// token), pattern, 0, subject, 0, replacement.

#include "FuzzInput.h"

#include "text/FindText.h"
#include "text/HtmlToText.h"
#include "text/RegexEngine.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size, 3);
    const std::string_view pattern = input.parts[0];
    const std::string_view subject = input.parts[1];

    RegexEngine engine;
    const bool ok = engine.Search(pattern, subject, input.flag(0), input.flag(1), input.flag(2), input.flag(3));
    const int count = engine.MatchCount();
    FUZZ_CHECK(count >= 0);
    FUZZ_CHECK(ok || count == 0);
    FUZZ_CHECK(input.flag(2) || count <= 1);
    const int groups = engine.SubMatchCount();
    FUZZ_CHECK(groups >= 0);
    for (int match = 1; match <= std::min(count, 64); ++match) {
        for (int group = 0; group <= std::min(groups, 16); ++group)
            (void)engine.SubMatch(match, group);
        (void)engine.MatchText(match);
    }
    FUZZ_CHECK(engine.SubMatch(count + 1, 0).empty());
    FUZZ_CHECK(engine.SubMatch(1, groups + 1).empty());
    FUZZ_CHECK(engine.SubMatch(0, 0).empty());
    (void)engine.Replace(input.parts[2]);
    (void)LastMatchGroup(subject, pattern);
    return 0;
}
