// The single pass of HtmlToText stands in for the full parse on the pages it
// takes: for any UTF-8 fragment it takes, its text must be the full parse's.

#include "FuzzInput.h"
#include "Utf8Check.h"

#include "text/HtmlToTextPaths.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The comparison needs no long pages, and the full parse of one is slow.
    if (size > 64 * 1024)
        return 0;
    const std::string_view html(reinterpret_cast<const char *>(data), size);
    if (!IsValidUtf8(html))
        return 0; // both paths take the UTF-8 the code page conversion gives
    std::string text;
    if (SimpleHtmlToText(html, text))
        FUZZ_CHECK(text == ParsedHtmlToText(html));
    return 0;
}
