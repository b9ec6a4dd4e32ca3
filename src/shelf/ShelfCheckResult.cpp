/*
 * Turns a fetched table of contents into a CheckResult by loading the work folder's manifest and
 * comparing the two through CompareContents, and renders any result as one English or one Chinese
 * line. Compare fills a result in stages: first the work's ID, source flag and contents address,
 * then the manifest load, which can end it as ManifestDamaged, then the comparison, which can end
 * it as ContentsShrank or else gives NewChapters or UpToDate. The summaries read only result
 * fields and add the manifest counts only for the two states where the comparison succeeded.
 */
#include "ShelfCheck.h"

#include "novel/WorkDetails.h"
#include "novel/WorkManifest.h"
#include "shelf/ContentsCompare.h"
#include "shelf/ShelfScan.h"

// The half of a check that reads the work folder: kept apart from the
// fetching half.

bool ShelfChecker::HasManifest(const std::filesystem::path &folder) { return HasWorkManifestFile(folder); }

CheckResult ShelfChecker::Compare(const CheckWork &work, const std::vector<ChapterRow> &rows, bool keepListing)
{
    CheckResult result;
    result.id = work.id;
    result.sourceChanged = work.sourceChanged;
    result.contentsAddress = work.contentsAddress;
    std::string note;
    // The manifest is read here, per work, and dropped when Compare returns; note receives the
    // loader's reason, which both messages quote.
    const std::optional<WorkManifest> manifest = LoadWorkManifest(work.folder, &note);
    if (!manifest) {
        result.state = CheckState::ManifestDamaged;
        result.messageZh = "下载记录无法读取：" + note;
        result.messageEn = "the work manifest cannot be read: " + note;
        return result;
    }
    const ContentsComparison comparison = CompareContents(*manifest, rows);
    result.listed = comparison.listed;
    result.known = comparison.known;
    result.renumbered = comparison.renumbered;
    // failedBefore is set before the shrink test, so a shrunk result still carries it.
    result.failedBefore = CountsOf(*manifest).failed;
    // A shrunk listing returns here with newChapters left at 0 and no listing kept, so rows from a
    // failing site are never offered to an update.
    if (comparison.shrank) {
        result.state = CheckState::ContentsShrank;
        result.messageZh = "目录异常：只找到 " + std::to_string(comparison.listed) + " 章，原有 " +
                           std::to_string(comparison.known) + " 章";
        result.messageEn = "the contents list only " + std::to_string(comparison.listed) + " chapters of the " +
                           std::to_string(comparison.known) + " known; nothing is taken as removed (is the site failing?)";
        return result;
    }
    // No new rows in a listing that did not shrink counts as up to date, even when chapters were
    // renumbered.
    result.newChapters = static_cast<int>(comparison.newRows.size());
    result.state = result.newChapters > 0 ? CheckState::NewChapters : CheckState::UpToDate;
    if (keepListing) {
        result.listing = DownloadChaptersOf(rows);
        // The +1 turns the 0-based row indexes into numbers that start at 1, so row 0 becomes
        // number 1.
        for (const std::size_t row : comparison.newRows)
            result.newNumbers.push_back(static_cast<int>(row) + 1);
    }
    return result;
}

std::string CheckSummaryEn(const CheckResult &result)
{
    std::string line;
    switch (result.state) {
    case CheckState::NewChapters: line = std::to_string(result.newChapters) + " new"; break;
    case CheckState::UpToDate: line = "no new chapters"; break;
    // Every other state shows its message as it stands, which may be empty.
    default: line = result.messageEn; break;
    }
    // With 5 new, 2 failed before and 1 renumbered this gives "5 new, 2 failed before, 1 found
    // under new addresses".
    if (result.state == CheckState::NewChapters || result.state == CheckState::UpToDate) {
        if (result.failedBefore > 0)
            line += ", " + std::to_string(result.failedBefore) + " failed before";
        if (result.renumbered > 0)
            line += ", " + std::to_string(result.renumbered) + " found under new addresses";
    }
    // The changed-source note is added in every state, failures included.
    if (result.sourceChanged)
        line += " (its source was changed since the work was added)";
    return line;
}

std::string CheckSummaryZh(const CheckResult &result)
{
    std::string line;
    // Builds the same clauses as CheckSummaryEn, in the same order and under the same conditions.
    switch (result.state) {
    case CheckState::NewChapters: line = "新章节 " + std::to_string(result.newChapters) + " 章"; break;
    case CheckState::UpToDate: line = "没有新章节"; break;
    default: line = result.messageZh; break;
    }
    if (result.state == CheckState::NewChapters || result.state == CheckState::UpToDate) {
        if (result.failedBefore > 0)
            line += "，以前失败 " + std::to_string(result.failedBefore) + " 章";
        if (result.renumbered > 0)
            line += "，" + std::to_string(result.renumbered) + " 章换了地址";
    }
    if (result.sourceChanged)
        line += "（书源在加入书架后修改过）";
    return line;
}
