/*
 * Maps check states to the words stored in the shelf file and used on the command line, tells
 * which states mean the check itself failed, and fingerprints a source's texts.
 */
#include "ShelfEntry.h"

#include "sources/SourceRecord.h"

#include <cstdint>
#include <cstdio>

namespace {

struct StateWord {
    CheckState state;
    const char *word;
};

// One table serves both directions, so a word and its state cannot drift apart; Never's empty word
// is also what CheckStateFromWord returns for any unknown word.
constexpr StateWord kWords[] = {
    {CheckState::Never, ""},
    {CheckState::NewChapters, "new"},
    {CheckState::UpToDate, "none"},
    {CheckState::ContentsShrank, "shrank"},
    {CheckState::Failed, "failed"},
    {CheckState::SourceMissing, "source-missing"},
    {CheckState::ManifestDamaged, "manifest-damaged"},
    {CheckState::Cancelled, "cancelled"},
};

} // namespace

const char *CheckStateWord(CheckState state)
{
    for (const StateWord &entry : kWords) {
        if (entry.state == state)
            return entry.word;
    }
    return "";
}

CheckState CheckStateFromWord(std::string_view word)
{
    for (const StateWord &entry : kWords) {
        if (word == entry.word)
            return entry.state;
    }
    return CheckState::Never;
}

bool CheckFailed(CheckState state)
{
    return state == CheckState::ContentsShrank || state == CheckState::Failed || state == CheckState::SourceMissing ||
           state == CheckState::ManifestDamaged;
}

std::string SourcePrint(const ActiveSource &source)
{
    // FNV-1a over the texts with a separator between them: enough to tell
    // "the same texts" from "edited since", and stable across versions.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::string *text : {&source.tableOfContents, &source.chapterLink, &source.chapterContent}) {
        for (const unsigned char c : *text) {
            hash ^= c;
            hash *= 0x100000001b3ull;
        }
        // The separator byte after each text keeps characters moved from one text to the next from
        // giving the same print.
        hash ^= 0xff;
        hash *= 0x100000001b3ull;
    }
    char digits[17];
    // Sixteen zero-padded hex digits fill digits exactly, with the last byte left for the
    // terminator.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}
