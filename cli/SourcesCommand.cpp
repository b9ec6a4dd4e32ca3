/*
 * Implements the "sources" subcommands, which manage the source store of the program folder.
 * RunSources hands "test" to RunSourcesTest and looks up every other subcommand in a table that
 * fixes its flags, whether it takes the field options, and how many positional arguments it
 * allows. It then parses, resolves the folder, opens the store and passes a Session to Dispatch.
 * Add and modify build an ActiveSource from the typed fields, choices and extras, and must pass
 * CheckSource through PassesCheck before anything is written. List, pick and unpick read or write
 * the store's picks, activate writes a stored source to the configuration file, and import-mdb
 * adds the rows of an Access file.
 */
#include "CliArgs.h"

#include "app/ProgramStore.h"
#include "Commands.h"
#include "Json.h"

#include "app/ActiveSourceConfig.h"
#include "fetch/ProxySetting.h"
#include "platform/ProgramFolder.h"
#include "sources/MdbImporter.h"
#include "sources/QuoteToken.h"
#include "sources/SourceCheck.h"
#include "sources/SourceDate.h"
#include "sources/SourceStoreSetup.h"
#include "text/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>

namespace fs = std::filesystem;

namespace {

// Printed for -h and --help, whether given before parsing or found by the parser. It is also
// passed to CliParseError on a parse error.
constexpr const char *kUsage =
    "Usage: quillora-cli sources SUBCOMMAND [OPTIONS]\n"
    "\n"
    "Manages the sources kept in the source store of the program folder.\n"
    "\n"
    "Subcommands:\n"
    "  list [--json]          every source, in the order they were added: ID, name,\n"
    "                         search address, date, and \"picked\" when the source\n"
    "                         is ticked for the search across sources (else \"-\")\n"
    "  add [FIELDS] [--force] adds a source; a field left out is stored as \"0\"\n"
    "  modify ID [FIELDS] [--force]\n"
    "                         changes the given fields of source ID\n"
    "  delete ID              deletes source ID\n"
    "  activate ID            makes source ID the active one (configuration file)\n"
    "  test [ID] --keyword K  walks a source from search to first chapter, stage by stage\n"
    "  pick ID...             ticks the sources for the search across sources\n"
    "                         ('quillora-cli search KEYWORD --all-sources --picked',\n"
    "                         or the window's 全部书源 when any source is ticked)\n"
    "  unpick ID...           unticks the sources\n"
    "  import-mdb [FILE]      adds the sources of an Access file of the Windows\n"
    "                         program (default: voldTorva.mdb in the program folder)\n"
    "\n"
    "FIELDS, typed as in the add dialog (an apostrophe is stored as the quote token):\n"
    "  --name TEXT  --search-address TEXT  --search-list TEXT  --work-data TEXT\n"
    "  --work-picture TEXT  --toc TEXT  --chapter-link TEXT  --chapter-content TEXT\n"
    "and the source's own choices, kept with it (add: utf8, 2 and auto unless given;\n"
    "modify: the ones given replace the stored ones):\n"
    "  --escape utf8|usc2  --mode 1|2|3  --transcode utf8|gbk|none|auto\n"
    "and what a site may need besides (all optional; an empty TEXT clears a field):\n"
    "  --headers TEXT           request headers, one \"Name: value\" per line\n"
    "  --keep-cookies yes|no    keep the site's cookies between fetches and runs\n"
    "  --delay MS|default       pause between two requests to one host\n"
    "  --parallel N|default     requests at once to one host (1-16)\n"
    "  --proxy URL|direct|default\n"
    "                           http://, https:// or socks5://[user:password@]host:port\n"
    "  --search-body TEXT       search with POST and this body ({key}, {page})\n"
    "  --search-content-type TEXT\n"
    "  --chapter-next EXPR      a chapter page's next-page link (章节下一页)\n"
    "  --toc-next EXPR          a contents page's next-page link (目录下一页)\n"
    "  --next-pages N           further pages followed at most (default 50)\n"
    "  --text-rules TEXT        cleaning rules for the chapter text, one\n"
    "                           \"expression => replacement\" per line\n"
    "  --title-rules TEXT       the same for chapter titles\n"
    "\n"
    "A source is checked before it is saved: the search address (http or https),\n"
    "the search list, the table of contents, the chapter links and the chapter body\n"
    "are required and every expression must compile, or nothing is saved; header\n"
    "lines must be \"Name: value\" without line breaks, cleaning rules must compile.\n"
    "Expressions with fewer groups than their field uses and a name that another\n"
    "source has are warnings: the source is saved only with --force.\n"
    "\n"
    "Every subcommand takes --folder DIR: the program folder to work in.\n";

// The field options in the order of the store's columns.
const std::vector<std::pair<std::string, std::string ActiveSource::*>> &FieldOptions()
{
    // Built once on first call. Pointers to members let TypedFields and RunSources walk all eight
    // field options without naming each field.
    static const std::vector<std::pair<std::string, std::string ActiveSource::*>> options = {
        {"name", &ActiveSource::name},
        {"search-address", &ActiveSource::searchAddress},
        {"search-list", &ActiveSource::searchList},
        {"work-data", &ActiveSource::workData},
        {"work-picture", &ActiveSource::workPicture},
        {"toc", &ActiveSource::tableOfContents},
        {"chapter-link", &ActiveSource::chapterLink},
        {"chapter-content", &ActiveSource::chapterContent},
    };
    return options;
}

// Parsing rules per subcommand: the flags it accepts, whether it takes the field, choice and
// extras options, and the inclusive range of positional arguments.
struct Subcommand {
    std::set<std::string> flags;
    bool fields = false;
    size_t minPositional = 0;
    size_t maxPositional = 0;
};

const std::map<std::string, Subcommand> &Subcommands()
{
    // pick and unpick have no upper limit (SIZE_MAX), and import-mdb takes an optional file.
    // "test" is absent because RunSources handles it before this lookup.
    static const std::map<std::string, Subcommand> subcommands = {
        {"list", {{"json"}, false, 0, 0}},     {"add", {{"force"}, true, 0, 0}},
        {"modify", {{"force"}, true, 1, 1}},   {"delete", {{}, false, 1, 1}},
        {"activate", {{}, false, 1, 1}},       {"import-mdb", {{}, false, 0, 1}},
        {"pick", {{}, false, 1, SIZE_MAX}},    {"unpick", {{}, false, 1, SIZE_MAX}},
    };
    return subcommands;
}

int Usage(CliIo &io, const std::string &message)
{
    // Usage errors leave with ExitUsage, tagged "sources".
    return CliError(io, "sources", message, ExitUsage);
}

int Failure(CliIo &io, const std::string &message)
{
    return CliError(io, "sources", message, ExitFailure);
}

// A store that could not do what was asked; an ID it does not have is "not
// found", not a failure of the store.
int StoreFailure(CliIo &io, const std::string &message, StoreStatus status)
{
    return CliError(io, "sources", message, status == StoreStatus::NoSuchRow ? ExitNotFound : ExitFailure);
}

// The context every subcommand works in: the parsed options and the store.
struct Session {
    // args and store are references, so a Session must not outlive the CliArgs and the opened
    // store in RunSources.
    const CliArgs &args;
    CliIo &io;
    fs::path folder;
    SourceStore &store;
};

std::optional<SourceRecord> FindRow(const SourceStore &store, const std::string &id)
{
    // A linear scan over the whole list; the matching row is returned as a copy.
    for (SourceRecord &row : store.ListAll()) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

// Used both to accept these options during parsing and by ChoicesGiven to tell whether modify
// should write choices.
constexpr const char *kChoiceOptions[] = {"escape", "mode", "transcode"};

// The extras' text options and the field each sets.
const std::vector<std::pair<std::string, std::string SourceExtras::*>> &ExtrasTextOptions()
{
    static const std::vector<std::pair<std::string, std::string SourceExtras::*>> options = {
        {"headers", &SourceExtras::requestHeaders},
        {"search-body", &SourceExtras::searchBody},
        {"search-content-type", &SourceExtras::searchContentType},
        {"chapter-next", &SourceExtras::chapterNextPage},
        {"toc-next", &SourceExtras::contentsNextPage},
        {"text-rules", &SourceExtras::textRules},
        {"title-rules", &SourceExtras::titleRules},
    };
    return options;
}

// Extras options that are not plain text; TypedExtras parses each by its own rule.
constexpr const char *kExtrasOtherOptions[] = {"keep-cookies", "delay", "parallel", "proxy", "next-pages"};

// A number option: "default" gives `unset`; the message of a value that is
// no whole number, else empty.
std::string TypedNumber(const CliArgs &args, const char *option, int unset, int &value)
{
    const auto typed = args.value(option);
    // An absent option leaves `value` untouched and returns no message.
    if (!typed)
        return {};
    if (*typed == "default") {
        value = unset;
        return {};
    }
    // "250" sets 250. "25ms" stops after two characters, and an empty text or a value beyond int
    // range throws, so each of these ends in the message.
    try {
        size_t used = 0;
        const int number = std::stoi(*typed, &used);
        if (used == typed->size()) {
            value = number;
            return {};
        }
    } catch (const std::exception &) {
    }
    return std::string("--") + option + " takes a whole number or default";
}

// Sets the extras given on the command line; the message of a value that is
// none of the allowed ones, else empty. Ranges are the source check's.
std::string TypedExtras(const CliArgs &args, SourceExtras &extras)
{
    // Text extras are stored converted to GBK. An empty TEXT sets the field to an empty string,
    // which is how a field is cleared.
    for (const auto &[option, field] : ExtrasTextOptions()) {
        if (const auto typed = args.value(option))
            extras.*field = Utf8ToGbk(*typed);
    }
    if (const auto keep = args.value("keep-cookies")) {
        if (*keep != "yes" && *keep != "no")
            return "--keep-cookies must be yes or no";
        extras.keepCookies = *keep == "yes";
    }
    // "default" empties the proxy. Any other text, "direct" included, is stored as typed,
    // converted to GBK.
    if (const auto proxy = args.value("proxy"))
        extras.proxy = *proxy == "default" ? std::string() : Utf8ToGbk(*proxy);
    // All three numbers are parsed before the loop reads the messages, so the valid ones are
    // already written into `extras` when another is wrong. The first message in the order delay,
    // parallel, next-pages is returned. "default" gives -1 for delay, 0 for parallel and
    // kDefaultMaxNextPages for next pages.
    for (const std::string &wrong : {TypedNumber(args, "delay", -1, extras.delayMs),
                                     TypedNumber(args, "parallel", 0, extras.parallel),
                                     TypedNumber(args, "next-pages", SourceExtras::kDefaultMaxNextPages,
                                                 extras.maxNextPages)}) {
        if (!wrong.empty())
            return wrong;
    }
    return {};
}

bool ChoicesGiven(const CliArgs &args)
{
    // True as soon as any of escape, mode or transcode was given, whatever its value.
    return std::any_of(std::begin(kChoiceOptions), std::end(kChoiceOptions),
                       [&args](const char *option) { return args.value(option).has_value(); });
}

// Sets the choices given on the command line, as the add and modify dialogs'
// radio buttons do; the message of a value that is none of them, else empty.
std::string TypedChoices(const CliArgs &args, SourceChoices &choices)
{
    if (const auto escape = args.value("escape")) {
        if (*escape != "utf8" && *escape != "usc2")
            return "--escape must be utf8 or usc2";
        // "usc2" is the option's spelling for KeywordForm::Escape.
        choices.keywordForm = *escape == "utf8" ? KeywordForm::Utf8 : KeywordForm::Escape;
    }
    if (const auto mode = args.value("mode")) {
        // Only the exact one-character texts "1", "2" and "3" reach FetchModeFromNumber, as a
        // digit value ('2' - '0' is 2). "01" or "4" give the message.
        const std::optional<FetchMode> fetchMode =
            *mode == "1" || *mode == "2" || *mode == "3" ? FetchModeFromNumber((*mode)[0] - '0') : std::nullopt;
        if (!fetchMode)
            return "--mode must be 1, 2 or 3";
        choices.fetchMode = *fetchMode;
    }
    if (const auto transcoding = args.value("transcode")) {
        // "none" maps to TranscodingChoice::Default. Names must match exactly, case included.
        static const std::map<std::string, TranscodingChoice> names = {{"none", TranscodingChoice::Default},
                                                                        {"utf8", TranscodingChoice::Utf8},
                                                                        {"gbk", TranscodingChoice::Gbk},
                                                                        {"auto", TranscodingChoice::Auto}};
        const auto found = names.find(*transcoding);
        if (found == names.end())
            return "--transcode must be utf8, gbk, none or auto";
        choices.transcoding = found->second;
    }
    return {};
}

// Replaces the fields given on the command line, as typing into the boxes
// would, and escapes the expressions as saving does.
ActiveSource TypedFields(const CliArgs &args, ActiveSource shown)
{
    // Fields not given keep their value in `shown`: the stored row for modify, a
    // default-constructed source for add. The whole result is then escaped.
    for (const auto &[option, field] : FieldOptions()) {
        if (std::optional<std::string> typed = args.value(option))
            shown.*field = Utf8ToGbk(*typed);
    }
    return EscapeExpressions(shown);
}

// One source per line, so the list stays readable in a terminal and diffs
// line by line: {"sources": [ ... ], "version": 1}. The keys are the source
// file's.
void PrintRowsJson(const std::vector<SourceRecord> &rows, const std::set<std::string> &picks, std::ostream &out)
{
    // The outer object is written by hand so each source takes one line. Rows are joined with ",\n
    // ", and an empty list prints as {"sources": [], "version": ...}.
    out << "{\"sources\": [";
    for (size_t i = 0; i < rows.size(); ++i) {
        const SourceRecord &row = rows[i];
        const ActiveSource &s = row.source;
        const Json object = {
            {"id", row.id},
            {"name", GbkToUtf8(s.name)},
            {"searchAddress", GbkToUtf8(s.searchAddress)},
            {"searchList", GbkToUtf8(s.searchList)},
            {"workData", GbkToUtf8(s.workData)},
            {"workPicture", GbkToUtf8(s.workPicture)},
            {"tableOfContents", GbkToUtf8(s.tableOfContents)},
            {"chapterLink", GbkToUtf8(s.chapterLink)},
            {"chapterContent", GbkToUtf8(s.chapterContent)},
            {"date", GbkToUtf8(row.date)},
            {"picked", picks.count(row.id) > 0},
        };
        Json shown = object;
        // The extras object appears only when some extra differs from its default. The proxy goes
        // through ProxyForDisplay before it is shown.
        if (!s.extras.IsDefault()) {
            Json extras = Json::object();
            for (const ExtrasValue &value : ExtrasValues(s.extras))
                extras[value.key] = GbkToUtf8(value.key == "proxy" ? ProxyForDisplay(value.text) : value.text);
            shown["extras"] = std::move(extras);
        }
        out << (i == 0 ? "\n  " : ",\n  ") << JsonText(shown);
    }
    out << (rows.empty() ? "], " : "\n], ") << "\"version\": " << kJsonVersion << "}\n";
}

int RunList(Session &s)
{
    StoreResult listed;
    // Rows and picks are read separately. A failure of either ends with ExitFailure before
    // anything is printed.
    const std::vector<SourceRecord> rows = s.store.ListAll(&listed);
    if (!listed)
        return Failure(s.io, StoreStatusText(listed.status));
    StoreResult read;
    const std::vector<std::string> pickList = s.store.ReadPicks(&read);
    if (!read)
        return Failure(s.io, StoreStatusText(read.status));
    const std::set<std::string> picks(pickList.begin(), pickList.end());
    if (s.args.has("json")) {
        PrintRowsJson(rows, picks, s.io.out);
        return ExitOk;
    }
    // Tab-separated columns: ID, name, search address, date, then "picked" or "-".
    for (const SourceRecord &row : rows)
        s.io.out << row.id << '\t' << GbkToUtf8(row.source.name) << '\t' << GbkToUtf8(row.source.searchAddress)
                 << '\t' << GbkToUtf8(row.date) << '\t' << (picks.count(row.id) > 0 ? "picked" : "-") << '\n';
    return ExitOk;
}

// The names of the stored sources other than `exceptId`.
std::vector<std::string> OtherNames(const SourceStore &store, const std::string &exceptId)
{
    // Used to find name clashes. Excluding the source's own ID keeps a modified source from
    // clashing with itself; add passes an empty ID.
    std::vector<std::string> names;
    for (const SourceRecord &row : store.ListAll()) {
        if (row.id != exceptId)
            names.push_back(row.source.name);
    }
    return names;
}

// True when the source may be saved: no errors, and no warnings unless --force.
bool PassesCheck(Session &s, const ActiveSource &source, const std::string &exceptId)
{
    const SourceCheckResult check = CheckSource(source, OtherNames(s.store, exceptId));
    // Indents every line by two spaces. An empty text still yields one indented empty line,
    // because the loop runs while start is at most the size.
    auto indented = [](const std::string &lines) {
        std::string out;
        std::size_t start = 0;
        while (start <= lines.size()) {
            const std::size_t end = std::min(lines.find('\n', start), lines.size());
            out += "  " + lines.substr(start, end - start) + '\n';
            start = end + 1;
        }
        return out;
    };
    // Errors block saving even with --force. The warnings are listed too, so everything left to
    // fix is shown at once.
    if (!check.ok()) {
        s.io.err << "quillora-cli sources: the source was not saved:\n" << indented(check.ErrorsEn());
        if (!check.warnings.empty())
            s.io.err << "and these would need --force:\n" << indented(check.WarningsEn());
        return false;
    }
    if (check.warnings.empty())
        return true;
    // Warnings alone block saving unless --force is given. With it, they are still printed on the
    // error stream.
    if (!s.args.has("force")) {
        s.io.err << "quillora-cli sources: the source was not saved (--force saves it anyway):\n"
                 << indented(check.WarningsEn());
        return false;
    }
    s.io.err << "quillora-cli sources: saved despite:\n" << indented(check.WarningsEn());
    return true;
}

int RunAdd(Session &s)
{
    SourceStore::NewSource source;
    // TypedFields starts from a default ActiveSource, so fields not given keep its defaults. The
    // new source is dated today.
    source.row.source = TypedFields(s.args, {});
    source.row.date = TodaySourceDate();
    // A new source starts with the add dialog's choices.
    SourceChoices choices = NewSourceChoices();
    // Choices are validated before extras, and both before the check. A bad value is therefore a
    // usage error, and nothing is checked or written.
    if (const std::string wrong = TypedChoices(s.args, choices); !wrong.empty())
        return Usage(s.io, wrong);
    if (const std::string wrong = TypedExtras(s.args, source.row.source.extras); !wrong.empty())
        return Usage(s.io, wrong);
    source.choices = choices;
    if (!PassesCheck(s, source.row.source, {}))
        return ExitFailure;
    std::vector<std::string> ids;
    // Inserted as a one-element batch; the store's new IDs come back through `ids`, and "?" is
    // printed if none did.
    const StoreResult added = s.store.InsertWithChoices({source}, &ids);
    if (!added)
        return Failure(s.io, std::string("add failed: ") + StoreStatusText(added.status));
    s.io.out << "added source " << (ids.empty() ? std::string("?") : ids.front()) << '\n';
    return ExitOk;
}

int RunModify(Session &s, const std::string &id)
{
    // A missing ID is reported as not found before any option is validated.
    const std::optional<SourceRecord> row = FindRow(s.store, id);
    if (!row)
        return StoreFailure(s.io, "modify failed: " + std::string(StoreStatusText(StoreStatus::NoSuchRow)),
                            StoreStatus::NoSuchRow);
    ActiveSource typed = TypedFields(s.args, row->source);
    // A source with no stored choices starts from SourceChoices{}; only the options given change
    // it.
    SourceChoices choices = s.store.ReadChoices(id).value_or(SourceChoices{});
    if (const std::string wrong = TypedChoices(s.args, choices); !wrong.empty())
        return Usage(s.io, wrong);
    if (const std::string wrong = TypedExtras(s.args, typed.extras); !wrong.empty())
        return Usage(s.io, wrong);
    if (!PassesCheck(s, typed, id))
        return ExitFailure;
    // Texts, extras and choices change together, or none does. A source whose
    // extras stay as they were is written as before they existed.
    const bool extrasChanged = typed.extras != row->source.extras;
    // Set only when a choice option was given, so the stored choices are otherwise left alone.
    const std::optional<SourceChoices> newChoices =
        ChoicesGiven(s.args) ? std::optional<SourceChoices>(choices) : std::nullopt;
    // There are three kinds of write. Changed extras go through UpdateSource, which also takes the
    // choices when given. Unchanged extras with new choices use UpdateWithChoices. Otherwise
    // Update writes the texts only. Each write stamps today's date.
    const StoreResult changed = extrasChanged ? s.store.UpdateSource(id, typed, TodaySourceDate(), newChoices)
                                : newChoices  ? s.store.UpdateWithChoices(id, typed, TodaySourceDate(), choices)
                                              : s.store.Update(id, typed, TodaySourceDate());
    if (!changed)
        return StoreFailure(s.io, std::string("modify failed: ") + StoreStatusText(changed.status), changed.status);
    s.io.out << "modified source " << id << '\n';
    return ExitOk;
}

int RunDelete(Session &s, const std::string &id)
{
    // Delete's status decides the exit: NoSuchRow gives ExitNotFound, and any other failure gives
    // ExitFailure.
    const StoreResult deleted = s.store.Delete(id);
    if (!deleted)
        return StoreFailure(s.io, std::string("delete failed: ") + StoreStatusText(deleted.status), deleted.status);
    s.io.out << "deleted source " << id << '\n';
    return ExitOk;
}

int RunActivate(Session &s, const std::string &id)
{
    const std::optional<SourceRecord> row = FindRow(s.store, id);
    if (!row)
        return StoreFailure(s.io, StoreStatusText(StoreStatus::NoSuchRow), StoreStatus::NoSuchRow);
    // The stored source is written to the folder's configuration file. A write that fails names
    // that file.
    if (!SaveActiveSource(s.folder, row->source))
        return Failure(s.io, "cannot write " + ConfigFilePath(s.folder).string());
    s.io.out << "active source: " << GbkToUtf8(row->source.name) << '\n';
    return ExitOk;
}

// Ticks or unticks every source named, or none when one is unknown.
int RunPick(Session &s, bool picked)
{
    const char *verb = picked ? "pick" : "unpick";
    const std::vector<std::string> &ids = s.args.positional();
    StoreResult listed;
    const std::vector<SourceRecord> rows = s.store.ListAll(&listed);
    if (!listed)
        return Failure(s.io, std::string(verb) + " failed: " + StoreStatusText(listed.status));
    // Every ID is checked against one listing before anything is written, so an unknown ID leaves
    // all picks as they were.
    for (const std::string &id : ids) {
        const bool known = std::any_of(rows.begin(), rows.end(), [&id](const SourceRecord &row) { return row.id == id; });
        if (!known)
            return CliError(s.io, "sources", std::string(verb) + " failed: no source has ID " + id + "; nothing was changed",
                            ExitNotFound);
    }
    // WritePicks gets the IDs in the order typed; `picked` tells whether to tick or untick them.
    const StoreResult written = s.store.WritePicks(ids, picked);
    if (!written)
        return Failure(s.io, std::string(verb) + " failed: " + StoreStatusText(written.status));
    // One ID prints "picked source 3"; several print "picked sources 3, 5".
    s.io.out << (picked ? "picked" : "unpicked") << (ids.size() == 1 ? " source " : " sources ");
    for (size_t i = 0; i < ids.size(); ++i)
        s.io.out << (i == 0 ? "" : ", ") << ids[i];
    s.io.out << '\n';
    return ExitOk;
}

int RunImportMdb(Session &s, const fs::path &file)
{
    const MdbImport import = ReadMdbSources(file);
    // An unreadable file ends with the importer's own problem text.
    if (!import.readable)
        return Failure(s.io, import.problem);
    // All rows are inserted in one call. The count printed is the number of rows read from the
    // file.
    const StoreResult added = s.store.InsertAll(import.rows);
    if (!added)
        return Failure(s.io, std::string("import failed: ") + StoreStatusText(added.status));
    s.io.out << "imported " << import.rows.size() << " sources from " << file.string() << '\n';
    return ExitOk;
}

int Dispatch(const std::string &name, Session &s, const OpenedStore &opened)
{
    const std::vector<std::string> &positional = s.args.positional();
    // The range check in RunSources guarantees one positional for modify, delete and activate, so
    // `id` is never empty for them.
    const std::string id = positional.empty() ? std::string() : positional[0];
    if (name == "list")
        return RunList(s);
    if (name == "add")
        return RunAdd(s);
    if (name == "modify")
        return RunModify(s, id);
    if (name == "delete")
        return RunDelete(s, id);
    if (name == "activate")
        return RunActivate(s, id);
    if (name == "pick" || name == "unpick")
        return RunPick(s, name == "pick");
    // A new store has already taken the folder's own Access file.
    const fs::path file = positional.empty() ? s.folder / kMdbFileName : fs::path(positional[0]);
    // When opening the store already imported from the default file, that count is reported
    // instead of importing again. An explicit FILE is always imported.
    if (opened.imported > 0 && positional.empty()) {
        s.io.out << "imported " << opened.imported << " sources from " << file.string() << '\n';
        return ExitOk;
    }
    return RunImportMdb(s, file);
}

} // namespace

int RunSources(const std::vector<std::string> &args, CliIo &io)
{
    // "test" is handled before help and the subcommand table, so "sources test --help" shows the
    // test command's own help and test parses its own options.
    if (!args.empty() && args[0] == "test")
        return RunSourcesTest(std::vector<std::string>(args.begin() + 1, args.end()), io);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        io.out << kUsage;
        return ExitOk;
    }
    if (args.empty())
        return Usage(io, "missing subcommand (see quillora-cli sources --help)");
    const auto found = Subcommands().find(args[0]);
    if (found == Subcommands().end())
        return Usage(io, "unknown subcommand '" + args[0] + "'");
    const Subcommand &sub = found->second;

