/*
 * Converts sources between the store and a shareable UTF-8 JSON file. Writing turns each
 * SharedSource into an entry of the eight text fields, its choices when set and its extras when
 * not at their defaults; reading checks the whole file, then each entry, and any bad entry yields
 * no sources at all. SharedSourcesFromStore takes rows from the store with their expressions
 * unescaped to apostrophes. ImportSources checks every entry, settles names already taken by the
 * store or by earlier entries, escapes the expressions again and hands all new rows to a single
 * InsertWithChoices call.
 */
#include "SourceFile.h"

#include "fetch/ProxySetting.h"
#include "sources/QuoteToken.h"
#include "sources/SourceCheck.h"
#include "sources/SourceStore.h"
#include "text/CodePage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// 16 << 20 is 16,777,216 bytes, the largest file ReadSourceFileAt reads.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// A pointer to the text member lets the one table drive both writing and reading, and it fixes the
// key order of written entries.
struct FieldInfo {
    const char *key;
    std::string ActiveSource::*field;
};

// Every field must be present in an entry, in the file as in the store.
const FieldInfo kFields[] = {
    {"name", &ActiveSource::name},
    {"searchAddress", &ActiveSource::searchAddress},
    {"searchList", &ActiveSource::searchList},
    {"workData", &ActiveSource::workData},
    {"workPicture", &ActiveSource::workPicture},
    {"tableOfContents", &ActiveSource::tableOfContents},
    {"chapterLink", &ActiveSource::chapterLink},
    {"chapterContent", &ActiveSource::chapterContent},
};

ordered_json ChoicesJson(const SourceChoices &choices)
{
    // keywordForm and transcoding are written as text and fetchMode as its number, the same forms
    // ReadChoices accepts.
    return {{"keywordForm", KeywordFormText(choices.keywordForm)},
            {"fetchMode", static_cast<int>(choices.fetchMode)},
            {"transcoding", TranscodingChoiceText(choices.transcoding)}};
}

ordered_json ExtrasJson(const SourceExtras &extras)
{
    ordered_json json = ordered_json::object();
    // ExtrasValues lists only fields that differ from the defaults, so the object holds just
    // those. Flags and numbers become JSON booleans and integers, the proxy loses its password,
    // and every text is converted to UTF-8.
    for (const ExtrasValue &value : ExtrasValues(extras)) {
        if (value.key == "keepCookies")
            json[value.key] = value.text == "1";
        else if (value.key == "delayMs" || value.key == "parallel" || value.key == "maxNextPages")
            json[value.key] = std::stoi(value.text);
        else if (value.key == "proxy")
            json[value.key] = GbkToUtf8(ProxyWithoutPassword(value.text));
        else
            json[value.key] = GbkToUtf8(value.text);
    }
    return json;
}

// The extras of one entry; a problem text when they are malformed. Keys this
// version does not know are passed over.
std::string ReadExtras(const ordered_json &json, SourceExtras &extras)
{
    if (!json.is_object())
        return "\"extras\" must be an object";
    // Keys not in ExtrasKeys are skipped without a problem, so a file from a later version with
    // more extras still reads.
    for (const auto &[key, value] : json.items()) {
        const auto &keys = ExtrasKeys();
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            continue;
        std::string text;
        if (key == "keepCookies") {
            if (!value.is_boolean())
                return "\"keepCookies\" must be true or false";
            text = value.get<bool>() ? "1" : "0";
        } else if (key == "delayMs" || key == "parallel" || key == "maxNextPages") {
            // Any integer from -1 to 1,000,000 reads here, for example 20 for parallel; the
            // narrower range of each field is not checked at this point.
            if (!value.is_number_integer() || value.get<long long>() < -1 || value.get<long long>() > 1000000)
                return "\"" + key + "\" must be a whole number";
            text = std::to_string(value.get<long long>());
        } else {
            if (!value.is_string())
                return "\"" + key + "\" must be text";
            text = Utf8ToGbk(value.get<std::string>());
        }
        // The result is not looked at: the key is known, and a number's text comes from
        // std::to_string.
        SetExtrasValue(extras, key, text);
    }
    return {};
}

