/*
 * Runs the regex command: one pattern over all of standard input with RegexEngine, printing one
 * JSON object of the matches or of why there are none. The pattern and subject are converted to
 * GBK for the engine, and every match text is converted back to UTF-8. When the search fails,
 * CheckRegex separates an expression the library rejects (exit 2, with a position) from one the
 * search abandoned (exit 1).
 */
#include "CliArgs.h"
#include "Commands.h"
#include "Json.h"

#include "text/CodePage.h"
#include "text/RegexCheck.h"
#include "text/RegexEngine.h"

#include <istream>
#include <iterator>
#include <ostream>

namespace {

constexpr const char *kUsage =
    "Usage: quillora-cli regex [--ignore-case] [--no-quote-token] [--] PATTERN\n\n"
    "Runs PATTERN over the text on standard input the way a source expression\n"
    "runs over a page (case-sensitive, multiline, every match, \"#引号\" for a\n"
    "double quote) and prints one JSON object:\n"
    "  {\"ok\":true,\"matches\":[{\"value\":\"...\",\"groups\":[\"...\",...]},...]}\n"
    "or {\"ok\":false,\"error\":\"...\",\"position\":N} when the expression cannot be\n"
    "used (exit status 2; N the 1-based character where the library stopped), or\n"
    "{\"ok\":false,\"error\":\"...\"} when the search gave up on it (exit status 1).\n\n"
    "Options:\n"
    "  --ignore-case      ASCII letters match either case\n"
    "  --no-quote-token   \"#引号\" stays as written\n"
    "  --help             show this help\n";

// Match indices and group numbers are both 1-based, and group 0 is not listed. For example, a
// pattern with two groups that matches three times gives three objects, each with a two-element
// "groups" array.
Json MatchesJson(const RegexEngine &engine)
{
    Json matches = Json::array();
    const int groups = engine.SubMatchCount();
    for (int i = 1; i <= engine.MatchCount(); ++i) {
        Json values = Json::array();
        for (int g = 1; g <= groups; ++g)
            values.push_back(GbkToUtf8(engine.SubMatch(i, g)));
        matches.push_back({{"value", GbkToUtf8(engine.MatchText(i))}, {"groups", std::move(values)}});
    }
    return {{"ok", true}, {"matches", std::move(matches)}};
}

} // namespace

int RunRegex(const std::vector<std::string> &args, CliIo &io)
{
    const CliArgs parsed(args, {"ignore-case", "no-quote-token"}, {});
    if (parsed.wantsHelp()) {
        io.out << kUsage;
        return ExitOk;
    }
    if (!parsed.ok())
        return CliParseError(io, "regex", parsed.error(), kUsage);
    if (parsed.positional().size() != 1) {
        io.err << "regex: expected exactly one PATTERN\n";
        return ExitUsage;
    }
    // The subject is read until standard input ends.
    const std::string subject(std::istreambuf_iterator<char>(io.in), {});
    RegexEngine engine;
    // Case sensitivity and quote-token handling follow the flags; the two other arguments are
    // always true.
    const bool ok = engine.Search(Utf8ToGbk(parsed.positional().front()), Utf8ToGbk(subject),
                                  !parsed.has("ignore-case"), true, true, !parsed.has("no-quote-token"));
    if (!ok) {
        // The library's own words and where it stopped, for an expression
        // that cannot be used; otherwise the search gave up on it.
        const RegexCheckResult check = CheckRegex(Utf8ToGbk(parsed.positional().front()), !parsed.has("no-quote-token"));
        // CheckRegex is run only after a failed search, to tell the two kinds of failure apart.
        if (!check.ok) {
            // An empty library message is taken to mean the expression itself is empty.
            const std::string message = check.message.empty() ? std::string("the expression is empty") : check.message;
            PrintJson(io.out, {{"ok", false}, {"error", message}, {"position", check.position}});
            io.err << "regex: the expression cannot be used: " << message
                   << (check.position > 0 ? " (at character " + std::to_string(check.position) + ")" : "") << '\n';
            return ExitUsage;
        }
        // The expression checked as usable, so the failure is put down to backtracking without
        // end.
        PrintJson(io.out, {{"ok", false}, {"error", "the search gave up: the expression backtracks without end"}});
        io.err << "regex: the search gave up: the expression backtracks without end\n";
        return ExitFailure;
    }
    // The version key is added by PrintJson.
    PrintJson(io.out, MatchesJson(engine));
    return ExitOk;
}
