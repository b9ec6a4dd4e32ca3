/*
 * Checks a byte string as UTF-8 for the fuzz targets, decoding one sequence at a time from its
 * lead byte.
 */
#pragma once

#include <string_view>

// True when `text` is well-formed UTF-8: shortest forms only, no surrogates,
// nothing above U+10FFFF.
inline bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t value = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, and 0xf4 is the last lead
        // that can reach U+10FFFF.
        if (b >= 0xc2 && b <= 0xdf) {
            length = 2;
            value = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            length = 3;
            value = b & 0x0f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            length = 4;
            value = b & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (c & 0x3f);
        }
        // For example, E0 80 80 decodes to 0 and is refused as overlong, while ED A0 80 gives
        // 0xD800, a surrogate.
        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10ffff ||
            (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}
