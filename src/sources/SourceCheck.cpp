/*
 * Checks a source before it is stored and turns what it finds into labelled messages in Chinese
 * and English. CheckSource first unescapes the stored expressions. It then checks the search
 * address, each expression listed in kExpressions, the extras and the name, appending to one
 * SourceCheckResult. Within each list, issues therefore come in that field order. ErrorsZh and the
 * other three join either list into newline-separated text for the window or the command line.
 */
#include "sources/SourceCheck.h"

#include "sources/SourceExtrasCheck.h"

#include "fetch/HttpClient.h"
#include "sources/QuoteToken.h"
#include "text/CodePage.h"
#include "text/RegexCheck.h"

#include <algorithm>

namespace
{

// One row of the expression table: which field it reports as, which member of ActiveSource holds
// it, whether leaving it empty is an error, and how many capture groups the field reads.
struct ExpressionField {
    SourceField field;
    std::string ActiveSource::*member;
    bool required;
    int groupsUsed;
};

// Name and search address are not here because CheckSource checks them separately. Search list and
// chapter links read two groups; the other fields read one.
constexpr ExpressionField kExpressions[] = {
    {SourceField::SearchList, &ActiveSource::searchList, true, 2},
    {SourceField::WorkData, &ActiveSource::workData, false, 1},
    {SourceField::WorkPicture, &ActiveSource::workPicture, false, 1},
    {SourceField::TableOfContents, &ActiveSource::tableOfContents, true, 1},
    {SourceField::ChapterLink, &ActiveSource::chapterLink, true, 2},
    {SourceField::ChapterContent, &ActiveSource::chapterContent, true, 1},
};

// An empty box is stored as "0", so "0" reads back as nothing typed.
bool IsEmptyField(const std::string &text)
{
    return text.empty() || text == "0";
}

// Both texts get the field's label as a prefix. The Chinese one uses a full-width colon, so a
// result reads like "搜索列表：必须填写" or "search list: required".
SourceIssue Issue(SourceField field, const std::string &zh, const std::string &en)
{
    return {field, SourceFieldZh(field) + "：" + zh, SourceFieldEn(field) + ": " + en};
}

// The member pointer picks either the zh or the en text of each issue. Lines are joined with no
// trailing newline, and an empty list gives an empty string.
std::string Lines(const std::vector<SourceIssue> &issues, std::string SourceIssue::*text)
{
    std::string lines;
    for (const SourceIssue &issue : issues) {
        if (!lines.empty())
            lines += '\n';
        lines += issue.*text;
    }
    return lines;
}

// The empty test comes first so that a stored "0" never reaches the regex engine. An optional
// empty field adds nothing at all.
void CheckExpression(const ExpressionField &field, const std::string &expression, SourceCheckResult &result)
{
    if (IsEmptyField(expression)) {
        if (field.required)
            result.errors.push_back(Issue(field.field, "必须填写", "required"));
        return;
    }
    // An invalid expression returns at once because its group count means nothing. The position is
    // reported as the engine gives it.
    const RegexCheckResult check = CheckRegex(expression);
    if (!check.ok) {
        const std::string at = std::to_string(check.position);
        result.errors.push_back(Issue(field.field, "表达式无效（第 " + at + " 个字符）：" + check.message,
                                      "invalid expression at character " + at + ": " + check.message));
        return;
    }
    // Too few groups is only a warning. For example, a chapter link "<a href=(.+?)>" has 1 group
    // against the 2 it uses, giving "the expression has 1 group, the field uses 2".
    if (check.groups < field.groupsUsed) {
        const std::string has = std::to_string(check.groups);
        const std::string uses = std::to_string(field.groupsUsed);
        result.warnings.push_back(
            Issue(field.field, "表达式有 " + has + " 个分组，此项要用 " + uses + " 个",
                  "the expression has " + has + (check.groups == 1 ? " group" : " groups") + ", the field uses " +
                      uses));
    }
}

} // namespace

