#pragma once

#include "fetch/FetchService.h"
#include "novel/DownloadEngine.h"
#include "novel/DownloadSettings.h"
#include "shelf/ShelfEntry.h"
#include "sources/FetchChoices.h"
#include "sources/SourceRecord.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class SourceStore;

// 检查更新: for each work, its table of contents fetched through the source
// and choices it was downloaded with, compared with the work folder's
// manifest (ContentsCompare.h).
//
// All works are checked together on one FetchService: works on different
// hosts at once, works on one host as politely as a download (its per-host
// limit and delay). A work whose contents address is known costs one
// request; its work page is fetched only the first time, or when the
// contents cannot be had at the old address any more. Each work's result is
// handed on as soon as it is known; a host that is down fails its own works
// only. Pages are read and dropped as they arrive, and a manifest is read
// only while its work is compared, so memory does not grow with the shelf.
//
//   ShelfChecker checker(CheckOptionsFrom(DownloadSettings::Load(programFolder)));
//   std::vector<CheckWork> works = ...CheckWorkFor(entry, &sources)...;
//   checker.Run(works, [&](CheckResult r) { shelf.SaveCheck(...); }, &stop);
//
// Run blocks until every work has its result or `cancel` was set (the works
// not ended then get CheckState::Cancelled). `done` runs on the thread that
// called Run, once per work, in the order the works end.

// What a check needs of a shelf entry, resolved before the check starts.
struct CheckWork {
    long long id = 0;
    std::filesystem::path folder;
    std::optional<ActiveSource> source; // nothing: the source is gone from the store
    bool sourceChanged = false;         // its texts changed since the work was added
    FetchChoices choices;
    std::string workAddress;
    std::string contentsAddress; // "" until a check found it
};

// The work as a check sees it: the shelf entry's source looked up by its ID.
CheckWork CheckWorkFor(const ShelfEntry &entry, const SourceStore *sources);

struct CheckResult {
    long long id = 0;
    CheckState state = CheckState::Never;
    // Why it failed or what the site did; empty when there is nothing to say.
    std::string messageZh; // UTF-8: "目录异常：只找到 3 章，原有 812 章", "无法连接到 HOST", ...
    std::string messageEn;
    int newChapters = 0;
    int renumbered = 0;
    int failedBefore = 0; // chapters the manifest says failed, to be tried again by an update
    int listed = 0;
    int known = 0;
    bool sourceChanged = false;
    std::string contentsAddress; // where the contents were found (code page)
    // Only with CheckOptions::keepListing: the whole table of contents and
    // the numbers (in it) of the new chapters, for an update.
    std::vector<DownloadChapter> listing;
    std::vector<int> newNumbers;
    std::string workData; // the work data, when the work page was fetched
};

// The English and Chinese line of a result, for the command line and the window.
std::string CheckSummaryEn(const CheckResult &result);
std::string CheckSummaryZh(const CheckResult &result);

struct CheckOptions {
    HostLimits hostLimits;   // per host: the download's parallel and delay
    int retries = 2;         // further tries after a passing failure
    int pageTimeLimitSeconds = 120;
    int stallTimeoutMs = 30000;
    int retryBaseMs = 500;
    // Over all hosts: a shelf spreads over many sites, each held to its own
    // limit, and a check is a small page, so the cap stays out of the way.
    int maxConnections = 256;
    bool keepListing = false;
    // Where the sources' cookie jars and the program's proxy are
    // (SiteRequests.h); empty: neither, a source's own headers still go.
    std::filesystem::path programFolder;
};

CheckOptions CheckOptionsFrom(const DownloadSettings &settings);

class ShelfChecker {
public:
    explicit ShelfChecker(CheckOptions options = {});

    void Run(const std::vector<CheckWork> &works, const std::function<void(CheckResult)> &done,
             CancelFlag cancel = nullptr) const;

    // The comparison alone, for a table of contents already fetched: what
    // Run does once a work's contents have arrived.
    static CheckResult Compare(const CheckWork &work, const std::vector<struct ChapterRow> &rows,
                               bool keepListing);

    // Whether a work folder holds a manifest to compare with.
    static bool HasManifest(const std::filesystem::path &folder);

private:
    CheckOptions m_options;
};
