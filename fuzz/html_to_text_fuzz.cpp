// Chapter pages come from strangers: any bytes, however deep, broken or
// large, must turn into text promptly and without a crash.

#include "FuzzInput.h"

#include "text/HtmlToText.h"

#include <chrono>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A page that cannot be converted in a few seconds is given up as too
    // complex (the sanitizers slow the parser down several times).
    HtmlToTextLimits limits;
    limits.timeLimit = std::chrono::seconds(5);
    const HtmlToTextResult result =
        HtmlToTextWithin(std::string_view(reinterpret_cast<const char *>(data), size), limits);
    FUZZ_CHECK(result.outcome != HtmlToTextOutcome::Stopped);
    const std::string &text = result.text;
    // Every line break of the result is CR LF.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            FUZZ_CHECK(i > 0 && text[i - 1] == '\r');
    }
    return 0;
}
