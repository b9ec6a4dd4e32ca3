#pragma once

#include "sources/FetchChoices.h"

#include <optional>
#include <string>
#include <string_view>

// The three choices a site needs (keyword form, fetch mode, transcoding),
// remembered per source so the user does not have to know that a UTF-8 site
// wants "GBK". Kept in the source store beside the source's row; a source
// without stored choices works with the window's initial state.

// "转码" as the user picks it. "自动" lets the fetch decide from the page.
enum class TranscodingChoice {
    Default, // 默认
    Utf8,    // UTF8
    Gbk,     // GBK
    Auto,    // 自动
};

struct SourceChoices {
    KeywordForm keywordForm = KeywordForm::Utf8;
    FetchMode fetchMode = FetchMode::Http10;
    TranscodingChoice transcoding = TranscodingChoice::Gbk;

    bool operator==(const SourceChoices &) const = default;
};

// What a newly added source starts with: the window's keyword form and fetch
// mode, and "自动" for the transcoding.
SourceChoices NewSourceChoices();

// The choices as the workflows take them.
FetchChoices ToFetchChoices(const SourceChoices &choices);

// The stored and shared texts: "UTF8" / "USC2", 1 / 2 / 3, and "默认" / "UTF8"
// / "GBK" / "自动" (UTF-8). Parsing gives nothing for any other value.
const char *KeywordFormText(KeywordForm form);
std::optional<KeywordForm> KeywordFormFromText(std::string_view text);
std::optional<FetchMode> FetchModeFromNumber(long long number);
const char *TranscodingChoiceText(TranscodingChoice choice);
std::optional<TranscodingChoice> TranscodingChoiceFromText(std::string_view text);
