#include "CodePage.h"

#include "text/CodePageIcu.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <memory>
#include <vector>

// The two conversions every page, title and expression goes through are done
// here with tables: an ASCII run is copied as it is, a valid character is one
// table look-up. The tables are ICU's own mapping, read out of ICU once per
// process, and anything the tables do not cover (a broken sequence, a code
// outside the mapped ranges) is handed to ICU, so the result is always what
// ICU gives for the whole text.

namespace {

// The program's code page. GB18030 maps every Unicode character, and is
// byte-identical to GBK for every GBK character.
constexpr const char *kCodePage = "gb18030";
constexpr char16_t kQuestion = u'?';

struct ConverterCloser {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

std::string_view UpToZero(std::string_view text)
{
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// ICU's own substitute for a bad byte sequence is U+FFFD or U+001A depending
// on the converter; the program shows "?" for every one of them.
void QuestionMarkToU(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                     UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR) // reset, close, clone: nothing to write
        return;
    *err = U_ZERO_ERROR;
    const UChar question = kQuestion;
    ucnv_cbToUWriteUChars(args, &question, 1, 0, err);
}

// Opens a converter whose bad input and unmappable characters come out as "?".
Converter OpenConverter(const char *name)
{
    UErrorCode err = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &err));
    if (U_FAILURE(err) || !converter)
        return nullptr;
    ucnv_setToUCallBack(converter.get(), QuestionMarkToU, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err))
        return nullptr;
    // Only the direction into the code page needs it; charsets whose units are
    // wider than a byte (UTF-16, UTF-32) refuse a one-byte "?" and keep their own.
    UErrorCode substErr = U_ZERO_ERROR;
    ucnv_setSubstChars(converter.get(), "?", 1, &substErr);
    return converter;
}

// Opening a converter costs far more than converting a title, so each thread
// keeps one of each and resets it before use.
UConverter *CodePageConverter()
{
    thread_local const Converter converter = OpenConverter(kCodePage);
    return converter.get();
}

UConverter *Utf8Converter()
{
    thread_local const Converter converter = OpenConverter("utf-8");
    return converter.get();
}

// Converts all of `bytes` from `from` into `to` in one pass through a small
// pivot, appending to `out` in chunks.
void ConvertInto(UConverter *to, UConverter *from, std::string_view bytes, std::string &out)
{
    if (!to || !from)
        return;
    UChar pivot[1024];
    UChar *pivotSource = pivot;
    UChar *pivotTarget = pivot;
    char chunk[8192];
    const char *source = bytes.data();
    const char *const sourceEnd = source + bytes.size();
    bool reset = true;
    for (;;) {
        char *target = chunk;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_convertEx(to, from, &target, chunk + sizeof chunk, &source, sourceEnd, pivot, &pivotSource,
                       &pivotTarget, pivot + std::size(pivot), reset, true, &err);
        reset = false;
        out.append(chunk, static_cast<size_t>(target - chunk));
        if (err != U_BUFFER_OVERFLOW_ERROR)
            break;
    }
}

// --- tables ---------------------------------------------------------------

// Two-byte codes: lead 81..FE, trail 40..FE (7F is no trail).
constexpr size_t kTrails = 0xFE - 0x40 + 1;
constexpr size_t kTwoByteCodes = (0xFE - 0x81 + 1) * kTrails;
// Four-byte codes 81308130..8431A439 are the rest of the BMP, in order.
constexpr uint32_t kFourByteBmpCodes = 39420;
// Four-byte code 90308130 is U+10000; the supplementary planes follow in order.
constexpr uint32_t kSupplementaryStart = 189000;

