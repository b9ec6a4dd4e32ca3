#pragma once

#include "fetch/FetchReport.h"
#include "novel/NextPages.h"
#include "novel/TextCleaning.h"

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RegexEngine;
class RegexSubject;

// What the last run of each step of a source really did: the page it
// fetched, how that went, and what each of the source's expressions made of
// the page. Tuning a source is reading this; the debug window, "test source"
// and `quillora-cli sources test` all show it. Texts are in the code page
// unless named Zh/En (UTF-8).

// The four pages a source leads through, in order.
enum class Stage { Search, Work, TableOfContents, Chapter };
inline constexpr std::array<Stage, 4> kStages = {Stage::Search, Stage::Work, Stage::TableOfContents, Stage::Chapter};

const char *StageNameZh(Stage stage); // "搜索页", "作品页", "目录", "章节"
const char *StageNameEn(Stage stage); // "search", "work", "contents", "chapter"

// The six expressions of a source.
enum class SourceField { SearchList, WorkData, WorkPicture, TableOfContents, ChapterLink, ChapterContent };

const char *SourceFieldNameZh(SourceField field); // the add dialog's labels: "搜索列表", ...
const char *SourceFieldNameEn(SourceField field); // "search list", ...

// One expression run over one page.
struct ExpressionRun {
    SourceField field = SourceField::SearchList;
    std::string expression; // as the source holds it
    // Why the expression could not run (empty, does not compile, gave up
    // backtracking): English, the engine's words; empty when it ran.
    std::string error;
    int matchCount = 0;
    // The first few matches: the whole match, then groups 1..n.
    std::vector<std::vector<std::string>> firstMatches;

    static constexpr int kShownMatches = 3;
};

// Why a search that returned false could not run, in English (the engine's
// words) and in Chinese: the expression is empty, does not compile, or the
// search gave up on it (it backtracks without end on this page, or ran out
// of time).
struct ExpressionFailure {
    bool gaveUp = false;
    std::string en;
    std::string zh;
};
ExpressionFailure WhyExpressionFailed(std::string_view expression);

// Runs a source expression as the workflows do (case-sensitive, multiline,
// every match, "#引号" for a double quote) and keeps its count and first matches.
ExpressionRun RunExpression(SourceField field, std::string_view expression, const RegexSubject &page);
// The same from an engine that has run `expression` already (`ran`: what its
// Search returned), so a page is not matched twice.
ExpressionRun DescribeExpression(SourceField field, std::string_view expression, const RegexEngine &engine, bool ran);

struct StageRun {
    Stage stage = Stage::Search;
    std::string address;  // the page asked for; empty when there was none to ask
    std::string requestBody; // the POST body sent (code page); empty for a GET
    FetchReport report;   // what became of the fetch (status, bytes, charset and why, time)
    std::string pageText; // the page as the expressions saw it
    std::vector<ExpressionRun> expressions;
    // The next pages followed after the first (their page texts are not
    // kept here) and why the walk stopped; empty when none was looked for.
    std::vector<FollowedPage> nextPages;
    std::string nextPagesStopZh;
    std::string nextPagesStopEn;
    // What each cleaning rule did to the text, and the rules that gave up.
    std::vector<RuleHit> ruleHits;
    std::vector<std::string> rulesGaveUp;
    std::string cleanedText; // the chapter's text after cleaning; empty when no rule ran
    // Why this stage gave nothing the next one can use (the fetch failed,
    // the page is empty, an expression matched nothing); empty when it did.
    std::string problemZh;
    std::string problemEn;

    bool ok() const { return problemZh.empty(); }
    void Fail(std::string zh, std::string en)
    {
        problemZh = std::move(zh);
        problemEn = std::move(en);
    }
};

// The last run of each stage. Written by whichever thread ran the step, read
// by the window; every call is safe from any thread.
class StageLog
{
  public:
    // Called after every Record, on the recording thread, with the lock not held.
    using Listener = std::function<void(Stage)>;

    void Record(StageRun run);
    std::optional<StageRun> Last(Stage stage) const;
    void Clear();
    void SetListener(Listener listener);

  private:
    mutable std::mutex m_mutex;
    std::array<std::optional<StageRun>, kStages.size()> m_runs;
    Listener m_listener;
};

// Records `run` when there is a log.
inline void RecordStage(StageLog *log, StageRun run)
{
    if (log != nullptr)
        log->Record(std::move(run));
}
