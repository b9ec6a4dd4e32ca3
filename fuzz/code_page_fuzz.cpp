// Pages and files arrive in any character set and any state of repair: the
// conversions to and from the code page never fail as a whole, always give
// well-formed UTF-8, and keep what the code page can hold.
// Input: option bits (unused), charset name, 0, bytes.

#include "FuzzInput.h"
#include "Utf8Check.h"

#include "text/CodePage.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size, 2);
    const std::string_view bytes = input.parts[1];
    const std::string_view text = bytes.substr(0, bytes.find('\0')); // both directions stop there

    // Code page -> UTF-8 -> code page: after one pass, the text is stable.
    const std::string utf8 = GbkToUtf8(bytes);
    FUZZ_CHECK(IsValidUtf8(utf8));
    FUZZ_CHECK(utf8.find('\0') == std::string::npos);
    FUZZ_CHECK(GbkToUtf8(Utf8ToGbk(utf8)) == utf8);

    // UTF-8 -> code page -> UTF-8: GB18030 holds every character, so
    // well-formed UTF-8 comes back byte for byte.
    const std::string gbk = Utf8ToGbk(bytes);
    if (IsValidUtf8(text))
        FUZZ_CHECK(GbkToUtf8(gbk) == text);

    std::string decoded;
    if (CharsetToGbk(bytes, input.parts[0], decoded))
        FUZZ_CHECK(IsValidUtf8(GbkToUtf8(decoded)));
    return 0;
}
