// The hand-written join of a page's links gives what libcurl's URL API
// gives, for any page address and any link: the same address, or a refusal
// from both.
// Input: option bits (unused), page address, 0, link.

#include "FuzzInput.h"

#include "fetch/LinkJoin.h"

#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size, 2);
    const LinkJoin page(input.parts[0]);
    const std::string_view link = input.parts[1];
    const std::optional<std::string> byHand = page.JoinByHand(link);
    const std::optional<std::string> reference = page.JoinWithUrlApi(link);
    FUZZ_CHECK(!byHand || byHand == reference);
    FUZZ_CHECK(page.Join(link) == reference);
    return 0;
}
