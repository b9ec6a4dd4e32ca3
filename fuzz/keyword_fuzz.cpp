// The search keyword goes into an address: whatever the user typed, both
// encoded forms are plain printable ASCII, and the percent form gives the
// bytes back.
// Input: option bits (1 keep unreserved, 2 convert to UTF-8, 4 keep
// brackets, 8 keep punctuation), keyword.

#include "FuzzInput.h"

#include "text/KeywordEncoding.h"

#include <string>

namespace {

bool PrintableAscii(const std::string &text)
{
    for (const char c : text) {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

int Hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string PercentDecoded(const std::string &text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
            bytes += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size, 1);
    const std::string_view keyword = input.parts[0];
    const std::string_view text = keyword.substr(0, keyword.find('\0'));

    const std::string percent = EncodeKeywordUtf8(keyword, input.flag(0), input.flag(1));
    FUZZ_CHECK(PrintableAscii(percent));
    if (!input.flag(1))
        FUZZ_CHECK(PercentDecoded(percent) == text);

    const std::string escaped = EncodeKeywordEscape(keyword, input.flag(2), input.flag(3));
    FUZZ_CHECK(PrintableAscii(escaped));
    return 0;
}
