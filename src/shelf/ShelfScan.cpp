/*
 * Turns work folders under the program folder into shelf entries: it finds folders that hold a
 * manifest, builds an entry from a manifest, attaches a source from the store and adds the entry
 * to the ShelfStore. AddWorkFolder is the common path (load the manifest, build the entry, attach
 * a source when a store is given, then add), and ScanProgramFolder and AddNewWork both end in it.
 * Source lookups walk the whole store list and unescape the matching record's expressions before
 * handing it on. Folder walks look exactly two levels deep, in name order, and skip links.
 */
#include "ShelfScan.h"

#include "novel/WorkFolder.h"
#include "novel/WorkManifest.h"
#include "shelf/ShelfStore.h"
#include "sources/QuoteToken.h"
#include "text/CodePage.h"

#include <algorithm>
#include <string_view>

namespace fs = std::filesystem;

namespace {

std::string PathText(const fs::path &path)
{
    // The path as UTF-8 bytes in a std::string, for the error messages.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The folders directly inside `folder`, in name order; none when it cannot be read.
std::vector<fs::path> SubfoldersOf(const fs::path &folder)
{
    std::vector<fs::path> folders;
    std::error_code error;
    // An error on opening or advancing ends the walk and keeps what was gathered so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // A link to a folder elsewhere is not a work folder of this program.
        if (it->is_directory(error) && !it->is_symlink(error))
            folders.push_back(it->path());
    }
    // Sorting makes the order of the scan, and so the order in which works are added, independent
    // of how the directory lists them.
    std::sort(folders.begin(), folders.end());
    return folders;
}

} // namespace

std::string AuthorFromWorkData(const std::string &workData)
{
    // Labels are searched in UTF-8, so the work data is converted first and the name found is
    // converted back.
    const std::string text = GbkToUtf8(workData);
    // Labels are tried in this order; the first one found with a non-empty name wins, and an empty
    // name falls through to the next label.
    for (const std::string_view label : {"作者：", "作者:", "作 者：", "Author:", "author:"}) {
        std::size_t at = text.find(label);
        if (at == std::string::npos)
            continue;
        at += label.size();
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        // The name runs to the end of its line, or to the blank before the
        // next label ("作者：墨者 字数：10万").
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        // The nearest colon after the name, full-width or ASCII, marks a possible next label.
        const std::size_t next = std::min(text.find("\xEF\xBC\x9A", at), text.find(':', at)); // "：" or ":"
        if (next < end) {
            // In "Author: Ann Lee Words: 100" the colon after Words is found, and the last blank
            // before it ends the name at "Ann Lee"; with no blank past the start, the line end
            // stays.
            const std::size_t blank = text.find_last_of(" \t", next);
            if (blank != std::string::npos && blank > at)
                end = blank;
        }
        // Trailing blanks are trimmed; a name of blanks alone yields nothing for this label.
        while (end > at && (text[end - 1] == ' ' || text[end - 1] == '\t'))
            --end;
        if (end > at)
            return Utf8ToGbk(text.substr(at, end - at));
    }
    return {};
}

ManifestCounts CountsOf(const WorkManifest &manifest)
{
    ManifestCounts counts;
    // A chapter with any other outcome counts toward known only.
    counts.known = static_cast<int>(manifest.chapters.size());
    for (const ManifestChapter &chapter : manifest.chapters) {
        if (chapter.outcome == ChapterOutcome::Saved)
            ++counts.saved;
        else if (chapter.outcome == ChapterOutcome::Failed)
            ++counts.failed;
    }
    return counts;
}

ShelfEntry EntryFromManifest(const fs::path &folder, const WorkManifest &manifest)
{
    ShelfEntry entry;
    entry.folder = folder;
    entry.sourceName = manifest.sourceName;
    entry.workName = manifest.workName;
    // The author is parsed out of the work data text and stays empty when no label matches.
    entry.author = AuthorFromWorkData(manifest.workData);
    entry.workAddress = manifest.workAddress;
    entry.coverFile = manifest.coverFile;
    const ManifestCounts counts = CountsOf(manifest);
    entry.chaptersKnown = counts.known;
    entry.chaptersSaved = counts.saved;
    entry.chaptersFailed = counts.failed;
    // The source fields stay empty here; AttachSource fills them when a source is found.
    return entry;
}

std::optional<SourceRecord> FindSource(const SourceStore &sources, const std::string &id)
{
    if (id.empty())
        return std::nullopt;
    // A linear search over every record; the match is unescaped before it is returned.
    for (SourceRecord &row : sources.ListAll()) {
        if (row.id == id) {
            row.source = UnescapeExpressions(row.source);
            return std::move(row);
        }
    }
    return std::nullopt;
}

bool AttachSource(ShelfEntry &entry, const SourceStore &sources, const std::string &sourceId)
{
    std::optional<SourceRecord> found;
    // With an ID only that ID is accepted; without one, the first record with the manifest's
    // source name is taken, so of two sources with one name the one listed first wins.
    if (!sourceId.empty()) {
        found = FindSource(sources, sourceId);
    } else {
        for (SourceRecord &row : sources.ListAll()) {
            if (row.source.name == entry.sourceName) {
                row.source = UnescapeExpressions(row.source);
                found = std::move(row);
                break;
            }
        }
    }
    if (!found)
        return false;
    entry.sourceId = found->id;
    entry.sourceName = found->source.name;
    entry.sourcePrint = SourcePrint(found->source);
    // Choices the store has none of fall back to defaults.
    entry.choices = sources.ReadChoices(found->id).value_or(SourceChoices{});
    return true;
}

