#pragma once

#include "novel/DownloadEngine.h"
#include "novel/DownloadSettings.h"
#include "novel/WorkExport.h"
#include "shelf/ShelfCheck.h"
#include "shelf/ShelfEntry.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class ShelfStore;
class SourceStore;
struct WorkManifest;

// 下载新章节 / update: the works are checked together (ShelfChecker), then
// each work that has something to fetch is downloaded in turn: its new
// chapters, the chapters that failed before, and the chapters an earlier
// update set out to fetch and did not end (it was killed or stopped). The
// download appends to the work's own folder and manifest with the file
// names the work already uses (numbered or not; a saved chapter keeps its
// file, and a new one never takes another's: PlanChapterFileNames), and optionally redoes the
// work's TXT or EPUB export. The shelf keeps every outcome: the check, the
// counts, and what is still pending.
//
//   ShelfUpdater updater(DownloadSettings::Load(programFolder));
//   updater.Run(shelf, &sources, entries, {.done = [](const UpdateResult &r) { ... }}, &stop);

struct UpdateResult {
    long long id = 0;
    CheckResult check;
    bool downloaded = false;  // a download ran
    DownloadSummary download; // when it ran
    std::string problemEn;    // why the work could not be downloaded (besides a failed check)
    std::string problemZh;    // UTF-8
    std::optional<WorkExport> exported; // when an export was asked for and there was something new

    // The check failed, the download could not run, or a chapter failed.
    bool failed() const;
};

std::string UpdateSummaryEn(const UpdateResult &result);
std::string UpdateSummaryZh(const UpdateResult &result);

struct UpdateCallbacks {
    std::function<void(const CheckResult &)> checked;
    // While a work downloads: its shelf number and its progress.
    std::function<void(long long, const DownloadProgress &)> progress;
    std::function<void(const UpdateResult &)> done;
};

struct UpdateOptions {
    std::optional<ExportFormat> exportFormat; // "更新后重新导出"
};

class ShelfUpdater {
public:
    explicit ShelfUpdater(DownloadSettings settings = {}, DownloadTuning tuning = {});

    std::vector<UpdateResult> Run(ShelfStore &shelf, const SourceStore *sources, const std::vector<ShelfEntry> &works,
                                  const UpdateCallbacks &callbacks = {}, const UpdateOptions &options = {},
                                  CancelFlag cancel = nullptr) const;

private:
    void DownloadOne(ShelfStore &shelf, const ShelfEntry &entry, const CheckWork &work, UpdateResult &result,
                     const UpdateCallbacks &callbacks, const UpdateOptions &options, CancelFlag cancel) const;

    DownloadSettings m_settings;
    DownloadTuning m_tuning;
};

// Whether a work's saved chapters carry their number in front of their file
// names ("0007-第七章.txt"): the style new chapters take too.
bool UsesNumberedNames(const WorkManifest &manifest);

// Saves what a check found on the shelf (skips a cancelled check).
void RecordCheck(ShelfStore &shelf, const CheckResult &result);
