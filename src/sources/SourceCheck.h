#pragma once

#include "sources/SourceRecord.h"

#include <string>
#include <vector>

// The check a source gets before it is stored (the add and modify dialogs,
// `quillora-cli sources add|modify`, the import of source files):
//   errors (the source is refused): a required field left empty (search
//   address, search list, table of contents, chapter links, chapter body), a
//   search address that is no http or https address, an expression the
//   engine cannot use (with the engine's message and the position);
//   warnings (the user may save anyway): an expression with fewer groups than
//   its field uses (search list and chapter links two, the others one), a
//   name that another source already has, no name.
// The extras are checked too: a header line that is no "Name: value" or could
// break the request (a line break, an empty or odd name, a header the program
// sets itself), a proxy that is no http, https or socks5 address, a number out
// of its range, a next-page expression or cleaning rule that does not compile
// (rule and character named) are errors; a cleaning rule whose replacement
// names a group the expression lacks is a warning.
// A field holding only "0" counts as empty: that is how an empty box is stored.
// Expressions may hold the store's quote token or apostrophes: both are read
// as apostrophes.

enum class SourceField {
    Name,
    SearchAddress,
    SearchList,
    WorkData,
    WorkPicture,
    TableOfContents,
    ChapterLink,
    ChapterContent,
    // The extras (SourceExtras.h).
    RequestHeaders,
    Proxy,
    Delay,
    Parallel,
    SearchBody,
    SearchContentType,
    ChapterNextPage,
    ContentsNextPage,
    MaxNextPages,
    TextRules,
    TitleRules,
};

struct SourceIssue {
    SourceField field;
    std::string zh; // for the window (UTF-8)
    std::string en; // for the command line
};

struct SourceCheckResult {
    std::vector<SourceIssue> errors;
    std::vector<SourceIssue> warnings;

    bool ok() const { return errors.empty(); }
    // One issue per line, "\n"-separated (UTF-8).
    std::string ErrorsZh() const;
    std::string WarningsZh() const;
    std::string ErrorsEn() const;
    std::string WarningsEn() const;
};

// `existingNames`: the names (code page) of the other stored sources; the
// source's own stored name must not be among them when it is modified.
SourceCheckResult CheckSource(const SourceRecord &record, const std::vector<std::string> &existingNames);
SourceCheckResult CheckSource(const ActiveSource &source, const std::vector<std::string> &existingNames);

// The field's label in the window ("搜索列表") and on the command line ("search list").
std::string SourceFieldZh(SourceField field);
std::string SourceFieldEn(SourceField field);