uint32_t FourByteIndex(const unsigned char *p)
{
    return ((static_cast<uint32_t>(p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
}

void FourByteCode(uint32_t index, unsigned char *p)
{
    p[3] = static_cast<unsigned char>(0x30 + index % 10);
    index /= 10;
    p[2] = static_cast<unsigned char>(0x81 + index % 126);
    index /= 126;
    p[1] = static_cast<unsigned char>(0x30 + index % 10);
    p[0] = static_cast<unsigned char>(0x81 + index / 10);
}

// A table entry: up to four bytes, first byte lowest. For UTF-8 entries the
// top byte holds the length (a BMP character takes at most three bytes);
// code-page entries derive it from the bytes. 0: ask ICU.
size_t Utf8Encode(uint32_t cp, unsigned char *out)
{
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

uint32_t Utf8Entry(uint32_t cp)
{
    unsigned char bytes[4] = {};
    const size_t length = Utf8Encode(cp, bytes);
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(length) << 24);
}

size_t CodePageEntryLength(uint32_t entry)
{
    return entry >> 24 ? 4 : entry >> 8 ? 2 : 1;
}

// Decodes every code of `width` bytes in `codes` with ICU on its own and
// stores the UTF-8 of each that is one valid non-ASCII character at
// table[slots[k]].
void FillDecodeTable(const std::string &codes, size_t width, const std::vector<uint32_t> &slots,
                     std::vector<uint32_t> &table)
{
    const Converter converter = OpenConverter(kCodePage);
    if (!converter)
        return;
    std::vector<UChar> units(codes.size() + 16);
    std::vector<int32_t> offsets(units.size());
    UChar *target = units.data();
    const char *source = codes.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, codes.data() + codes.size(),
                   offsets.data(), true, &err);
    if (U_FAILURE(err))
        return;
    const size_t count = static_cast<size_t>(target - units.data());
    for (size_t k = 0; k < count;) {
        size_t end = k + 1;
        while (end < count && offsets[end] == offsets[k])
            ++end;
        uint32_t cp = units[k];
        if (end - k == 2 && U16_IS_LEAD(units[k]) && U16_IS_TRAIL(units[k + 1]))
            cp = U16_GET_SUPPLEMENTARY(units[k], units[k + 1]);
        const bool single = end - k == 1 || cp >= 0x10000;
        if (single && cp >= 0x80 && cp != 0xFFFD && !U_IS_SURROGATE(cp) && offsets[k] >= 0 &&
            static_cast<size_t>(offsets[k]) % width == 0)
            table[slots[static_cast<size_t>(offsets[k]) / width]] = Utf8Entry(cp);
        k = end;
    }
}

struct DecodeTables {
    std::vector<uint32_t> twoByte = std::vector<uint32_t>(kTwoByteCodes);
    std::vector<uint32_t> fourByte = std::vector<uint32_t>(kFourByteBmpCodes);

    DecodeTables()
    {
        std::string codes;
        std::vector<uint32_t> slots;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                codes += static_cast<char>(lead);
                codes += static_cast<char>(trail);
                slots.push_back(static_cast<uint32_t>((lead - 0x81) * kTrails + (trail - 0x40)));
            }
        }
        FillDecodeTable(codes, 2, slots, twoByte);
        codes.clear();
        slots.clear();
        for (uint32_t index = 0; index < kFourByteBmpCodes; ++index) {
            unsigned char code[4];
            FourByteCode(index, code);
            codes.append(reinterpret_cast<const char *>(code), 4);
            slots.push_back(index);
        }
        FillDecodeTable(codes, 4, slots, fourByte);
    }
};

const DecodeTables &Decoding()
{
    static const DecodeTables tables;
    return tables;
}

// Code-page bytes of every BMP character, from ICU's encoder.
struct EncodeTable {
    std::vector<uint32_t> bmp = std::vector<uint32_t>(0x10000);

