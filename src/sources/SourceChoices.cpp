/*
 * Converts a source's remembered choices into what the fetch workflows take, and to and from the
 * texts they are stored under.
 */
#include "SourceChoices.h"

// Keyword form and fetch mode keep the struct defaults; only the transcoding starts as Auto rather
// than GBK.
SourceChoices NewSourceChoices()
{
    SourceChoices choices;
    choices.transcoding = TranscodingChoice::Auto;
    return choices;
}

FetchChoices ToFetchChoices(const SourceChoices &choices)
{
    FetchChoices fetch;
    fetch.keywordForm = choices.keywordForm;
    fetch.fetchMode = choices.fetchMode;
    switch (choices.transcoding) {
    case TranscodingChoice::Default: fetch.transcoding = Transcoding::Default; break;
    case TranscodingChoice::Utf8: fetch.transcoding = Transcoding::Utf8; break;
    case TranscodingChoice::Gbk: fetch.transcoding = Transcoding::Gbk; break;
    case TranscodingChoice::Auto: fetch.transcoding = Transcoding::Auto; break;
    }
    return fetch;
}

const char *KeywordFormText(KeywordForm form)
{
    // Any value other than Utf8 is written as "USC2", the stored spelling for the escape form.
    return form == KeywordForm::Utf8 ? "UTF8" : "USC2";
}

std::optional<KeywordForm> KeywordFormFromText(std::string_view text)
{
    if (text == "UTF8")
        return KeywordForm::Utf8;
    if (text == "USC2")
        return KeywordForm::Escape;
    return std::nullopt;
}

// The stored numbers 1, 2 and 3 map to the three modes; 0 or any other number gives nothing.
std::optional<FetchMode> FetchModeFromNumber(long long number)
{
    switch (number) {
    case 1: return FetchMode::SingleRead;
    case 2: return FetchMode::Http10;
    case 3: return FetchMode::Browser;
    default: return std::nullopt;
    }
}

const char *TranscodingChoiceText(TranscodingChoice choice)
{
    switch (choice) {
    case TranscodingChoice::Default: return "默认";
    case TranscodingChoice::Utf8: return "UTF8";
    case TranscodingChoice::Gbk: return "GBK";
    case TranscodingChoice::Auto: return "自动";
    }
    // Reached only for a value outside the enumerators.
    return "GBK";
}

std::optional<TranscodingChoice> TranscodingChoiceFromText(std::string_view text)
{
    // Parsing runs each choice through TranscodingChoiceText, so reading and writing use the same
    // strings. The match is exact, so "gbk" or " GBK" gives nothing.
    for (TranscodingChoice choice :
         {TranscodingChoice::Default, TranscodingChoice::Utf8, TranscodingChoice::Gbk, TranscodingChoice::Auto}) {
        if (text == TranscodingChoiceText(choice))
            return choice;
    }
    return std::nullopt;
}
