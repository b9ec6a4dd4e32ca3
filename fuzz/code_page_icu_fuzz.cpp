// The table-driven code-page conversions against ICU's converter: any bytes,
// read as code-page text and as UTF-8, convert to exactly what ICU gives
// (both stop at the first zero byte, which ICU is not handed). The form that
// writes into a buffer gives the same text or says that it cannot.

#include "FuzzInput.h"

#include "text/CodePage.h"
#include "text/CodePageIcu.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string_view text = bytes.substr(0, bytes.find('\0'));

    const std::string utf8 = GbkToUtf8(bytes);
    FUZZ_CHECK(utf8 == IcuGbkToUtf8(text));
    FUZZ_CHECK(Utf8ToGbk(bytes) == IcuUtf8ToGbk(text));

    std::string buffer(text.size() * 4 + 16, '\0');
    const size_t written = GbkToUtf8(bytes, buffer.data(), buffer.size());
    if (written != kDoesNotFit)
        FUZZ_CHECK(buffer.compare(0, written, utf8) == 0 && written == utf8.size());
    return 0;
}
