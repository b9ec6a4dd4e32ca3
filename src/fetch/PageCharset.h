#pragma once

#include <string>
#include <string_view>

// Turning a fetched page's bytes into the program's code-page text, with the
// charset chosen the way a browser chooses it:
//   1. a byte-order mark (UTF-8, UTF-16LE, UTF-16BE) - the mark itself is
//      never part of the text;
//   2. the charset parameter of the HTTP Content-Type;
//   3. a charset named by a meta tag within the page's first 1,024 bytes;
//   4. UTF-8 when the page declares nothing but its bytes are UTF-8 (well
//      formed, with characters beyond ASCII), as browsers detect it: many
//      sites send UTF-8 without saying so, and Chinese text in GBK is
//      practically never well-formed UTF-8;
//   5. GBK (the bytes are taken as code-page text as they came).
// A charset name that no converter knows is passed over for the next rule.
// The text ends before its first zero character, as every page text does.
//
//   const DecodedPage page = DecodePage(result.body, ContentTypeOf(result.rawHeaders));
//   use(page.text); report.charset = page.charset; report.charsetReason = page.reason;

// Why a charset was chosen; the texts the debug window and the CLI show.
inline constexpr const char *kCharsetByBom = "byte-order mark";
inline constexpr const char *kCharsetByContentType = "Content-Type";
inline constexpr const char *kCharsetByMeta = "meta";
inline constexpr const char *kCharsetByDetection = "detected";
inline constexpr const char *kCharsetByDefault = "default";
inline constexpr const char *kCharsetByUser = "user"; // the user's transcoding choice

struct DecodedPage {
    std::string text;    // code page, up to the first zero character
    std::string charset; // what the bytes were read as: "UTF-8", "UTF-16LE", "GBK", "big5" ...
    std::string reason;  // one of the kCharsetBy... texts
};

// `contentType` is the value of the response's Content-Type header (empty
// when there was none).
DecodedPage DecodePage(std::string_view body, std::string_view contentType);

// The charset parameter of a Content-Type value, lower case and unquoted:
// "text/html; Charset=\"UTF-8\"" -> "utf-8". Empty when there is none.
std::string ContentTypeCharset(std::string_view contentType);

// The value of the (last) Content-Type line of a raw response header block;
// the name is matched without regard to case. Empty when there is none.
std::string ContentTypeOf(std::string_view rawHeaders);

// True when `bytes` hold at least one character beyond ASCII and are
// well-formed UTF-8 otherwise (a sequence cut off at the very end counts as
// well formed: the page may have been cut there).
bool LooksLikeUtf8(std::string_view bytes);

// The charset that a meta tag in the first 1,024 bytes of `bytes` declares,
// as the page spells it; empty when there is none.
std::string MetaCharset(std::string_view bytes);
