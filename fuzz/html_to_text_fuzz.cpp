// Chapter pages come from strangers: any bytes, however deep, broken or
// large, must turn into text promptly and without a crash.

#include "FuzzInput.h"

#include "text/HtmlToText.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = HtmlToText(std::string_view(reinterpret_cast<const char *>(data), size));
    // Every line break of the result is CR LF.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            FUZZ_CHECK(i > 0 && text[i - 1] == '\r');
    }
    return 0;
}