std::string EntryName(size_t index, const ordered_json &entry)
{
    // Entries are counted from 1, and the name is added when the entry has a text "name", as it
    // stands in the file, e.g. entry 3 ("X").
    std::string name = "entry " + std::to_string(index + 1);
    if (entry.is_object() && entry.contains("name") && entry["name"].is_string())
        name += " (\"" + entry["name"].get<std::string>() + "\")";
    return name;
}

// The choices of one entry; a problem text when they are malformed.
std::string ReadChoices(const ordered_json &json, SourceChoices &choices)
{
    if (!json.is_object())
        return "\"choices\" must be an object";
    // A key left out keeps the default of SourceChoices; a key that is present must have the right
    // type and a known value.
    if (const auto it = json.find("keywordForm"); it != json.end()) {
        const auto form = it->is_string() ? KeywordFormFromText(it->get<std::string>()) : std::nullopt;
        if (!form)
            return "\"keywordForm\" must be \"UTF8\" or \"USC2\"";
        choices.keywordForm = *form;
    }
    if (const auto it = json.find("fetchMode"); it != json.end()) {
        const auto mode = it->is_number_integer() ? FetchModeFromNumber(it->get<long long>()) : std::nullopt;
        if (!mode)
            return "\"fetchMode\" must be 1, 2 or 3";
        choices.fetchMode = *mode;
    }
    if (const auto it = json.find("transcoding"); it != json.end()) {
        const auto transcoding = it->is_string() ? TranscodingChoiceFromText(it->get<std::string>()) : std::nullopt;
        if (!transcoding)
            return "\"transcoding\" must be \"默认\", \"UTF8\", \"GBK\" or \"自动\"";
        choices.transcoding = *transcoding;
    }
    return {};
}

std::string ReadEntry(const ordered_json &entry, SharedSource &shared)
{
    if (!entry.is_object())
        return "not an object";
    // All eight fields are required and must be text; each is converted from UTF-8 to the code
    // page.
    for (const FieldInfo &info : kFields) {
        const auto it = entry.find(info.key);
        if (it == entry.end())
            return std::string("missing field \"") + info.key + "\"";
        if (!it->is_string())
            return std::string("field \"") + info.key + "\" must be text";
        shared.source.*info.field = Utf8ToGbk(it->get<std::string>());
    }
    // Without "choices" the optional stays empty, unlike an entry with default choices;
    // ImportSources treats empty choices as matching whatever the store holds.
    if (const auto it = entry.find("choices"); it != entry.end()) {
        SourceChoices choices;
        if (std::string problem = ReadChoices(*it, choices); !problem.empty())
            return problem;
        shared.choices = choices;
    }
    if (const auto it = entry.find("extras"); it != entry.end()) {
        // Extras are read straight into the source. On a problem the caller drops the partly
        // filled entry.
        if (std::string problem = ReadExtras(*it, shared.source.extras); !problem.empty())
            return problem;
    }
    return {};
}

