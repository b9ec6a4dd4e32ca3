/*
 * Runs one source through a reader's path, from search to first chapter, and reports each stage.
 * RunSourcesTest parses the arguments and fills NovelCliOptions. With an ID it uses the stored
 * source through LoadSourceById; otherwise it calls ReadNovelCliOptions for --source or the active
 * source. Each kind of problem maps to its own exit status. It then prepares a NovelFetcher,
 * passes the GBK-converted keyword to TestSource, and prints the SourceTestOutcome as an aligned
 * table with indented detail lines or as one JSON document. Addresses and page texts from the
 * outcome go through GbkToUtf8 as they are printed.
 */
#include "CliArgs.h"

#include "app/ProgramStore.h"
#include "Commands.h"
#include "Json.h"
#include "NovelCliOptions.h"

#include "novel/SiteRequests.h"
#include "novel/NovelFetcher.h"
#include "novel/SourceTest.h"
#include "platform/ProgramFolder.h"
#include "sources/QuoteToken.h"
#include "sources/SourceStoreSetup.h"
#include "text/CodePage.h"

#include <cstdio>
#include <iomanip>
#include <ostream>

namespace {

// The command name passed to the usage and error helpers, so their messages name "sources test".
constexpr const char *kCommand = "sources test";

constexpr const char *kUsage =
    "Usage: quillora-cli sources test [ID | --source NAME] --keyword K [OPTIONS]\n\n"
    "Tries a source the way a reader uses it: searches K, opens the first result,\n"
    "its table of contents and its first chapter, and stops at the first stage\n"
    "that gives the next one nothing. Prints one line per stage reached (result,\n"
    "HTTP status, bytes, charset and why, time, address), each expression's match\n"
    "count and first match, and why a stage failed. Without ID or --source it\n"
    "tests the active source; the source's stored choices apply unless overridden.\n\n"
    "Options:\n"
    "  --keyword K              the keyword to search for (\"\" lists what the site lists)\n";

// The full help: this command's usage, then the shared novel option list, then the exit statuses
// the command documents.
const std::string kHelp = std::string(kUsage) + kNovelCliOptionsUsage +
                          "\nExit status: 0 every stage passed, 1 a stage failed (or the active source could\n"
                          "not be read), 2 wrong arguments, 3 no source with that ID or name.\n";

// Counted in characters, not bytes: Shortened counts only UTF-8 lead bytes, so a three-byte
// Chinese character counts once.
constexpr std::size_t kShownCharacters = 60;

// Usage errors go through the shared novel-command helper, tagged with this command's name.
int Usage(CliIo &io, const std::string &message) { return NovelUsageError(io, kCommand, message); }

// The stored source with `id` and its stored choices, flags applied over
// them. Empty on success, else what is wrong: a usage error, or with
// `failure` set a store that cannot be opened, or with `missing` set an ID
// the store does not have.
std::string LoadSourceById(const CliArgs &parsed, const std::string &id, NovelCliOptions &options, bool &failure,
                           bool &missing)
{
    // Both out flags are cleared first, so the caller can read them whatever path returns. A
    // folder that is not a directory sets neither flag and so becomes a usage error.
    failure = false;
    missing = false;
    options.json = parsed.has("json");
    // --folder wins over the resolved program folder. The error_code overload of is_directory does
    // not throw, so an unreadable path is reported as "no such folder".
    options.folder = parsed.value("folder") ? std::filesystem::path(*parsed.value("folder")) : ResolveProgramFolder();
    std::error_code error;
    if (!std::filesystem::is_directory(options.folder, error))
        return "no such folder: " + options.folder.string();
    const OpenedStore opened = OpenProgramStore(options.folder);
    if (!opened.store->IsOpen()) {
        failure = true;
        return StoreStatusText(StoreStatus::NotOpen);
    }
    // The row is found by exact string comparison over the whole list. Its expressions are
    // unescaped, undoing the escaping applied when a source is saved.
    for (const SourceRecord &row : opened.store->ListAll()) {
        if (row.id != id)
            continue;
        options.source = UnescapeExpressions(row.source);
        // Choices are reset before reading, so a source with no stored choices starts from a
        // value-initialised set. Flags given on the command line then override them, and
        // ApplyChoiceFlags's message (empty when the flags are valid) becomes this function's
        // result.
        options.choices = {};
        if (const std::optional<SourceChoices> stored = opened.store->ReadChoices(id))
            options.choices = ToFetchChoices(*stored);
        return ApplyChoiceFlags(parsed, options.choices);
    }
    // Reached only when no row matched. `options` still holds the json and folder values set
    // above.
    missing = true;
    return "no source with ID '" + id + "'";
}

// One line of at most kShownCharacters characters: line breaks and tabs
// become spaces, a longer text ends in "…".
std::string Shortened(const std::string &utf8)
{
    std::string line;
    std::size_t characters = 0;
    // A byte whose top two bits are 10 continues a UTF-8 sequence; every other byte starts a
    // character. A 61-character text returns its first 60 characters plus "…", while a text of
    // exactly 60 is returned whole. Cutting happens at a lead byte, so a multi-byte character is
    // never split.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) != 0x80 && ++characters > kShownCharacters)
            return line + "…";
        // Replacing CR, LF and tab keeps each expression or rule on one detail line, even when its
        // match spans lines.
        line += byte == '\r' || byte == '\n' || byte == '\t' ? ' ' : utf8[i];
    }
    return line;
}

