#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

struct pcre2_real_code_8;

// An expression compiled for matching, JIT code included: made once from the
// translated UTF-8 pattern (see TranslatePattern) and then only read, so one
// program serves every search and every thread that runs the expression.
class RegexProgram {
public:
    // Null when PCRE2 rejects `translated`.
    static std::shared_ptr<const RegexProgram> Compile(std::string_view translated, bool multiline);

    // The compile options that give an expression its meaning (UTF mode, line
    // breaks, unset backreferences, ...). A search in windows adds the offset
    // limit on top of them.
    static uint32_t MeaningOptions(bool multiline);
    // The line breaks a dot does not match, for pcre2_set_newline.
    static uint32_t Newline();

    ~RegexProgram();
    RegexProgram(const RegexProgram &) = delete;
    RegexProgram &operator=(const RegexProgram &) = delete;

    const pcre2_real_code_8 *Code() const { return m_code; }
    size_t GroupCount() const { return m_groups; }
    // Bytes held: the compiled pattern and its JIT code.
    size_t MemorySize() const { return m_bytes; }

private:
    explicit RegexProgram(pcre2_real_code_8 *code);

    pcre2_real_code_8 *m_code;
    size_t m_groups = 0;
    size_t m_bytes = 0;
};
