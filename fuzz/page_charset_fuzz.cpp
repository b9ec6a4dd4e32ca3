// Deciding a page's charset reads what a stranger's server sent: its
// Content-Type and its bytes. Whatever they are, the decision ends, the text
// stops before any zero character, and the UTF-8 detection agrees with a
// plain validity check of the bytes.
// Input: option bits (unused), Content-Type value, 0, body.

#include "FuzzInput.h"
#include "Utf8Check.h"

#include "fetch/PageCharset.h"

#include <string>

namespace {

bool HasNonAscii(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size, 2);
    const std::string_view contentType = input.parts[0];
    const std::string_view body = input.parts[1];

    const DecodedPage page = DecodePage(body, contentType);
    FUZZ_CHECK(page.text.find('\0') == std::string::npos);
    FUZZ_CHECK(!page.charset.empty() && !page.reason.empty());

    // Whole, well-formed UTF-8 with something beyond ASCII is detected as
    // such; bytes that are no UTF-8 at all before their end never are.
    if (IsValidUtf8(body))
        FUZZ_CHECK(LooksLikeUtf8(body) == HasNonAscii(body));
    if (LooksLikeUtf8(body)) {
        // Only a character cut off at the very end may be incomplete.
        bool validUpToTheCut = false;
        for (size_t cut = 0; cut <= 3 && cut <= body.size() && !validUpToTheCut; ++cut)
            validUpToTheCut = IsValidUtf8(body.substr(0, body.size() - cut));
        FUZZ_CHECK(validUpToTheCut);
    }
    return 0;
}