std::string SourceFieldZh(SourceField field)
{
    switch (field) {
    case SourceField::Name: return "书源名称";
    case SourceField::SearchAddress: return "搜索地址";
    case SourceField::SearchList: return "搜索列表";
    case SourceField::WorkData: return "作品数据";
    case SourceField::WorkPicture: return "作品图片";
    case SourceField::TableOfContents: return "作品目录";
    case SourceField::ChapterLink: return "章节链接";
    case SourceField::ChapterContent: return "作品内容";
    case SourceField::RequestHeaders: return "请求头";
    case SourceField::Proxy: return "代理";
    case SourceField::Delay: return "请求间隔";
    case SourceField::Parallel: return "同时请求数";
    case SourceField::SearchBody: return "POST 搜索内容";
    case SourceField::SearchContentType: return "POST 内容类型";
    case SourceField::ChapterNextPage: return "章节下一页";
    case SourceField::ContentsNextPage: return "目录下一页";
    case SourceField::MaxNextPages: return "下一页上限";
    case SourceField::TextRules: return "正文净化";
    case SourceField::TitleRules: return "标题净化";
    }
    // Reached only for a value outside the enumerators, which gets an empty label.
    return {};
}

std::string SourceFieldEn(SourceField field)
{
    switch (field) {
    case SourceField::Name: return "name";
    case SourceField::SearchAddress: return "search address";
    case SourceField::SearchList: return "search list";
    case SourceField::WorkData: return "work data";
    case SourceField::WorkPicture: return "work picture";
    case SourceField::TableOfContents: return "table of contents";
    case SourceField::ChapterLink: return "chapter links";
    case SourceField::ChapterContent: return "chapter body";
    case SourceField::RequestHeaders: return "request headers";
    case SourceField::Proxy: return "proxy";
    case SourceField::Delay: return "delay";
    case SourceField::Parallel: return "parallel requests";
    case SourceField::SearchBody: return "search body";
    case SourceField::SearchContentType: return "search content type";
    case SourceField::ChapterNextPage: return "chapter next page";
    case SourceField::ContentsNextPage: return "contents next page";
    case SourceField::MaxNextPages: return "next pages";
    case SourceField::TextRules: return "text cleaning";
    case SourceField::TitleRules: return "title cleaning";
    }
    return {};
}

std::string SourceCheckResult::ErrorsZh() const { return Lines(errors, &SourceIssue::zh); }
std::string SourceCheckResult::WarningsZh() const { return Lines(warnings, &SourceIssue::zh); }
std::string SourceCheckResult::ErrorsEn() const { return Lines(errors, &SourceIssue::en); }
std::string SourceCheckResult::WarningsEn() const { return Lines(warnings, &SourceIssue::en); }

SourceCheckResult CheckSource(const SourceRecord &record, const std::vector<std::string> &existingNames)
{
    return CheckSource(record.source, existingNames);
}

// Checks run on the unescaped copy, so an expression holding the store's quote token is compiled
// as it will be used.
SourceCheckResult CheckSource(const ActiveSource &stored, const std::vector<std::string> &existingNames)
{
    const ActiveSource source = UnescapeExpressions(stored);
    SourceCheckResult result;
    if (IsEmptyField(source.searchAddress)) {
        result.errors.push_back(Issue(SourceField::SearchAddress, "必须填写", "required"));
    } else if (!HttpClient::IsHttpAddress(GbkToUtf8(source.searchAddress))) {
        result.errors.push_back(
            Issue(SourceField::SearchAddress, "不是 http 或 https 地址", "not an http or https address"));
    }
    for (const ExpressionField &field : kExpressions)
        CheckExpression(field, source.*field.member, result);
    CheckExtras(source.extras, result);

    // Name problems are only ever warnings, and they are appended after the expression and extras
    // checks.
    if (IsEmptyField(source.name)) {
        result.warnings.push_back(Issue(SourceField::Name, "没有填写", "empty"));
    } else if (std::find(existingNames.begin(), existingNames.end(), source.name) != existingNames.end()) {
        const std::string name = GbkToUtf8(source.name);
        result.warnings.push_back({SourceField::Name, "已有同名的书源：" + name, "a source named " + name +
                                                                                   " already exists"});
    }
    return result;
}