std::string CharsetText(const FetchReport &report)
{
    // "-" fills the charset column when no charset was reported. Otherwise the reason, when there
    // is one, follows in parentheses.
    if (report.charset.empty())
        return "-";
    return report.charset + (report.charsetReason.empty() ? "" : " (" + report.charsetReason + ")");
}

std::string Seconds(double seconds)
{
    // Two decimals: 1.234 seconds prints as "1.23 s".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

void PrintExpression(std::ostream &out, const ExpressionRun &run)
{
    out << "    " << SourceFieldNameEn(run.field) << ": ";
    // An expression that could not run shows its error instead of a match count.
    if (!run.error.empty()) {
        out << "cannot run: " << run.error << '\n';
        return;
    }
    out << run.matchCount << (run.matchCount == 1 ? " match" : " matches");
    if (!run.firstMatches.empty()) {
        // The groups say more than the whole match; an expression without
        // groups has only the whole match to show.
        const std::vector<std::string> &first = run.firstMatches.front();
        out << "; first:";
        // With groups, index 0 (the whole match) is skipped: {"whole", "a", "b"} prints " [1] a
        // [2] b". A lone whole match prints without a number.
        for (std::size_t i = first.size() > 1 ? 1 : 0; i < first.size(); ++i)
            out << (first.size() > 1 ? " [" + std::to_string(i) + "] " : " ") << Shortened(GbkToUtf8(first[i]));
    }
    out << '\n';
}

// The next pages a stage followed, what the cleaning rules did, and the
// text they left (a source without extras prints none of it).
void PrintExtras(std::ostream &out, const StageRun &run)
{
    // Each followed page shows its byte count when the fetch succeeded, otherwise the fetch error
    // text.
    for (const FollowedPage &page : run.nextPages) {
        out << "    next page: " << GbkToUtf8(page.address) << " ("
            << (page.report.ok() ? std::to_string(page.report.bytes) + " bytes" : FetchErrorTextEn(page.report))
            << ")\n";
    }
    // The stop reason is printed only when the stage recorded one, together with how many pages
    // were followed.
    if (!run.nextPagesStopEn.empty())
        out << "    next pages: " << run.nextPages.size() << " followed; " << run.nextPagesStopEn << '\n';
    // Each rule hit shows whether the rule is global, its line in the rule text, its hit count,
    // and the shortened text before and after.
    for (const RuleHit &hit : run.ruleHits) {
        out << "    rule " << (hit.global ? "(global) " : "") << "line " << hit.line << ": " << hit.matches
            << (hit.matches == 1 ? " hit" : " hits") << ": " << Shortened(GbkToUtf8(hit.before)) << " -> "
            << Shortened(GbkToUtf8(hit.after)) << '\n';
    }
    for (const std::string &rule : run.rulesGaveUp)
        out << "    rule gave up, text left uncleaned by it: " << rule << '\n';
    if (!run.cleanedText.empty())
        out << "    cleaned text: " << Shortened(GbkToUtf8(run.cleanedText)) << '\n';
}

void PrintTable(std::ostream &out, const SourceTestOutcome &outcome)
{
    // Fixed left-aligned widths (10, 8, 8, 10, 28, 9) keep the columns under the header row. The
    // address comes last and is not padded, so a long address does not push the other columns.
    auto row = [&out](const std::string &stage, const std::string &result, const std::string &status,
                      const std::string &bytes, const std::string &charset, const std::string &time,
                      const std::string &address) {
        out << std::left << std::setw(10) << stage << std::setw(8) << result << std::setw(8) << status
            << std::setw(10) << bytes << std::setw(28) << charset << std::setw(9) << time << address << '\n';
    };
    row("stage", "result", "status", "bytes", "charset (why)", "time", "address");
    for (const StageRun &run : outcome.stages) {
        const FetchReport &report = run.report;
        // A status of 0 or less means there was no HTTP response and prints "-". Bytes and time
        // are printed even for a failed stage.
        row(StageNameEn(run.stage), run.ok() ? "ok" : "FAILED",
            report.httpStatus > 0 ? std::to_string(report.httpStatus) : "-", std::to_string(report.bytes),
            CharsetText(report), Seconds(report.seconds), GbkToUtf8(run.address));
        // A redirect adds a line with the final address under the stage row.
        if (Redirected(report))
            out << "    redirected to " << report.finalAddress << '\n';
        if (!run.ok())
            out << "    why: " << run.problemEn << '\n';
        // Detail lines follow their stage row, indented by four spaces, so each stage's
        // expressions and extras read under it.
        for (const ExpressionRun &expression : run.expressions)
            PrintExpression(out, expression);
        PrintExtras(out, run);
    }
    // The summary takes its reason from the last stage run, since the test stops at the stage that
    // failed. failedStage is dereferenced only when the outcome did not pass.
    if (outcome.passed()) {
        out << "source test passed\n";
    } else {
        out << "source test failed at the " << StageNameEn(*outcome.failedStage)
            << " stage: " << outcome.stages.back().problemEn << '\n';
    }
}

// Empty strings become JSON null, so a consumer tests for absence instead of comparing with "".
Json NullIfEmpty(const std::string &utf8) { return utf8.empty() ? Json(nullptr) : Json(utf8); }

Json ExpressionJson(const ExpressionRun &run)
{
    Json matches = Json::array();
    // Every first match becomes an array of all its groups, the whole match at index 0 included.
    // The table, by contrast, skips index 0 when groups exist.
    for (const std::vector<std::string> &match : run.firstMatches) {
        Json groups = Json::array();
        for (const std::string &group : match)
            groups.push_back(GbkToUtf8(group));
        matches.push_back(std::move(groups));
    }
    return {{"field", SourceFieldNameEn(run.field)},
            {"matches", run.matchCount},
            {"error", NullIfEmpty(run.error)},
            {"firstMatches", std::move(matches)}};
}

Json OutcomeJson(const SourceTestOutcome &outcome)
{
    Json stages = Json::array();
    for (const StageRun &run : outcome.stages) {
        const FetchReport &report = run.report;
        Json expressions = Json::array();
        for (const ExpressionRun &expression : run.expressions)
            expressions.push_back(ExpressionJson(expression));
        Json nextPages = Json::array();
        for (const FollowedPage &page : run.nextPages)
            nextPages.push_back({{"address", GbkToUtf8(page.address)},
                                 {"status", page.report.httpStatus > 0 ? Json(page.report.httpStatus) : Json(nullptr)},
                                 {"error", NullIfEmpty(FetchErrorTextEn(page.report))},
                                 {"bytes", page.report.bytes}});
        Json hits = Json::array();
        for (const RuleHit &hit : run.ruleHits)
            hits.push_back({{"line", hit.line},
                            {"global", hit.global},
                            {"matches", hit.matches},
                            {"before", GbkToUtf8(hit.before)},
                            {"after", GbkToUtf8(hit.after)}});
        // Each stage object carries the facts of a table row and its detail lines. Empty texts
        // become null, and the arrays are present even when empty.
        stages.push_back({{"stage", StageNameEn(run.stage)},
                          {"ok", run.ok()},
                          {"problem", NullIfEmpty(run.problemEn)},
                          {"address", GbkToUtf8(run.address)},
                          {"finalAddress", NullIfEmpty(report.finalAddress)},
                          {"status", report.httpStatus > 0 ? Json(report.httpStatus) : Json(nullptr)},
                          {"error", NullIfEmpty(FetchErrorTextEn(report))},
                          {"bytes", report.bytes},
                          {"charset", NullIfEmpty(report.charset)},
                          {"charsetReason", NullIfEmpty(report.charsetReason)},
                          {"seconds", report.seconds},
                          {"expressions", std::move(expressions)},
                          {"nextPages", std::move(nextPages)},
                          {"nextPagesStop", NullIfEmpty(run.nextPagesStopEn)},
                          {"ruleHits", std::move(hits)},
                          {"rulesGaveUp", run.rulesGaveUp},
                          {"cleanedText", NullIfEmpty(GbkToUtf8(run.cleanedText))}});
    }
    // failedStage is null when the test passed.
    return {{"passed", outcome.passed()},
            {"failedStage", outcome.failedStage ? Json(StageNameEn(*outcome.failedStage)) : Json(nullptr)},
            {"stages", std::move(stages)}};
}

} // namespace