// "NAME (2)", "NAME (3)", ...: the first that is not taken.
std::string FreeName(const std::string &name, const std::set<std::string> &taken)
{
    // The loop ends because the taken set is finite; with "A (2)" taken, "A" gives "A (3)".
    for (int n = 2;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace

std::string WriteSourceFile(const std::vector<SharedSource> &sources)
{
    ordered_json list = ordered_json::array();
    bool anyExtras = false;
    for (const SharedSource &shared : sources) {
        ordered_json entry = ordered_json::object();
        for (const FieldInfo &info : kFields)
            entry[info.key] = GbkToUtf8(shared.source.*info.field);
        if (shared.choices)
            entry["choices"] = ChoicesJson(*shared.choices);
        // A single source with extras makes the whole file version 2; otherwise version 1 is
        // written, which earlier programs can read.
        if (!shared.source.extras.IsDefault()) {
            entry["extras"] = ExtrasJson(shared.source.extras);
            anyExtras = true;
        }
        list.push_back(std::move(entry));
    }
    const ordered_json file = {{"format", kSourceFileFormat},
                               {"version", anyExtras ? kSourceFileExtrasVersion : kSourceFileVersion},
                               {"sources", std::move(list)}};
    // Indented by two blanks, non-ASCII written as is rather than escaped, and invalid UTF-8
    // replaced instead of making dump throw.
    return file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

SourceFileReading ReadSourceFile(std::string_view text)
{
    SourceFileReading reading;
    ordered_json file;
    try {
        file = ordered_json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &error) {
        // "[json.exception.parse_error.101] parse error at line 3, ..." without the tag.
        std::string what = error.what();
        if (const size_t tag = what.find("] "); tag != std::string::npos)
            what.erase(0, tag + 2);
        reading.problem = "not a JSON file: " + what;
        return reading;
    }
    // value() would throw on a "format" that is not text: look before reading.
    const auto format = file.is_object() ? file.find("format") : file.end();
    if (format == file.end() || !format->is_string() || format->get<std::string>() != kSourceFileFormat) {
        reading.problem = "not a Quillora source file (no \"format\": \"quillora-sources\")";
        return reading;
    }
    const auto version = file.find("version");
    // The version must be a whole number of 1 or more. Versions 1 and 2 read with the same code,
    // so a version 1 file that holds "extras" has them read too.
    if (version == file.end() || !version->is_number_integer() || version->get<long long>() < 1) {
        reading.problem = "the file has no valid \"version\"";
        return reading;
    }
    // Any version above the newest one this code writes is refused rather than half read.
    if (version->get<long long>() > kSourceFileExtrasVersion) {
        reading.problem = "the file was written by a newer Quillora (format version " +
                          std::to_string(version->get<long long>()) + ")";
        return reading;
    }
    const auto list = file.find("sources");
    if (list == file.end() || !list->is_array()) {
        reading.problem = "the file has no \"sources\" list";
        return reading;
    }
    // At the first bad entry the entries read so far are cleared, so a failed reading never holds
    // sources.
    for (size_t i = 0; i < list->size(); ++i) {
        SharedSource shared;
        if (std::string problem = ReadEntry((*list)[i], shared); !problem.empty()) {
            reading.problem = EntryName(i, (*list)[i]) + ": " + problem;
            reading.sources.clear();
            return reading;
        }
        reading.sources.push_back(std::move(shared));
    }
    return reading;
}

SourceFileReading ReadSourceFileAt(const fs::path &file)
{
    std::error_code ec;
    // The size query uses an error code rather than an exception, so a missing or unreadable path
    // gives a problem text.
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec)
        return {{}, "cannot read " + file.string() + ": " + ec.message()};
    if (size > kMaxFileBytes)
        return {{}, file.string() + " is too large for a source file"};
    std::ifstream in(file, std::ios::binary);
    // The buffer is sized from the earlier query; a file that shrank in between makes the read
    // fail.
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return {{}, "cannot read " + file.string()};
    return ReadSourceFile(text);
}

std::string CheckSharedSource(const ActiveSource &typed)
{
    // A shared source becomes a folder name: it needs one, where the dialogs
    // only warn.
    if (typed.name.empty())
        return "name: empty";
    const SourceCheckResult check = CheckSource(typed, {});
    if (check.ok())
        return {};
    // The first reason is enough to find the entry; one line for a message.
    std::string first = check.errors.front().en;
    std::replace(first.begin(), first.end(), '\n', ' ');
    return first;
}

std::vector<SharedSource> SharedSourcesFromStore(const SourceStore &store, const std::vector<std::string> &ids,
                                                 std::string *problem)
{
    StoreResult listed;
    const std::vector<SourceRecord> rows = store.ListAll(&listed);
    if (!listed) {
        if (problem != nullptr)
            *problem = StoreStatusText(listed.status);
        return {};
    }
    const auto share = [&store](const SourceRecord &row) {
        // The expressions go from the store's quote token back to apostrophes, and each row's
        // choices are read separately.
        return SharedSource{UnescapeExpressions(row.source), store.ReadChoices(row.id)};
    };
    std::vector<SharedSource> shared;
    if (ids.empty()) {
        for (const SourceRecord &row : rows)
            shared.push_back(share(row));
        return shared;
    }
    // The set drops repeated IDs, and every ID is looked up before anything is gathered, so one
    // unknown ID gives no sources at all. The result follows store order, not the order of `ids`.
    const std::set<std::string> wanted(ids.begin(), ids.end());
    for (const std::string &id : wanted) {
        if (std::none_of(rows.begin(), rows.end(), [&id](const SourceRecord &row) { return row.id == id; })) {
            if (problem != nullptr)
                *problem = "no source has the ID " + id;
            return {};
        }
    }
    for (const SourceRecord &row : rows) {
        if (wanted.contains(row.id))
            shared.push_back(share(row));
    }
    return shared;
}

SourceImport ImportSources(SourceStore &store, const std::vector<SharedSource> &sources, DuplicateNames duplicates,
                           const std::string &date)
{
    SourceImport report;
    for (size_t i = 0; i < sources.size(); ++i) {
        // Every entry is checked before the store is touched, so one bad entry stops the whole
        // import.
        if (std::string problem = CheckSharedSource(sources[i].source); !problem.empty()) {
            report.problem = "entry " + std::to_string(i + 1) + " (\"" + GbkToUtf8(sources[i].source.name) +
                             "\"): " + problem + "; nothing was imported";
            return report;
        }
    }
    StoreResult listed;
    std::set<std::string> taken;
    // emplace keeps the first row of each name, so a name the store holds twice is compared
    // against its first row only.
    std::map<std::string, SourceRecord> stored; // by name: the first of that name
    for (const SourceRecord &row : store.ListAll(&listed)) {
        taken.insert(row.source.name);
        stored.emplace(row.source.name, row);
    }
    if (!listed) {
        report.problem = std::string(StoreStatusText(listed.status)) + "; nothing was imported";
        return report;
    }

    std::vector<SourceStore::NewSource> rows;
    SourceImport names;
    for (const SharedSource &shared : sources) {
        SourceStore::NewSource row;
        row.row.source = EscapeExpressions(shared.source);
        row.row.date = date;
        row.choices = shared.choices;
        std::string &name = row.row.source.name;
        const auto same = stored.find(name);
        if (same != stored.end()) {
            // The same source again: nothing to add, nothing to rename.
            const bool sameChoices = !shared.choices || store.ReadChoices(same->second.id) == shared.choices;
            if (UnescapeExpressions(same->second.source) == shared.source && sameChoices) {
                names.identical.push_back(name);
                continue;
            }
            if (duplicates == DuplicateNames::Replace) {
                row.replaces = same->second.id;
                // The name stays in `taken`, so a later entry of the same name skips this branch
                // and is renamed.
                stored.erase(same); // a second one of that name in the file is renamed
                names.replaced.push_back(name);
                names.added.push_back(name);
                rows.push_back(std::move(row));
                continue;
            }
        }
        // `taken` holds the store's names and those added from earlier entries, so two entries of
        // one name in the file clash as well. With the store holding "A" and "A (2)", Rename adds
        // a new "A" as "A (3)".
        if (taken.contains(name)) {
            if (duplicates == DuplicateNames::Skip) {
                names.skipped.push_back(name);
                continue;
            }
            const std::string renamed = FreeName(name, taken);
            names.renamed.push_back(name + " -> " + renamed);
            name = renamed;
        }
        taken.insert(name);
        names.added.push_back(name);
        rows.push_back(std::move(row));
    }
    // All rows go in through one call, and the gathered names are returned only when it succeeds;
    // on a failure the report carries the problem alone.
    if (const StoreResult inserted = store.InsertWithChoices(rows); !inserted) {
        report.problem = std::string(StoreStatusText(inserted.status)) + "; nothing was imported";
        return report;
    }
    return names;
}
