/*
 * Compiles a translated expression once into PCRE2 code with JIT code added. It records the
 * capture count and memory size, and frees the code when the program is destroyed. MeaningOptions
 * and Newline are shared with PlainGlobalMatch, so both compile the same expression with the same
 * meaning.
 */
#include "text/RegexProgram.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

struct CompileContextFree {
    void operator()(pcre2_compile_context *context) const { pcre2_compile_context_free(context); }
};

} // namespace

uint32_t RegexProgram::MeaningOptions(bool multiline)
{
    // Without `multiline`, PCRE2_DOLLAR_ENDONLY makes "$" match only at the very end, not before a
    // final newline.
    uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                       PCRE2_NEVER_BACKSLASH_C;
    if (!multiline)
        options |= PCRE2_DOLLAR_ENDONLY;
    return options;
}

uint32_t RegexProgram::Newline()
{
    // A dot matches no line break: neither "\n" nor "\r".
    return PCRE2_NEWLINE_ANYCRLF;
}

std::shared_ptr<const RegexProgram> RegexProgram::Compile(std::string_view translated, bool multiline)
{
    const std::unique_ptr<pcre2_compile_context, CompileContextFree> context(pcre2_compile_context_create(nullptr));
    if (!context)
        return nullptr;
    pcre2_set_newline(context.get(), Newline());
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    // PCRE2_USE_OFFSET_LIMIT is required before a match context may set an offset limit.
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                                     MeaningOptions(multiline) | PCRE2_USE_OFFSET_LIMIT, &error, &errorOffset,
                                     context.get());
    if (!code)
        return nullptr;
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // without JIT code the interpreter runs
    // The constructor is private, so Compile is the only way to create a program.
    return std::shared_ptr<const RegexProgram>(new RegexProgram(code));
}

RegexProgram::RegexProgram(pcre2_real_code_8 *code) : m_code(code)
{
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    m_groups = groups;
    size_t size = 0;
    pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
    size_t jitSize = 0;
    pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jitSize);
    // JITSIZE is 0 when the JIT compile failed.
    m_bytes = size + jitSize;
}

RegexProgram::~RegexProgram()
{
    pcre2_code_free(m_code);
}
