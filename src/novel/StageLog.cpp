/*
 * Gives stages and source fields their display names, explains why an expression could not run,
 * and turns a regex engine's result into an ExpressionRun. StageLog keeps the last StageRun of
 * each stage behind one mutex. Record replaces the stored run for its stage and then calls the
 * listener outside the lock; Last returns a copy, so a reader holds nothing inside the log.
 */
#include "StageLog.h"

#include "text/RegexCheck.h"
#include "text/RegexEngine.h"
#include "text/RegexSubject.h"

#include <algorithm>

const char *StageNameZh(Stage stage)
{
    switch (stage) {
    case Stage::Search:
        return "搜索页";
    case Stage::Work:
        return "作品页";
    case Stage::TableOfContents:
        return "目录";
    case Stage::Chapter:
        return "章节";
    }
    // Reached only for a value outside the enumeration, since every named stage returns inside the
    // switch.
    return "";
}

const char *StageNameEn(Stage stage)
{
    switch (stage) {
    case Stage::Search:
        return "search";
    case Stage::Work:
        return "work";
    case Stage::TableOfContents:
        return "contents";
    case Stage::Chapter:
        return "chapter";
    }
    return "";
}

const char *SourceFieldNameZh(SourceField field)
{
    switch (field) {
    case SourceField::SearchList:
        return "搜索列表";
    case SourceField::WorkData:
        return "作品数据";
    case SourceField::WorkPicture:
        return "作品图片";
    case SourceField::TableOfContents:
        return "作品目录";
    case SourceField::ChapterLink:
        return "章节链接";
    case SourceField::ChapterContent:
        return "作品内容";
    }
    return "";
}

const char *SourceFieldNameEn(SourceField field)
{
    switch (field) {
    case SourceField::SearchList:
        return "search list";
    case SourceField::WorkData:
        return "work data";
    case SourceField::WorkPicture:
        return "cover picture";
    case SourceField::TableOfContents:
        return "contents link";
    case SourceField::ChapterLink:
        return "chapter links";
    case SourceField::ChapterContent:
        return "chapter body";
    }
    return "";
}

ExpressionFailure WhyExpressionFailed(std::string_view expression)
{
    // The search says only that it could not run; the check says why.
    if (expression.empty())
        return {false, "the expression is empty", "表达式是空的"};
    const RegexCheckResult check = CheckRegex(expression, true);
    if (!check.ok) {
        const std::string at = std::to_string(check.position);
        // Example: a check that fails at position 5 gives "MESSAGE at character 5" and "表达式有错（第 5
        // 个字符）：MESSAGE".
        return {false, check.message + " at character " + at, "表达式有错（第 " + at + " 个字符）：" + check.message};
    }
    // An expression that compiles but still failed can only have been given up on, so gaveUp is
    // true.
    return {true, "the expression gave up (it backtracks without end on this page)",
            "表达式放弃了匹配（在这个页面上回溯没有尽头）"};
}

ExpressionRun RunExpression(SourceField field, std::string_view expression, const RegexSubject &page)
{
    RegexEngine engine;
    // These are the same four flags the chapter-row and cleaning code pass to Search.
    const bool ran = engine.Search(expression, page, true, true, true, true);
    return DescribeExpression(field, expression, engine, ran);
}

ExpressionRun DescribeExpression(SourceField field, std::string_view expression, const RegexEngine &engine, bool ran)
{
    ExpressionRun run;
    run.field = field;
    run.expression = std::string(expression);
    if (!ran) {
        // Only the English reason is kept; the run keeps matchCount 0 and no matches.
        run.error = WhyExpressionFailed(expression).en;
        return run;
    }
    run.matchCount = engine.MatchCount();
    const int groups = engine.SubMatchCount();
    // Matches count from 1. With 10 matches only 1 to 3 are copied while matchCount stays 10, and
    // each row holds groups + 1 texts.
    for (int i = 1; i <= std::min(run.matchCount, ExpressionRun::kShownMatches); ++i) {
        std::vector<std::string> match;
        match.reserve(static_cast<size_t>(groups) + 1);
        match.push_back(engine.MatchText(i));
        for (int g = 1; g <= groups; ++g)
            match.push_back(engine.SubMatch(i, g));
        run.firstMatches.push_back(std::move(match));
    }
    return run;
}

void StageLog::Record(StageRun run)
{
    const Stage stage = run.stage;
    // The listener is copied under the lock and called after the lock is released, so a listener
    // that calls Last or SetListener does not block on this mutex.
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        // The slot is the enum's value, which fits because m_runs has one entry per Stage in
        // kStages.
        m_runs[static_cast<size_t>(stage)] = std::move(run);
        listener = m_listener;
    }
    if (listener)
        listener(stage);
}

std::optional<StageRun> StageLog::Last(Stage stage) const
{
    std::lock_guard lock(m_mutex);
    return m_runs[static_cast<size_t>(stage)];
}

void StageLog::Clear()
{
    std::lock_guard lock(m_mutex);
    for (auto &run : m_runs)
        run.reset();
}

void StageLog::SetListener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}
