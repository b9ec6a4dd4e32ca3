// Cookies and header lines come from servers: merging, splitting and
// searching them never crashes, and each cut gives back a piece of the text
// it was cut from.
// Input: option bits (the low 7 a start position around 0, 128 ignore
// case), text, 0, marker or second text, 0, third text.

#include "FuzzInput.h"

#include "fetch/CookieUtils.h"
#include "fetch/HeaderUtils.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size, 3);
    const std::string_view text = input.parts[0];
    const std::string_view marker = input.parts[1];
    const int startPos = static_cast<int>(input.flags & 0x7f) - 64;
    const bool ignoreCase = input.flag(7);

    std::string oldCookies(text);
    std::string newCookies(marker);
    const std::string merged = MergeCookies(oldCookies, newCookies);
    FUZZ_CHECK(oldCookies == merged);
    (void)CookieName(text);
    (void)RemoveDuplicateItems(text, marker);

    const std::string headers = NormalizeHeaderNames(text);
    FUZZ_CHECK(!std::string_view(headers).ends_with("\r\n"));
    (void)HeaderValue(text, marker);
    (void)CapitalizeFirst(text);

    FUZZ_CHECK(text.starts_with(TextBefore(text, marker, startPos, ignoreCase)));
    FUZZ_CHECK(text.ends_with(TextAfter(text, marker, startPos, ignoreCase)));
    FUZZ_CHECK(text.find(TextBetween(text, marker, input.parts[2], startPos, ignoreCase)) != std::string_view::npos);
    return 0;
}
