#include "text/RegexCheck.h"

#include "text/CodePage.h"
#include "text/RegexEngine.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>

namespace
{

struct CodeFree {
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
    void operator()(pcre2_compile_context *context) const { pcre2_compile_context_free(context); }
};

// Characters (not bytes) of UTF-8 text before byte `offset`.
int CharactersBefore(std::string_view utf8, std::size_t offset)
{
    int count = 0;
    for (std::size_t i = 0; i < offset && i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

} // namespace

RegexCheckResult CheckRegex(std::string_view pattern, bool quoteToken)
{
    RegexCheckResult result;
    if (pattern.empty()) {
        result.message = "the expression is empty";
        return result;
    }
    // The engine itself decides whether the expression can be used.
    RegexEngine engine;
    const bool usable = engine.Search(pattern, std::string_view("x"), true, true, true, quoteToken);

    // The library's own compile of the expression as written gives the
    // message, the place and the group count (the engine's rewriting of
    // anchors, case and unknown escapes adds no group and removes no error
    // but the ones it exists to forgive, which the extra option forgives too).
    const std::string utf8 = GbkToUtf8(engine.PatternText());
    std::unique_ptr<pcre2_compile_context, CodeFree> context(pcre2_compile_context_create(nullptr));
    if (context)
        pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL);
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<pcre2_code, CodeFree> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(),
                      PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS, &error,
                      &offset, context.get()));
    if (code) {
        uint32_t groups = 0;
        pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
        result.groups = static_cast<int>(groups);
    }
    if (usable) {
        result.ok = true;
        return result;
    }
    if (code) {
        // Usable by the library but refused by the engine (its limits).
        result.message = "the expression cannot be used";
        return result;
    }
    PCRE2_UCHAR buffer[256] = {};
    if (pcre2_get_error_message(error, buffer, sizeof buffer) > 0)
        result.message = reinterpret_cast<const char *>(buffer);
    else
        result.message = "invalid expression";
    // The library names the place where it noticed; past the end is the last character.
    result.position = std::min(CharactersBefore(utf8, offset) + 1, std::max(1, CharactersBefore(utf8, utf8.size())));
    return result;
}
