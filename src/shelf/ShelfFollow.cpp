/*
 * Reads and writes the shelf's auto-add switch in the program folder's settings file, and puts
 * work folders on the shelf after a download or once at the first start. The settings are parsed
 * afresh on each call; a missing, oversized or unparsable file reads as an empty object, so
 * auto-add counts as on. Both adding paths open the shelf first, then the source store read-only,
 * and go on without sources when the store cannot be opened.
 */
#include "ShelfFollow.h"

#include "novel/DownloadSettings.h"
#include "novel/Folders.h"
#include "shelf/ShelfScan.h"
#include "shelf/ShelfStore.h"
#include "sources/SourceStore.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// A larger settings file is treated as absent rather than read into memory.
constexpr std::uintmax_t kMaxSettingsBytes = 1024u * 1024u;

Json ReadSettings(const fs::path &programFolder)
{
    const fs::path path = programFolder / kSettingsFileName;
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaxSettingsBytes)
        return Json::object();
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Parsing without exceptions: bad JSON gives a discarded value, which the object test turns
    // into an empty object.
    Json root = Json::parse(bytes, nullptr, false);
    return root.is_object() ? root : Json::object();
}

} // namespace

bool ShelfAutoAddEnabled(const fs::path &programFolder)
{
    const Json root = ReadSettings(programFolder);
    const auto shelf = root.find("shelf");
    if (shelf == root.end() || !shelf->is_object())
        return true;
    const auto autoAdd = shelf->find("autoAdd");
    // Only an explicit false turns auto-add off; a missing key or a value that is not a boolean
    // leaves it on.
    return autoAdd == shelf->end() || !autoAdd->is_boolean() || autoAdd->get<bool>();
}

bool SetShelfAutoAdd(const fs::path &programFolder, bool enabled, std::string *error)
{
    Json root = ReadSettings(programFolder);
    if (!root["shelf"].is_object())
        root["shelf"] = Json::object();
    // Other keys read from the file are written back unchanged; a file that could not be read is
    // replaced by one holding only this setting.
    root["shelf"]["autoAdd"] = enabled;
    // The replace handler puts replacement characters for invalid UTF-8 in strings instead of
    // letting dump throw.
    return WriteFileReplacing(programFolder / kSettingsFileName,
                              root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", error);
}

bool FollowSavedWork(const fs::path &programFolder, const fs::path &workFolder)
{
    ShelfStore shelf;
    if (!shelf.Open(programFolder))
        return false;
    // A work already on the shelf counts as followed even when auto-add is off.
    if (shelf.FindFolder(workFolder))
        return true;
    if (!ShelfAutoAddEnabled(programFolder))
        return false;
    SourceStore sources;
    const bool haveSources = sources.Open(programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly);
    return AddWorkFolder(shelf, haveSources ? &sources : nullptr, workFolder).ok();
}

void ScanOnFirstStart(const fs::path &programFolder)
{
    ShelfStore shelf;
    if (!shelf.Open(programFolder) || shelf.FirstScanDone())
        return;
    SourceStore sources;
    const bool haveSources = sources.Open(programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly);
    ScanProgramFolder(shelf, haveSources ? &sources : nullptr);
    // Marked done whatever the scan reported, so folders that failed to be added are not tried
    // again on later starts.
    shelf.MarkFirstScanDone();
}
