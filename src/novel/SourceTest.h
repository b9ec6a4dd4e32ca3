#pragma once

#include "novel/StageLog.h"
#include "sources/FetchChoices.h"
#include "sources/SourceRecord.h"

#include <optional>
#include <string_view>
#include <vector>

class NovelFetcher;

// "Test source": walks a source the way a reader would, with a keyword:
// search → the first result → its work page → the table of contents → the
// first chapter that can be opened, and stops at the first stage that gives
// the next one nothing to go on.
struct SourceTestOutcome {
    std::vector<StageRun> stages; // in order, up to and including the one that failed
    std::optional<Stage> failedStage;

    bool passed() const { return !failedStage.has_value(); }
};

// Each stage is also recorded in `log` when one is given, so the debug
// window shows the run. A set cancel flag on the fetcher ends the test at
// the stage it reached, as a failure ("已取消").
SourceTestOutcome TestSource(NovelFetcher &fetcher, const ActiveSource &source, std::string_view keyword,
                             const FetchChoices &choices, StageLog *log = nullptr);
