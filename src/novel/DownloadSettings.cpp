/*
 * Reads and writes the download settings kept under the "download" key of a JSON settings file in
 * the program folder. Load starts from the defaults, takes only the keys whose JSON type matches,
 * then clamps every number to its range and drops a proxy that ProxyProblem objects to. Save
 * rereads the whole file so that other top-level keys survive, and replaces only the "download"
 * object. A missing, oversized or unparsable file gives the defaults, with a note saying why when
 * the file was too large or damaged.
 */
#include "DownloadSettings.h"

#include "fetch/ProxySetting.h"
#include "novel/Folders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

using Json = nlohmann::json;

constexpr const char *kKey = "download";
constexpr std::uintmax_t kMaxSettingsBytes = 1024u * 1024u;

// The whole settings file as an object; empty when missing or unreadable.
Json ReadSettingsFile(const std::filesystem::path &path, std::string *note)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return Json::object();
    // When the size cannot be read, file_size returns the largest uintmax_t, so such a file also
    // counts as too large.
    if (std::filesystem::file_size(path, error) > kMaxSettingsBytes) {
        if (note)
            *note = "the settings file is too large; the defaults are used";
        return Json::object();
    }
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
    Json root = Json::parse(bytes, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        if (note)
            *note = "the settings file is damaged; the defaults are used";
        return Json::object();
    }
    return root;
}

// A missing key or one of the wrong JSON type leaves the default in place.
template <typename T> void Read(const Json &object, const char *key, T &value)
{
    const auto it = object.find(key);
    if (it == object.end())
        return;
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean())
            value = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string())
            value = it->get<std::string>();
    } else if (it->is_number_integer()) {
        const auto number = it->get<long long>();
        // The number is held to the int range before the cast: 5000000000 becomes INT32_MAX, which
        // Clamped then brings down to its own maximum.
        value = static_cast<T>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
    }
}

} // namespace

// Both Load and Save go through here, so a file never holds an out-of-range value.
DownloadSettings DownloadSettings::Clamped() const
{
    DownloadSettings s = *this;
    s.parallel = std::clamp(s.parallel, kMinParallel, kMaxParallel);
    s.delayMs = std::clamp(s.delayMs, 0, kMaxDelayMs);
    s.retries = std::clamp(s.retries, 0, kMaxRetries);
    s.pageTimeLimitSeconds = std::clamp(s.pageTimeLimitSeconds, kMinPageTimeLimitSeconds, kMaxPageTimeLimitSeconds);
    if (!ProxyProblem(s.proxy).empty())
        s.proxy.clear();
    return s;
}

DownloadSettings DownloadSettings::Load(const std::filesystem::path &programFolder, std::string *note)
{
    DownloadSettings settings;
    const Json root = ReadSettingsFile(programFolder / kSettingsFileName, note);
    const auto it = root.find(kKey);
    if (it == root.end() || !it->is_object())
        return settings;
    Read(*it, "parallel", settings.parallel);
    Read(*it, "delayMs", settings.delayMs);
    Read(*it, "retries", settings.retries);
    Read(*it, "skipExisting", settings.skipExisting);
    Read(*it, "numbered", settings.numbered);
    Read(*it, "pageTimeLimitSeconds", settings.pageTimeLimitSeconds);
    Read(*it, "proxy", settings.proxy);
    return settings.Clamped();
}

bool DownloadSettings::Save(const std::filesystem::path &programFolder, std::string *error) const
{
    const std::filesystem::path path = programFolder / kSettingsFileName;
    Json root = ReadSettingsFile(path, nullptr);
    const DownloadSettings s = Clamped();
    // Assigning the whole object drops stale keys, such as a proxy that has since been cleared.
    root[kKey] = {{"parallel", s.parallel},
                  {"delayMs", s.delayMs},
                  {"retries", s.retries},
                  {"skipExisting", s.skipExisting},
                  {"numbered", s.numbered},
                  {"pageTimeLimitSeconds", s.pageTimeLimitSeconds}};
    if (!s.proxy.empty())
        root[kKey]["proxy"] = s.proxy;
    // The replace handler writes invalid UTF-8 in a string as U+FFFD instead of throwing.
    return WriteFileReplacing(path, root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", error);
}

bool operator==(const DownloadSettings &a, const DownloadSettings &b)
{
    return a.parallel == b.parallel && a.delayMs == b.delayMs && a.retries == b.retries &&
           a.skipExisting == b.skipExisting && a.numbered == b.numbered &&
           a.pageTimeLimitSeconds == b.pageTimeLimitSeconds && a.proxy == b.proxy;
}
