#include "SourceStoreSetup.h"

#include "platform/SyncToDisk.h"
#include "sources/MdbImporter.h"
#include "sources/QuoteToken.h"
#include "sources/SourceDate.h"
#include "text/CodePage.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Rows for a new store: the old program's sources, or the example.
std::vector<SourceRecord> FirstRows(const fs::path &folder, OpenedStore &opened, bool &exampleOnly)
{
    exampleOnly = false;
    std::error_code ec;
    const fs::path mdb = folder / kMdbFileName;
    if (fs::exists(mdb, ec)) {
        MdbImport import = ReadMdbSources(mdb);
        if (!import.readable) {
            opened.notes.push_back({SetupNoteKind::MdbUnreadable, import.problem});
        } else if (!import.rows.empty()) {
            opened.imported = static_cast<int>(import.rows.size());
            opened.notes.push_back({SetupNoteKind::Imported,
                                    "imported " + std::to_string(opened.imported) + " sources from " + kMdbFileName});
            return std::move(import.rows);
        }
    }
    exampleOnly = true;
    SourceRecord example = ExampleSource();
    example.date = TodaySourceDate();
    return {example};
}

constexpr const char *kBuildFolderSuffix = ".new-";

// Build folders left by a first start that was killed. A folder this old
// cannot belong to a first start still running (building takes moments).
void RemoveStaleBuildFolders(const fs::path &programFolder)
{
    const std::string prefix = std::string(SourceStore::kFileName) + kBuildFolderSuffix;
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    std::error_code ec;
    for (fs::directory_iterator it(programFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (it->path().filename().string().starts_with(prefix) && it->is_directory(entryError) &&
            it->last_write_time(entryError) < cutoff && !entryError)
            fs::remove_all(it->path(), entryError);
    }
}

// A folder of this process's own beside the store, for building it: a
// second first start running at the same time builds in its own folder, so
// neither can delete or write into the other's file.
struct BuildFolder {
    fs::path path;
    explicit BuildFolder(const fs::path &programFolder)
    {
        std::string pattern =
            (programFolder / (std::string(SourceStore::kFileName) + kBuildFolderSuffix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~BuildFolder()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
    BuildFolder(const BuildFolder &) = delete;
    BuildFolder &operator=(const BuildFolder &) = delete;
};

// Puts the finished file in place unless a store is there already: link()
// never replaces an existing name, so exactly one of several first starts
// publishes its store and the others open that one.
enum class Publish { Done, AnotherWon, Failed };

Publish PublishStore(const fs::path &built, const fs::path &file)
{
    if (::link(built.c_str(), file.c_str()) == 0)
        return Publish::Done;
    if (errno == EEXIST)
        return Publish::AnotherWon;
    // File systems without hard links can still refuse to replace a name.
    if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0)
        return Publish::Done;
    return errno == EEXIST ? Publish::AnotherWon : Publish::Failed;
}

// A system error that means there is no room: the disk, the user's quota,
// or the largest file the user may write.
bool IsNoRoom(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

void NoteNotMade(OpenedStore &opened, const std::string &what, bool diskFull)
{
    opened.notes.push_back({SetupNoteKind::StoreNotMade, diskFull ? what + " (the disk is full)" : what, diskFull});
}

// Builds the new store in a private folder, makes it durable, and publishes
// it whole. True when this call published the store; false when it could
// not, or when another process published one first (then that one is used).
bool BuildStore(const fs::path &folder, const std::vector<SourceRecord> &rows, OpenedStore &opened)
{
    const fs::path file = folder / SourceStore::kFileName;
    RemoveStaleBuildFolders(folder);
    const BuildFolder building(folder);
    if (building.path.empty()) {
        const int error = errno;
        NoteNotMade(opened,
                    std::string("cannot create ") + SourceStore::kFileName + " in " + folder.string() + ": " +
                        std::strerror(error),
                    IsNoRoom(error));
        return false;
    }
    const fs::path built = building.path / SourceStore::kFileName;
    SourceStore store;
    if (!store.Create(built)) {
        NoteNotMade(opened, std::string("cannot create ") + SourceStore::kFileName + " in " + folder.string(),
                    IsNoRoom(errno));
        return false;
    }
    const StoreResult filled = store.InsertAll(rows);
    store.Close();
    if (!filled) {
        NoteNotMade(opened,
                    std::string("cannot write ") + SourceStore::kFileName + ": " + StoreStatusText(filled.status),
                    filled.status == StoreStatus::DiskFull);
        return false;
    }
    if (!SyncFileToDisk(built)) {
        const int error = errno;
        NoteNotMade(opened, std::string("cannot write ") + SourceStore::kFileName + ": " + std::strerror(error),
                    IsNoRoom(error));
        return false;
    }
    switch (PublishStore(built, file)) {
    case Publish::Done:
        SyncFolderToDisk(folder);
        return true;
    case Publish::AnotherWon:
        // What this process read from voldTorva.mdb is not what the store
        // holds; the other process's import is.
        std::erase_if(opened.notes, [](const SetupNote &note) { return note.kind == SetupNoteKind::Imported; });
        opened.imported = 0;
        return false;
    case Publish::Failed:
        break;
    }
    const int error = errno;
    NoteNotMade(opened,
                std::string("cannot create ") + SourceStore::kFileName + " in " + folder.string() + ": " +
                    std::strerror(error),
                IsNoRoom(error));
    return false;
}

} // namespace

SourceRecord ExampleSource()
{
    // Every expression picks group 1 (and 2) out of the demo site's pages;
    // "#引号" stands for a double quote inside an expression.
    SourceRecord example;
    ActiveSource &s = example.source;
    s.name = Utf8ToGbk("演示书站");
    s.searchAddress = "http://127.0.0.1:18321/utf8/search/";
    s.searchList = Utf8ToGbk("<a class=#引号name#引号 href=#引号(.*?)#引号>(.*?)</a>");
    s.workData = Utf8ToGbk("<p class=#引号data#引号>(.*?)</p>");
    s.workPicture = Utf8ToGbk("<img class=#引号cover#引号 src=#引号(.*?)#引号");
    s.tableOfContents = Utf8ToGbk("<a class=#引号toc#引号 href=#引号(.*?)#引号");
    s.chapterLink = Utf8ToGbk("<dd><a href=#引号(.*?)#引号>(.*?)</a></dd>");
    s.chapterContent = Utf8ToGbk("<div id=#引号content#引号>([\\s\\S]*?)</div>");
    return example;
}

OpenedStore OpenSourceStore(const fs::path &programFolder)
{
    OpenedStore opened;
    opened.store = std::make_unique<SourceStore>();
    const fs::path file = programFolder / SourceStore::kFileName;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        bool exampleOnly = false;
        const std::vector<SourceRecord> rows = FirstRows(programFolder, opened, exampleOnly);
        opened.created = BuildStore(programFolder, rows, opened);
        opened.exampleOnly = opened.created && exampleOnly;
    }
    if (fs::exists(file, ec) && !opened.store->Open(file))
        opened.notes.push_back({SetupNoteKind::StoreUnusable,
                                std::string(SourceStore::kFileName) + " is not a source store; it was left as it is"});
    return opened;
}
