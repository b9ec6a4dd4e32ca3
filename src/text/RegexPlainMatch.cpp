/*
 * Compiles the translated pattern with the shared meaning options but without an offset limit,
 * then matches it by calling pcre2_match repeatedly from successive start positions over the whole
 * subject. Each match appends one start/end offset pair per group, group 0 first, with kUnset for
 * groups that took no part. A no-match ends the search as Complete; any other failure marks it
 * Limit and drops every match found so far. The compile context, code, match data and JIT stack
 * are freed automatically when the function returns.
 */
#include "text/RegexPlainMatch.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T *p) const
    {
        Free(p);
    }
};

// Counts the lead byte plus the continuation bytes (10xxxxxx) after it, stopping at the end of the
// text; for example, the two bytes C3 A9 at `i` give 2.
size_t Utf8CharLength(std::string_view text, size_t i)
{
    size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

} // namespace

RegexMatches PlainGlobalMatch(std::string_view translated, bool multiline, std::string_view subject, bool global,
                              uint32_t attemptSteps)
{
    RegexMatches result;
    const std::unique_ptr<pcre2_compile_context, Deleter<pcre2_compile_context_free>> compileContext(
        pcre2_compile_context_create(nullptr));
    pcre2_set_newline(compileContext.get(), RegexProgram::Newline());
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    const std::unique_ptr<pcre2_code, Deleter<pcre2_code_free>> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                      RegexProgram::MeaningOptions(multiline), &error, &errorOffset, compileContext.get()));
    if (!code)
        return result;
    // A failed JIT compile is ignored, and pcre2_match then runs the interpreter.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    uint32_t groups = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    result.groups = groups;

    const std::unique_ptr<pcre2_match_context, Deleter<pcre2_match_context_free>> context(
        pcre2_match_context_create(nullptr));
    const std::unique_ptr<pcre2_match_data, Deleter<pcre2_match_data_free>> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    const std::unique_ptr<pcre2_jit_stack, Deleter<pcre2_jit_stack_free>> stack(
        pcre2_jit_stack_create(64 * 1024, 64 * 1024 * 1024, nullptr));
    // `attemptSteps` bounds each call separately, not the whole loop.
    pcre2_set_match_limit(context.get(), attemptSteps);
    pcre2_set_depth_limit(context.get(), 1'000'000);
    pcre2_set_heap_limit(context.get(), 128 * 1024);
    pcre2_jit_stack_assign(context.get(), nullptr, stack.get());

    const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(data.get());
    // One more than the capture count, because group 0 is the whole match.
    const size_t pairs = groups + 1;
    size_t start = 0;
    uint32_t options = 0; // the first call checks that the subject is UTF-8; the others need not again
    result.outcome = RegexOutcome::Complete;
    for (;; options = PCRE2_NO_UTF_CHECK) {
        const auto run = [&](uint32_t extra) {
            return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                               options | extra, data.get(), context.get());
        };
        int rc = run(0);
        // When the JIT stack overflows, the same attempt is run again by the interpreter under the
        // depth and heap limits set above.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = run(PCRE2_NO_JIT);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc <= 0) {
            result.outcome = RegexOutcome::Limit;
            result.offsets.clear();
            break;
        }
        for (size_t g = 0; g < pairs; ++g) {
            // Pairs at or beyond `rc` took no part in the match and are reported as unset.
            const bool set = g < static_cast<size_t>(rc) && vector[2 * g] != PCRE2_UNSET;
            result.offsets.push_back(set ? static_cast<RegexMatches::Offset>(vector[2 * g]) : RegexMatches::kUnset);
            result.offsets.push_back(set ? static_cast<RegexMatches::Offset>(vector[2 * g + 1])
                                         : RegexMatches::kUnset);
        }
        if (!global)
            break;
        // A match that consumed text resumes at its end. For "x*" on "ab", the empty matches at 0,
        // 1 and 2 are each stepped past one character, and the empty match at 2 ends the loop.
        if (vector[1] > vector[0])
            start = vector[1];
        else if (vector[0] < subject.size())
            start = vector[0] + Utf8CharLength(subject, vector[0]); // an empty match: one character on
        else
            break;
    }
    return result;
}
