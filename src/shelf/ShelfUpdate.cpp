/*
 * Runs a shelf update: the given works are checked together and each check is saved to the shelf;
 * then each work whose check neither failed nor was cancelled is downloaded in turn. A download
 * fetches the new chapters, the chapters the manifest marks as failed, and the addresses the shelf
 * still holds as pending. Those addresses are saved as pending before the first request and
 * cleared for each chapter the engine reports, so an update that was killed is resumed by the next
 * one. Afterwards the counts come from the manifest, read again; the export may be redone, and a
 * fresh check state is saved.
 */
#include "ShelfUpdate.h"

#include "novel/WorkFolder.h"
#include "novel/WorkManifest.h"
#include "shelf/ShelfScan.h"
#include "shelf/ShelfStore.h"
#include "text/CodePage.h"

#include <chrono>
#include <map>
#include <set>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Whole seconds since the epoch: the time stored with each saved check.
std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Makes the path absolute and lexically normal, so two spellings of one folder compare equal. If
// making it absolute fails, the path as given is normalized instead.
fs::path Plain(const fs::path &path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

// The last part of a path, with its UTF-8 bytes passed through Utf8ToGbk so it can stand where a
// source or work name is expected.
std::string NameOf(const fs::path &path)
{
    const std::u8string name = path.filename().u8string();
    return Utf8ToGbk(std::string(name.begin(), name.end()));
}

// Where the download engine puts a work: the program folder, the source's
// name and the work's name that lead it to exactly this folder (its manifest
// names the work, so "NAME (2)" is found too). Nothing when no names do, so
// a download never lands beside the folder the shelf names.
struct Target {
    fs::path programFolder;
    std::string sourceName;
    std::string workName;
};

// The program folder is taken as two levels above the work folder. The manifest's own names are
// tried first, then the folder names. Example: "C:/prog/SrcA/Book (2)" gives the program folder
// "C:/prog" and the second candidate {"SrcA", "Book (2)"}. The first candidate whose
// FindWorkFolder resolves back to this very folder wins.
std::optional<Target> TargetOf(const fs::path &folder, const WorkManifest &manifest)
{
    const fs::path plain = Plain(folder);
    const fs::path programFolder = plain.parent_path().parent_path();
    const Target candidates[] = {
        {programFolder, manifest.sourceName, manifest.workName},
        {programFolder, NameOf(plain.parent_path()), NameOf(plain)},
    };
    for (const Target &target : candidates) {
        // Both sides go through Plain, so a relative or unnormalized shelf path still matches what
        // FindWorkFolder returns.
        if (Plain(FindWorkFolder(target.programFolder, target.sourceName, target.workName, manifest.workAddress)) == plain)
            return target;
    }
    return std::nullopt;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Only saved chapters with a file name take part. A name counts as numbered when at least two
// leading digits are followed by '-' and equal the chapter number. Example: "0007-第七章.txt" has 4
// digits, then '-', and stoll("0007") is 7, so for chapter 7 it is numbered.
bool UsesNumberedNames(const WorkManifest &manifest)
{
    int numbered = 0;
    int plain = 0;
    for (const ManifestChapter &chapter : manifest.chapters) {
        if (chapter.outcome != ChapterOutcome::Saved || chapter.fileName.empty())
            continue;
        std::size_t digits = 0;
        while (digits < chapter.fileName.size() && IsDigit(chapter.fileName[digits]))
            ++digits;
        const bool looksNumbered = digits >= 2 && digits < chapter.fileName.size() && chapter.fileName[digits] == '-' &&
                                   std::stoll(chapter.fileName.substr(0, std::min<std::size_t>(digits, 9))) == chapter.number;
        ++(looksNumbered ? numbered : plain);
    }
    // A strict majority is needed; a tie, or no saved chapters at all, means plain names.
    return numbered > plain;
}

void RecordCheck(ShelfStore &shelf, const CheckResult &result)
{
    if (result.state == CheckState::Cancelled)
        return;
    // A message is stored only when the check failed or the source changed; an ordinary result
    // clears any earlier message.
    const std::string message = CheckFailed(result.state) || result.sourceChanged ? CheckSummaryZh(result) : std::string();
    shelf.SaveCheck(result.id, result.state, message, result.newChapters, Now(), result.contentsAddress);
}

// A refusal counts as a failure even when no chapter failed. An export counts only when one was
// attempted.
bool UpdateResult::failed() const
{
    if (CheckFailed(check.state) || check.state == CheckState::Cancelled || !problemEn.empty())
        return true;
    if (downloaded && (download.counts.failed > 0 || !download.refusal.empty()))
        return true;
    return exported && !exported->ok();
}

// Picks a single line, in this order: a failed or cancelled check, then a problem found before
// downloading, then nothing chosen, then the download line with any export outcome added.
std::string UpdateSummaryEn(const UpdateResult &result)
{
    if (CheckFailed(result.check.state) || result.check.state == CheckState::Cancelled)
        return CheckSummaryEn(result.check);
    if (!result.problemEn.empty())
        return result.problemEn;
    if (!result.downloaded)
        return "nothing to download";
    // A refusal replaces the usual summary line rather than adding to it.
    std::string line = result.download.refusal.empty() ? SummaryLineEn(result.download) : result.download.refusal;
    if (result.exported)
        line += result.exported->ok() ? "; exported again" : "; export failed: " + result.exported->problem;
    return line;
}

std::string UpdateSummaryZh(const UpdateResult &result)
{
    if (CheckFailed(result.check.state) || result.check.state == CheckState::Cancelled)
        return CheckSummaryZh(result.check);
    if (!result.problemZh.empty())
        return result.problemZh;
    if (!result.downloaded)
        return "没有要下载的章节";
    // Both sources of this text go through GbkToUtf8, so the line comes out in UTF-8 like the
    // fixed texts.
    std::string line = GbkToUtf8(result.download.refusal.empty() ? SummaryStatusText(result.download)
                                                                 : result.download.refusalZh);
    if (result.exported)
        line += result.exported->ok() ? "；已重新导出" : "；导出失败";
    return line;
}

// The settings are clamped once here, so every check and download in Run uses the clamped values.
ShelfUpdater::ShelfUpdater(DownloadSettings settings, DownloadTuning tuning)
    : m_settings(settings.Clamped()), m_tuning(tuning)
{
}

// The entries and works are held through pointers into the works and checks vectors, so neither
// vector may change while these maps are in use. Results come back in the order the checker
// reports them, not in the order of works.
std::vector<UpdateResult> ShelfUpdater::Run(ShelfStore &shelf, const SourceStore *sources,
                                            const std::vector<ShelfEntry> &works, const UpdateCallbacks &callbacks,
                                            const UpdateOptions &options, CancelFlag cancel) const
{
    std::vector<CheckWork> checks;
    std::map<long long, const ShelfEntry *> entries;
    for (const ShelfEntry &entry : works) {
        checks.push_back(CheckWorkFor(entry, sources));
        entries[entry.id] = &entry;
    }
    CheckOptions checkOptions = CheckOptionsFrom(m_settings);
    // The full chapter listing is kept because DownloadOne maps addresses to numbers through it.
    checkOptions.keepListing = true;
    checkOptions.retryBaseMs = m_tuning.retryBaseMs;
    checkOptions.stallTimeoutMs = m_tuning.stallTimeoutMs;
    std::vector<CheckResult> checked;
    ShelfChecker(checkOptions).Run(checks, [&](CheckResult result) {
        RecordCheck(shelf, result);
        if (callbacks.checked)
            callbacks.checked(result);
        checked.push_back(std::move(result));
    }, cancel);

    std::map<long long, const CheckWork *> checkWorks;
    for (const CheckWork &work : checks)
        checkWorks[work.id] = &work;
    std::vector<UpdateResult> results;
    for (CheckResult &check : checked) {
        UpdateResult result;
        result.id = check.id;
        const ShelfEntry &entry = *entries.at(check.id);
        const CheckWork &work = *checkWorks.at(check.id);
        result.check = std::move(check);
        // Once stop is set, every later work is marked cancelled even if its check finished, so no
        // download starts after a stop.
        if (cancel && cancel->load() && result.check.state != CheckState::Cancelled)
            result.check.state = CheckState::Cancelled;
        if (CheckFailed(result.check.state) || result.check.state == CheckState::Cancelled) {
            // The listing is dropped before the result reaches the callback and the returned
            // vector, so each work's table is freed as soon as possible.
            result.check.listing.clear();
            if (callbacks.done)
                callbacks.done(result);
            results.push_back(std::move(result));
            continue;
        }
        DownloadOne(shelf, entry, work, result, callbacks, options, cancel);
        result.check.listing.clear(); // the whole table is no use any more
        if (callbacks.done)
            callbacks.done(result);
        results.push_back(std::move(result));
    }
    return results;
}

// Leaves downloaded false when the manifest cannot be read, when nothing is chosen, or when no
// target matches; the first and last of these set problemEn and problemZh.
void ShelfUpdater::DownloadOne(ShelfStore &shelf, const ShelfEntry &entry, const CheckWork &work, UpdateResult &result,
                               const UpdateCallbacks &callbacks, const UpdateOptions &options, CancelFlag cancel) const
{
    std::string note;
    const std::optional<WorkManifest> manifest = LoadWorkManifest(entry.folder, &note);
    if (!manifest) {
        result.problemEn = "the work manifest cannot be read: " + note;
        result.problemZh = "下载记录无法读取：" + note;
        return;
    }
    const CheckResult &check = result.check;
    // Failed chapters and pending ones are matched by address against the current listing, so they
    // are fetched under the numbers the source gives them now.
    std::unordered_set<std::string> wanted;
    for (const ManifestChapter &chapter : manifest->chapters) {
        if (chapter.outcome == ChapterOutcome::Failed && !chapter.address.empty())
            wanted.insert(chapter.address);
    }
    for (std::string &address : shelf.Pending(entry.id))
        wanted.insert(std::move(address));
    std::set<int> chosen(check.newNumbers.begin(), check.newNumbers.end());
    for (const DownloadChapter &chapter : check.listing) {
        if (wanted.count(chapter.address))
            chosen.insert(chapter.number);
    }
    // With nothing chosen the result reports "nothing to download", and the shelf keeps the check
    // saved by RecordCheck.
    if (chosen.empty())
        return;
    const std::optional<Target> target = TargetOf(entry.folder, *manifest);
    if (!target) {
        result.problemEn = "the work folder is not where the download would put this work; download it again "
                           "from the main window";
        result.problemZh = "作品文件夹不在下载时会放的位置，请在主窗口重新下载";
        return;
    }

    DownloadWork download;
    // The source keeps its rules from the check, but takes the name from the target so that the
    // engine writes into this folder.
    download.source = *work.source;
    download.source.name = target->sourceName;
    download.name = target->workName;
    download.address = manifest->workAddress;
    // The data from this check is preferred; the manifest's stored data is used when the check
    // returned none.
    download.data = check.workData.empty() ? manifest->workData : check.workData;
    download.coverAddress = manifest->coverAddress;
    download.chapters = check.listing;

    // Noted before the first request, so a killed update is taken up again
    // by the next one even where the manifest lists the chapters already.
    std::vector<std::string> addresses;
    for (const DownloadChapter &chapter : check.listing) {
        if (chosen.count(chapter.number))
            addresses.push_back(chapter.address);
    }
    shelf.AddPending(entry.id, addresses);

    DownloadSettings settings = m_settings;
    // The naming follows the work's existing files rather than the program's default.
    settings.numbered = UsesNumberedNames(*manifest);
    settings.skipExisting = false;
    const long long id = entry.id;
    // Progress is passed on tagged with the shelf id, so one callback can serve all works.
    result.download = DownloadEngine(settings, m_tuning)
                          .Run(target->programFolder, download, std::vector<int>(chosen.begin(), chosen.end()),
                               {.progress =
                                    [&](const DownloadProgress &progress) {
                                        if (callbacks.progress)
                                            callbacks.progress(id, progress);
                                    },
                                .chapterDone = {},
                                .slowed = {}},
                               cancel);
    result.downloaded = true;

    // Every chapter the engine reports leaves the pending list, saved or not; a chosen chapter it
    // never reported stays pending.
    std::vector<std::string> ended;
    int newLeft = 0;
    const std::set<int> fresh(check.newNumbers.begin(), check.newNumbers.end());
    std::set<int> saved;
    for (const ChapterResult &chapter : result.download.chapters) {
        ended.push_back(chapter.address);
        if (chapter.saved())
            saved.insert(chapter.number);
    }
    // newLeft counts the new numbers that were not saved. Example: new {101, 102, 103} and saved
    // {101, 103} give newLeft 1, so the state is NewChapters with 1.
    for (const int number : fresh)
        newLeft += saved.count(number) ? 0 : 1;
    shelf.RemovePending(entry.id, ended);
    // The manifest is read again because the download appended to it. If it cannot be read, the
    // counts and the export are skipped.
    if (const std::optional<WorkManifest> now = LoadWorkManifest(entry.folder)) {
        const ManifestCounts counts = CountsOf(*now);
        shelf.SaveCounts(entry.id, counts.known, counts.saved, counts.failed);
        // An export is redone only when at least one chapter was saved.
        if (options.exportFormat && !saved.empty()) {
            ExportOptions exportOptions;
            exportOptions.format = *options.exportFormat;
            result.exported = ExportWork(entry.folder, *now, exportOptions, DefaultExportPath(entry.folder, *options.exportFormat));
        }
    }
    // After a refusal the check saved by RecordCheck stands. Otherwise the stored state reflects
    // what is still missing, with an empty message and contents address.
    if (result.download.refusal.empty())
        shelf.SaveCheck(entry.id, newLeft > 0 ? CheckState::NewChapters : CheckState::UpToDate, {}, newLeft, Now(), {});
}