    EncodeTable()
    {
        const Converter converter = OpenConverter(kCodePage);
        if (!converter)
            return;
        std::vector<UChar> units;
        for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
            if (!U_IS_SURROGATE(cp))
                units.push_back(static_cast<UChar>(cp));
        }
        std::string bytes(units.size() * 4 + 16, '\0');
        std::vector<int32_t> offsets(bytes.size());
        char *target = bytes.data();
        const UChar *source = units.data();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(converter.get(), &target, bytes.data() + bytes.size(), &source,
                         units.data() + units.size(), offsets.data(), true, &err);
        if (U_FAILURE(err))
            return;
        const size_t count = static_cast<size_t>(target - bytes.data());
        for (size_t k = 0; k < count;) {
            size_t end = k + 1;
            while (end < count && offsets[end] == offsets[k])
                ++end;
            const size_t length = end - k;
            if (offsets[k] >= 0 && (length == 1 || length == 2 || length == 4)) {
                uint32_t entry = 0;
                for (size_t b = 0; b < length; ++b)
                    entry |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[k + b])) << (8 * b);
                // A two-byte entry needs a non-zero second byte, a four-byte one a
                // non-zero fourth, for its length to be read back.
                if (CodePageEntryLength(entry) == length)
                    bmp[units[static_cast<size_t>(offsets[k])]] = entry;
            }
            k = end;
        }
    }
};

const EncodeTable &Encoding()
{
    static const EncodeTable table;
    return table;
}

// Length of the run of ASCII bytes at the start of [p, end).
size_t AsciiRun(const unsigned char *p, const unsigned char *end)
{
    const unsigned char *start = p;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return static_cast<size_t>(p - start);
}

// Stores the first `length` bytes of a table entry (first byte lowest) at
// `cur` with one 4-byte write (the room after `cur` holds 4 bytes) and gives
// back the place after them.
char *StoreEntry(char *cur, uint32_t entry, size_t length)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(cur, &entry, 4);
    } else {
        for (size_t b = 0; b < 4; ++b)
            cur[b] = static_cast<char>(entry >> (8 * b));
    }
    return cur + length;
}

// Output written through a small buffer on the stack and added to the string
// a chunk at a time: a character costs a store, not a string append, and a
// short text ends up in one allocation of its own size.
class Output {
public:
    explicit Output(std::string &out) : m_out(out) {}
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { Flush(); }

    // Writes the first `length` bytes of `entry` (first byte lowest).
    void Entry(uint32_t entry, size_t length)
    {
        Room(4);
        m_cur = StoreEntry(m_cur, entry, length);
    }

    void Append(const char *bytes, size_t length)
    {
        if (length > static_cast<size_t>(m_end - m_cur)) {
            Flush();
            if (length > kSize / 2) {
                m_out.append(bytes, length);
                return;
            }
        }
        std::memcpy(m_cur, bytes, length);
        m_cur += length;
    }

    // Hands the string over for a direct append (ICU's stretches).
    std::string &Flushed()
    {
        Flush();
        return m_out;
    }

private:
    static constexpr size_t kSize = 4096;

    void Room(size_t length)
    {
        if (static_cast<size_t>(m_end - m_cur) < length)
            Flush();
    }

    void Flush()
    {
        m_out.append(m_buffer, static_cast<size_t>(m_cur - m_buffer));
        m_cur = m_buffer;
    }

    std::string &m_out;
    char m_buffer[kSize];
    char *m_cur = m_buffer;
    char *const m_end = m_buffer + kSize;
};

