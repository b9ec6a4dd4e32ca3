/*
 * Runs a source's stages one after another on one fetcher, each recording into a private StageLog.
 * After each stage, TestLog copies that stage's last run into the outcome and forwards it to the
 * caller's log. The test returns as soon as the outcome has a failed stage.
 */
#include "SourceTest.h"

#include "novel/NovelWorkflow.h"

#include <algorithm>

namespace
{

// Keeps every stage for the outcome while still handing each to the
// caller's log as it ends, so a window can follow the test live.
class TestLog
{
  public:
    explicit TestLog(StageLog *forward) : m_forward(forward) {}
    void Take(Stage stage, SourceTestOutcome &outcome)
    {
        // When the stage recorded no run, Last gives nothing, and neither the outcome nor the
        // forwarded log gets an entry.
        std::optional<StageRun> run = m_own.Last(stage);
        if (!run)
            return;
        // Only the first failing stage becomes failedStage; the test returns right after it, so it
        // is also the last run in the list.
        if (!run->ok() && !outcome.failedStage)
            outcome.failedStage = stage;
        RecordStage(m_forward, *run);
        outcome.stages.push_back(std::move(*run));
    }
    StageLog *own() { return &m_own; }

  private:
    StageLog m_own;
    StageLog *m_forward;
};

} // namespace

SourceTestOutcome TestSource(NovelFetcher &fetcher, const ActiveSource &source, std::string_view keyword,
                             const FetchChoices &choices, StageLog *log)
{
    SourceTestOutcome outcome;
    TestLog stages(log);

    const SearchOutcome search = FetchSearchPage(fetcher, source, keyword, choices, stages.own());
    stages.Take(Stage::Search, outcome);
    if (!outcome.passed())
        return outcome;

    // Only the first search result is followed, with its address completed against the source.
    const std::string workAddress = CompleteWorkAddress(search.rows.front().address, source);
    const WorkPageOutcome work = FetchWorkPage(fetcher, source, workAddress, choices, stages.own());
    stages.Take(Stage::Work, outcome);
    if (!outcome.passed())
        return outcome;

    const ContentsOutcome contents = FetchContents(fetcher, source, work.tableOfContentsAddress, stages.own());
    stages.Take(Stage::TableOfContents, outcome);
    if (!outcome.passed())
        return outcome;

    const auto first = std::find_if(contents.chapters.begin(), contents.chapters.end(),
                                    [](const ChapterRow &row) { return row.downloadable(); });
    // Its next pages end where the next chapter begins.
    const auto next = std::next(first) == contents.chapters.end() ? std::string() : std::next(first)->address;
    FetchChapter(fetcher, source, first->address, stages.own(), next);
    stages.Take(Stage::Chapter, outcome);
    return outcome;
}