bool ChangeSource(ShelfStore &shelf, const SourceStore &sources, long long id, const std::string &sourceId)
{
    std::optional<ShelfEntry> entry = shelf.Get(id);
    // An empty ID is refused, so ChangeSource never falls back to matching by name.
    if (!entry || sourceId.empty() || !AttachSource(*entry, sources, sourceId))
        return false;
    if (!shelf.SaveSource(id, entry->sourceId, entry->sourceName, entry->sourcePrint, entry->choices))
        return false;
    // What the last check said of the old source no longer holds.
    if (entry->checkState == CheckState::SourceMissing)
        shelf.SaveCheck(id, CheckState::Never, {}, entry->newChapters, entry->checkedAt, {});
    return true;
}

ShelfAddOutcome AddWorkFolder(ShelfStore &shelf, const SourceStore *sources, const fs::path &folder,
                              const std::string &sourceId)
{
    ShelfAddOutcome outcome;
    std::string note;
    const std::optional<WorkManifest> manifest = LoadWorkManifest(folder, &note);
    if (!manifest) {
        // The two messages tell a damaged manifest apart from a folder that has none.
        outcome.error = HasWorkManifestFile(folder)
                            ? PathText(folder) + ": the work manifest cannot be read (" + note + ")"
                            : PathText(folder) + ": no downloaded work here (no " + kWorkManifestFileName + ")";
        return outcome;
    }
    outcome.entry = EntryFromManifest(folder, *manifest);
    // With no store, or no source found by name, the work is still added without a source; only an
    // explicit ID that is not found refuses the add.
    if (sources && !AttachSource(outcome.entry, *sources, sourceId) && !sourceId.empty()) {
        outcome.error = "no source with ID " + sourceId + " in the source store";
        return outcome;
    }
    // added tells a new entry from one the shelf already had; both count as success.
    if (const StoreResult stored = shelf.Add(outcome.entry, &outcome.added); !stored)
        outcome.error = std::string("the shelf could not be written: ") + StoreStatusText(stored.status);
    return outcome;
}

std::vector<fs::path> WorkFoldersUnder(const fs::path &programFolder)
{
    std::vector<fs::path> works;
    // Only folders two levels down are looked at: a folder per source, then a folder per work.
    for (const fs::path &sourceFolder : SubfoldersOf(programFolder)) {
        for (const fs::path &workFolder : SubfoldersOf(sourceFolder)) {
            if (HasWorkManifestFile(workFolder))
                works.push_back(workFolder);
        }
    }
    return works;
}

std::optional<fs::path> FolderOfWork(const fs::path &programFolder, const std::string &workAddress)
{
    // Manifests are loaded one by one until a work address matches, so the cost grows with the
    // number of saved works; the first in name order wins.
    for (const fs::path &folder : WorkFoldersUnder(programFolder)) {
        const std::optional<WorkManifest> manifest = LoadWorkManifest(folder);
        if (manifest && manifest->workAddress == workAddress)
            return folder;
    }
    return std::nullopt;
}

ScanReport ScanProgramFolder(ShelfStore &shelf, const SourceStore *sources)
{
    ScanReport report;
    for (const fs::path &folder : WorkFoldersUnder(shelf.programFolder())) {
        // A folder already on the shelf is counted without reading its manifest.
        if (shelf.FindFolder(folder)) {
            ++report.alreadyThere;
            continue;
        }
        ShelfAddOutcome outcome = AddWorkFolder(shelf, sources, folder);
        if (!outcome.ok())
            report.problems.push_back(outcome.error);
        else if (outcome.added)
            report.added.push_back(std::move(outcome.entry));
        else
            ++report.alreadyThere;
    }
    return report;
}

bool IsWorkFolder(const fs::path &folder) { return HasWorkManifestFile(folder); }

ShelfAddOutcome AddNewWork(ShelfStore &shelf, const SourceStore *sources, const NewWork &work,
                           const std::string &sourceId)
{
    // A work saved before keeps its folder.
    if (const std::optional<fs::path> folder = FolderOfWork(shelf.programFolder(), work.workAddress))
        return AddWorkFolder(shelf, sources, *folder, sourceId);
    // A manifest holding only the work's identity lets ClaimWorkFolder choose and make its folder
    // before any chapter is saved.
    WorkManifest identity;
    identity.sourceName = work.sourceName;
    identity.workName = UsableWorkName(work.workName, {}, work.workData, work.workAddress);
    identity.workAddress = work.workAddress;
    identity.workData = work.workData;
    identity.coverAddress = work.coverAddress;
    const WorkFolderClaim claim = ClaimWorkFolder(shelf.programFolder(), identity);
    if (!claim.ok()) {
        ShelfAddOutcome outcome;
        outcome.error = "the work folder cannot be made: " + claim.error;
        return outcome;
    }
    ShelfAddOutcome outcome = AddWorkFolder(shelf, sources, claim.folder, sourceId);
    // A contents address already known is stored at once with the state left at Never, so the
    // first check can go straight to the contents.
    if (outcome.ok() && !work.contentsAddress.empty()) {
        shelf.SaveCheck(outcome.entry.id, CheckState::Never, {}, 0, 0, work.contentsAddress);
        outcome.entry.contentsAddress = work.contentsAddress;
    }
    return outcome;
}
