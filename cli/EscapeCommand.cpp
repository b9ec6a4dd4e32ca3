/*
 * Implements the escape subcommand: it checks for one keyword and a --form of utf8 or usc2,
 * converts the keyword to the code page, and prints it as the search's own encoders escape it,
 * back in UTF-8.
 */
#include "CliArgs.h"
#include "Commands.h"

#include "text/CodePage.h"
#include "text/KeywordEncoding.h"

#include <ostream>

namespace {

constexpr const char *kUsage =
    "Usage: quillora-cli escape --form utf8|usc2 KEYWORD\n\n"
    "Prints KEYWORD escaped exactly as the search appends it to a source's\n"
    "search address.\n\n"
    "Options:\n"
    "  --form utf8   percent form of the keyword's UTF-8 bytes (\"%E4%B8%AD\")\n"
    "  --form usc2   script-escape form (\"%u4E2D\")\n"
    "  --help        show this help\n";

} // namespace

int RunEscape(const std::vector<std::string> &args, CliIo &io)
{
    // No flags; --form is the one option, so "--form" with no word after it is a parse error.
    const CliArgs parsed(args, {}, {"form"});
    if (parsed.wantsHelp()) {
        io.out << kUsage;
        return ExitOk;
    }
    if (!parsed.ok())
        return CliParseError(io, "escape", parsed.error(), kUsage);
    // A keyword starting with '-' must follow "--" to be counted here.
    if (parsed.positional().size() != 1) {
        io.err << "escape: expected exactly one KEYWORD (quillora-cli escape --form utf8|usc2 KEYWORD)\n";
        return ExitUsage;
    }
    const std::optional<std::string> form = parsed.value("form");
    if (!form) {
        io.err << "escape: say which form with --form utf8 or --form usc2\n";
        return ExitUsage;
    }
    if (*form != "utf8" && *form != "usc2") {
        io.err << "escape: --form must be utf8 or usc2\n";
        return ExitUsage;
    }
    // The keyword reaches the encoders in the code page, as the search box
    // hands it over; the utf8 form converts it back first, as the search does.
    const std::string keyword = Utf8ToGbk(parsed.positional().front());
    const std::string encoded =
        *form == "utf8" ? EncodeKeywordUtf8(GbkToUtf8(keyword)) : EncodeKeywordEscape(keyword);
    // The encoded text comes back in the code page, hence the conversion before printing.
    io.out << GbkToUtf8(encoded) << '\n';
    return ExitOk;
}
