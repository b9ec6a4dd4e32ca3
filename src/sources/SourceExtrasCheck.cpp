/*
 * Checks a source's extras and appends each problem to a SourceCheckResult as an issue with a
 * Chinese and an English message: errors for values that cannot be used, and warnings for a
 * cleaning rule whose replacement names a group its expression lacks. CheckExtras runs the checks
 * in a fixed order: headers line by line, proxy, the three numbers, search content type, the two
 * next-page expressions, then text and title rules. No check stops the others, so one call reports
 * every problem. Header lines and rules report their 1-based line, counted as TextLines and
 * ParseCleaningRules count them.
 */
#include "sources/SourceExtrasCheck.h"

#include "fetch/ProxySetting.h"
#include "text/CodePage.h"
#include "text/RegexCheck.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace
{

// Each message starts with the field's name in its own language, joined by a full-width colon for
// Chinese and by ": " for English.
SourceIssue Issue(SourceField field, const std::string &zh, const std::string &en)
{
    return {field, SourceFieldZh(field) + "：" + zh, SourceFieldEn(field) + ": " + en};
}

std::string LineZh(int line)
{
    return "第 " + std::to_string(line) + " 行";
}

std::string LineEn(int line)
{
    return "line " + std::to_string(line);
}

bool IsTokenCharacter(unsigned char c)
{
    // A header name may hold only letters and digits (as std::isalnum sees them) and these fifteen
    // marks, so a blank, a colon or any byte above 0x7f fails.
    static const std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return std::isalnum(c) != 0 || kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// A byte that would end a header line or cut the request short.
bool IsLineBreaking(unsigned char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trimmed(std::string_view text)
{
    // Only blanks and tabs are trimmed, and a line of nothing else gives an empty view; "  a b\t"
    // gives "a b".
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void CheckHeaders(const std::string &text, SourceCheckResult &result)
{
    // The counter also goes up for blank lines, so a message names the line as it stands in the
    // text.
    int number = 0;
    for (std::string_view line : TextLines(text)) {
        ++number;
        if (Trimmed(line).empty())
            continue;
        const auto fail = [&](const std::string &zh, const std::string &en) {
            result.errors.push_back(
                Issue(SourceField::RequestHeaders, LineZh(number) + zh, LineEn(number) + ": " + en));
        };
        // TextLines already splits at LF and drops the CR of a CR LF ending, so this catches a
        // lone CR or a NUL left inside a line.
        if (std::any_of(line.begin(), line.end(), [](char c) { return IsLineBreaking(static_cast<unsigned char>(c)); })) {
            fail("含有换行或空字符", "holds a line break or a NUL character");
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            fail("不是“名称: 值”", "is not \"Name: value\"");
            continue;
        }
        // The name is trimmed first, so "User-Agent : x" passes; the else means a line reports a
        // name problem or a value problem, never both.
        if (const std::string problem = HeaderNameProblem(Trimmed(line.substr(0, colon))); !problem.empty())
            fail("名称不可用", problem);
        else if (std::any_of(line.begin() + static_cast<std::ptrdiff_t>(colon), line.end(), [](char c) {
                     const auto byte = static_cast<unsigned char>(c);
                     return (byte < 0x20 && byte != '\t') || byte == 0x7f;
                 }))
            fail("值含有控制字符", "the value holds a control character");
    }
}

void CheckNumber(SourceField field, int value, int unset, int low, int high, SourceCheckResult &result)
{
    // The unset value passes even when it lies outside the range (delay -1, parallel 0); for
    // example parallel 20 gives "must be from 1 to 16".
    if (value == unset || (value >= low && value <= high))
        return;
    const std::string range = std::to_string(low) + " - " + std::to_string(high);
    result.errors.push_back(Issue(field, "应在 " + range + " 之间", "must be from " + std::to_string(low) + " to " +
                                                                        std::to_string(high)));
}

void CheckNextPage(SourceField field, const std::string &expression, SourceCheckResult &result)
{
    // An empty expression means no further pages are followed, so there is nothing to check.
    if (expression.empty())
        return;
    const RegexCheckResult check = CheckRegex(expression);
    if (!check.ok) {
        const std::string at = std::to_string(check.position);
        result.errors.push_back(Issue(field, "表达式无效（第 " + at + " 个字符）：" + check.message,
                                      "invalid expression at character " + at + ": " + check.message));
    }
}

// The highest "$N" of a replacement (0 when it names no group).
int HighestGroup(std::string_view replacement)
{
    int highest = 0;
    // Only the one digit after each '$' counts, so "$12" counts as group 1, and a '$' ending the
    // text is passed over by the loop bound; "$2-$1" gives 2.
    for (size_t i = 0; i + 1 < replacement.size(); ++i) {
        if (replacement[i] == '$' && std::isdigit(static_cast<unsigned char>(replacement[i + 1])) != 0)
            highest = std::max(highest, replacement[i + 1] - '0');
    }
    return highest;
}

void CheckRules(SourceField field, const std::string &text, SourceCheckResult &result)
{
    for (const CleaningRule &rule : ParseCleaningRules(text)) {
        // A rule line such as "=> x" parses with an empty expression and is an error of its own.
        if (rule.expression.empty()) {
            result.errors.push_back(
                Issue(field, LineZh(rule.line) + "没有表达式", LineEn(rule.line) + ": no expression before \"=>\""));
            continue;
        }
        const RegexCheckResult check = CheckRegex(rule.expression);
        if (!check.ok) {
            const std::string at = std::to_string(check.position);
            result.errors.push_back(Issue(field, LineZh(rule.line) + "表达式无效（第 " + at + " 个字符）：" + check.message,
                                          LineEn(rule.line) + ": invalid expression at character " + at + ": " +
                                              check.message));
            continue;
        }
        // The group warning needs the group count of a valid expression, which is why it follows
        // the validity check; "(a)(b) => $3" warns about $3 since the expression has two groups.
        if (const int wanted = HighestGroup(rule.replacement); wanted > check.groups) {
            const std::string group = "$" + std::to_string(wanted);
            result.warnings.push_back(Issue(field, LineZh(rule.line) + "替换用到 " + group + "，表达式没有这个分组",
                                            LineEn(rule.line) + ": the replacement uses " + group +
                                                ", which the expression does not have"));
        }
    }
}

} // namespace

std::string HeaderNameProblem(std::string_view name)
{
    // The checks run in order: empty, then characters, then the three names the program writes
    // itself, compared ignoring case so "host" is refused too. The texts are English only;
    // CheckHeaders pairs them with one Chinese text.
    if (name.empty())
        return "the header name is empty";
    if (!std::all_of(name.begin(), name.end(), [](char c) { return IsTokenCharacter(static_cast<unsigned char>(c)); }))
        return "the header name \"" + std::string(name) + "\" holds a blank or a character a name cannot have";
    for (const char *own : {"Host", "Content-Length", "Transfer-Encoding"}) {
        if (EqualsIgnoringCase(name, own))
            return "the program sets \"" + std::string(own) + "\" itself";
    }
    return {};
}

void CheckExtras(const SourceExtras &extras, SourceCheckResult &result)
{
    CheckHeaders(extras.requestHeaders, result);
    // The proxy is kept in the code page, and ProxyProblem is given its UTF-8 form.
    if (const std::string problem = ProxyProblem(GbkToUtf8(extras.proxy)); !problem.empty())
        result.errors.push_back(Issue(SourceField::Proxy, "不是可用的代理地址（http、https 或 socks5）", problem));
    CheckNumber(SourceField::Delay, extras.delayMs, -1, 0, SourceExtras::kMaxDelayMs, result);
    CheckNumber(SourceField::Parallel, extras.parallel, 0, 1, SourceExtras::kMaxParallel, result);
    CheckNumber(SourceField::MaxNextPages, extras.maxNextPages, SourceExtras::kDefaultMaxNextPages, 1,
                SourceExtras::kMaxNextPagesLimit, result);
    // Unlike a header value, the content type allows no tab either: every byte below 0x20 and DEL
    // is refused.
    if (std::any_of(extras.searchContentType.begin(), extras.searchContentType.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        result.errors.push_back(
            Issue(SourceField::SearchContentType, "含有换行或控制字符", "holds a line break or a control character"));
    CheckNextPage(SourceField::ChapterNextPage, extras.chapterNextPage, result);
    CheckNextPage(SourceField::ContentsNextPage, extras.contentsNextPage, result);
    CheckRules(SourceField::TextRules, extras.textRules, result);
    CheckRules(SourceField::TitleRules, extras.titleRules, result);
}