    // Every subcommand accepts --folder. Add and modify also accept every field, choice and extras
    // option.
    std::set<std::string> options = {"folder"};
    if (sub.fields) {
        for (const auto &field : FieldOptions())
            options.insert(field.first);
        options.insert(std::begin(kChoiceOptions), std::end(kChoiceOptions));
        for (const auto &extra : ExtrasTextOptions())
            options.insert(extra.first);
        options.insert(std::begin(kExtrasOtherOptions), std::end(kExtrasOtherOptions));
    }
    // Parsing starts after the subcommand name.
    const CliArgs parsed(std::vector<std::string>(args.begin() + 1, args.end()), sub.flags, options);
    if (parsed.wantsHelp()) {
        io.out << kUsage;
        return ExitOk;
    }
    if (!parsed.ok())
        return CliParseError(io, "quillora-cli sources", parsed.error(), kUsage);
    // The message depends on the range. Max 0 gives "takes no arguments" (list, add), and max
    // above one gives "needs one or more IDs" (pick, unpick). Min of one gives "needs an ID".
    // Otherwise, import-mdb with two or more arguments gives "takes one FILE".
    if (parsed.positional().size() < sub.minPositional || parsed.positional().size() > sub.maxPositional)
        return Usage(io, sub.maxPositional == 0   ? args[0] + " takes no arguments"
                         : sub.maxPositional > 1 ? args[0] + " needs one or more IDs"
                         : args[0] + (sub.minPositional ? " needs an ID" : " takes one FILE"));

    const fs::path folder = parsed.value("folder") ? fs::path(*parsed.value("folder")) : ResolveProgramFolder();
    std::error_code ec;
    // A missing folder is a usage error; the error_code overload checks it without throwing.
    if (!fs::is_directory(folder, ec))
        return Usage(io, "no such folder: " + folder.string());

    OpenedStore opened = OpenProgramStore(folder);
    // Setup notes are printed before the open check, so they appear even when the store then fails
    // to open.
    for (const SetupNote &note : opened.notes)
        io.err << "quillora-cli sources: " << note.text << '\n';
    if (!opened.store->IsOpen())
        return Failure(io, StoreStatusText(StoreStatus::NotOpen));
    // The session refers to `parsed` and to the store inside `opened`, both of which live until
    // Dispatch returns.
    Session session{parsed, io, folder, *opened.store};
    return Dispatch(args[0], session, opened);
}