int RunSourcesTest(const std::vector<std::string> &args, CliIo &io)
{
    // The shared novel flags and options are accepted, plus --keyword.
    const CliArgs parsed(args, NovelCliFlags(), NovelCliOptionNames({"keyword"}));
    // Help is answered before the parse result is checked.
    if (parsed.wantsHelp()) {
        io.out << kHelp;
        return ExitOk;
    }
    if (!parsed.ok())
        return CliParseError(io, "quillora-cli sources test", parsed.error(), kHelp);
    if (parsed.positional().size() > 1)
        return Usage(io, "expected at most one ID");
    // --keyword must be present, but its value may be empty; an empty keyword is searched as it
    // is.
    const std::optional<std::string> keyword = parsed.value("keyword");
    if (!keyword)
        return Usage(io, "--keyword is required (--keyword \"\" searches with an empty keyword)");

    NovelCliOptions options;
    if (!parsed.positional().empty()) {
        // An ID and --source exclude each other. With an ID, the source comes from the store row
        // instead of the active-source path.
        if (parsed.value("source"))
            return Usage(io, "give an ID or --source NAME, not both");
        bool failure = false;
        bool missing = false;
        const std::string error = LoadSourceById(parsed, parsed.positional().front(), options, failure, missing);
        // failure (store not opened) gives ExitFailure and missing gives ExitNotFound. Anything
        // else, such as a bad folder or choice flag, is a usage error.
        if (!error.empty())
            return failure ? CliError(io, kCommand, error, ExitFailure)
                   : missing ? CliError(io, kCommand, error, ExitNotFound)
                             : Usage(io, error);
    } else {
        bool failure = false;
        if (const std::string error = ReadNovelCliOptions(parsed, options, failure); !error.empty()) {
            // A source named that is not there is not found; an active
            // source that cannot be read is a failure.
            if (!failure)
                return Usage(io, error);
            return CliError(io, kCommand, error, parsed.value("source") ? ExitNotFound : ExitFailure);
        }
    }

    NovelFetcher fetcher;
    // The fetcher is configured from the source and folder before any request. TestSource receives
    // the keyword converted from UTF-8 to GBK.
    PrepareFetcher(fetcher, options.source, options.folder);
    const SourceTestOutcome outcome = TestSource(fetcher, options.source, Utf8ToGbk(*keyword), options.choices);
    if (options.json)
        PrintJson(io.out, OutcomeJson(outcome));
    else
        PrintTable(io.out, outcome);
    // A failed stage gives ExitFailure only after the report is printed, so a script gets both the
    // report and the status.
    return outcome.passed() ? ExitOk : ExitFailure;
}