bool InRange(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

// Decodes the code-page character at p; 0 when the tables do not know it.
// `length` receives its size in bytes.
uint32_t DecodeCodePage(const DecodeTables &tables, const unsigned char *p, const unsigned char *end,
                        size_t &length)
{
    if (!InRange(p[0], 0x81, 0xFE) || end - p < 2)
        return 0;
    const unsigned char trail = p[1];
    if (InRange(trail, 0x40, 0xFE) && trail != 0x7F) {
        length = 2;
        return tables.twoByte[(p[0] - 0x81) * kTrails + (trail - 0x40)];
    }
    if (!InRange(trail, 0x30, 0x39) || end - p < 4 || !InRange(p[2], 0x81, 0xFE) || !InRange(p[3], 0x30, 0x39))
        return 0;
    length = 4;
    const uint32_t index = FourByteIndex(p);
    if (index < kFourByteBmpCodes)
        return tables.fourByte[index];
    if (index >= kSupplementaryStart && index - kSupplementaryStart < 0x100000)
        return 0x80000000u | (0x10000 + index - kSupplementaryStart); // a code point, not an entry
    return 0;
}

// Decodes the valid UTF-8 character at p; 0 when it is not one.
uint32_t DecodeUtf8(const unsigned char *p, const unsigned char *end, size_t &length)
{
    const unsigned char lead = p[0];
    const auto cont = [&](size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return end - p > static_cast<std::ptrdiff_t>(k) && InRange(p[k], low, high);
    };
    if (InRange(lead, 0xC2, 0xDF) && cont(1)) {
        length = 2;
        return ((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    }
    if (InRange(lead, 0xE0, 0xEF)) {
        const bool second = lead == 0xE0 ? cont(1, 0xA0) : lead == 0xED ? cont(1, 0x80, 0x9F) : cont(1);
        if (!second || !cont(2))
            return 0;
        length = 3;
        return ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    }
    if (InRange(lead, 0xF0, 0xF4)) {
        const bool second = lead == 0xF0 ? cont(1, 0x90) : lead == 0xF4 ? cont(1, 0x80, 0x8F) : cont(1);
        if (!second || !cont(2) || !cont(3))
            return 0;
        length = 4;
        return ((lead & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    }
    return 0;
}

// The stretch ICU converts for a character the tables do not decode: up to
// and with the next byte that cannot continue any sequence (`isBoundary`), so
// that ICU sees the broken sequence with what ends it, as it would in the
// whole text, and the fast loop resumes where ICU's state is clean again.
template <typename IsBoundary>
size_t IcuStretch(const unsigned char *p, const unsigned char *end, IsBoundary isBoundary)
{
    const unsigned char *q = p + 1;
    while (q < end && !isBoundary(*q))
        ++q;
    return static_cast<size_t>((q < end ? q + 1 : end) - p);
}

} // namespace

std::string IcuGbkToUtf8(std::string_view gbk)
{
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 2);
    ConvertInto(Utf8Converter(), CodePageConverter(), gbk, out);
    return out;
}

std::string IcuUtf8ToGbk(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 3);
    ConvertInto(CodePageConverter(), Utf8Converter(), utf8, out);
    return out;
}

// Output into a caller's buffer known to be large enough for anything the
// tables give; ICU's stretches are not written there.
class BufferOutput {
public:
    explicit BufferOutput(char *buffer) : m_cur(buffer) {}

    void Entry(uint32_t entry, size_t length) { m_cur = StoreEntry(m_cur, entry, length); }

    void Append(const char *bytes, size_t length)
    {
        std::memcpy(m_cur, bytes, length);
        m_cur += length;
    }

    char *End() const { return m_cur; }

private:
    char *m_cur;
};

// Decodes code-page text that is not all ASCII into `output`; false when a
// stretch needs ICU and `icu` is null.
template <typename Sink>
bool DecodeCodePageText(const unsigned char *p, const unsigned char *end, Sink &output, Output *icu)
{
    const DecodeTables &tables = Decoding();
    while (p < end) {
        const size_t run = AsciiRun(p, end);
        if (run) {
            output.Append(reinterpret_cast<const char *>(p), run);
            p += run;
            continue;
        }
        size_t length = 0;
        const uint32_t entry = DecodeCodePage(tables, p, end, length);
        if (entry & 0x80000000u) {
            unsigned char bytes[4];
            output.Append(reinterpret_cast<const char *>(bytes), Utf8Encode(entry & 0x7FFFFFFFu, bytes));
        } else if (entry) {
            output.Entry(entry, entry >> 24);
        } else {
            if (!icu)
                return false;
            // Bytes below 0x30 are never part of a multi-byte character.
            length = IcuStretch(p, end, [](unsigned char c) { return c < 0x30; });
            ConvertInto(Utf8Converter(), CodePageConverter(),
                        std::string_view(reinterpret_cast<const char *>(p), length), icu->Flushed());
        }
        p += length;
    }
    return true;
}

// Texts this short are converted without reserving room first: the output
// buffer's one append gives them a string of their own size.
constexpr size_t kShortText = 256;

std::string GbkToUtf8(std::string_view gbk)
{
    gbk = UpToZero(gbk);
    std::string out;
    if (gbk.empty())
        return out;
    // A two-byte character takes at most three bytes in UTF-8, a four-byte
    // one four, a broken byte one "?".
    const auto *p = reinterpret_cast<const unsigned char *>(gbk.data());
    const unsigned char *const end = p + gbk.size();
    if (AsciiRun(p, end) == gbk.size())
        return out.assign(gbk);
    if (gbk.size() > kShortText)
        out.reserve(gbk.size() + gbk.size() / 2);
    Output output(out);
    DecodeCodePageText(p, end, output, &output);
    output.Flushed();
    return out;
}

size_t GbkToUtf8(std::string_view gbk, char *buffer, size_t capacity)
{
    gbk = UpToZero(gbk);
    if (gbk.size() + gbk.size() / 2 + 4 > capacity)
        return kDoesNotFit;
    const auto *p = reinterpret_cast<const unsigned char *>(gbk.data());
    const unsigned char *const end = p + gbk.size();
    BufferOutput output(buffer);
    if (!DecodeCodePageText(p, end, output, nullptr))
        return kDoesNotFit;
    return static_cast<size_t>(output.End() - buffer);
}

std::string Utf8ToGbk(std::string_view utf8)
{
    utf8 = UpToZero(utf8);
    std::string out;
    if (utf8.empty())
        return out;
    // Three UTF-8 bytes become at most four code-page bytes, and every other
    // character keeps or shrinks its size.
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const unsigned char *const end = p + utf8.size();
    if (AsciiRun(p, end) == utf8.size())
        return out.assign(utf8);
    if (utf8.size() > kShortText)
        out.reserve(utf8.size() + utf8.size() / 3);
    const uint32_t *const bmp = Encoding().bmp.data();
    Output output(out); // flushed before the return below
    while (p < end) {
        const size_t run = AsciiRun(p, end);
        if (run) {
            output.Append(reinterpret_cast<const char *>(p), run);
            p += run;
            continue;
        }
        size_t length = 0;
        const uint32_t cp = DecodeUtf8(p, end, length);
        const uint32_t entry = cp && cp < 0x10000 ? bmp[cp] : 0;
        if (entry) {
            output.Entry(entry, CodePageEntryLength(entry));
        } else if (cp >= 0x10000) {
            unsigned char code[4];
            FourByteCode(kSupplementaryStart + (cp - 0x10000), code);
            output.Append(reinterpret_cast<const char *>(code), 4);
        } else {
            // An ASCII byte never continues a UTF-8 sequence.
            length = IcuStretch(p, end, [](unsigned char c) { return c < 0x80; });
            ConvertInto(CodePageConverter(), Utf8Converter(),
                        std::string_view(reinterpret_cast<const char *>(p), length), output.Flushed());
        }
        p += length;
    }
    output.Flushed();
    return out;
}

bool CharsetToGbk(std::string_view bytes, std::string_view charset, std::string &out)
{
    // An empty name would open ICU's default converter; a zero byte would cut
    // the name short. Neither names a charset.
    if (charset.empty() || charset.find('\0') != std::string_view::npos)
        return false;
    const Converter source = OpenConverter(std::string(charset).c_str());
    if (!source || !CodePageConverter())
        return false;
    std::string converted;
    converted.reserve(bytes.size() + bytes.size() / 4);
    ConvertInto(CodePageConverter(), source.get(), bytes, converted);
    out = std::move(converted);
    return true;
}
