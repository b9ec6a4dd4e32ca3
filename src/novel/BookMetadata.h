#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What an exported book says about itself beyond its title: who wrote it,
// which language it is in, and the identifier that makes two exports of one
// work the same book to a reader's library.

// The author named in a work's data, when the data names one plainly:
// "作者：NAME" (also with ":" or a space after the colon) or "Author: NAME".
// The name runs to the end of its line or the next separator (a tab, "|",
// "/", "；", two blanks, or the next "Label:"); Chinese names also end at a
// blank. Empty when the data names none, names two different ones, or gives
// something too long to be a name: a book without an author beats a made-up
// one. Code page in, code page out.
std::string AuthorFromWorkData(std::string_view workDataGbk);

// Counts the letters of each script in a book's text, for its language tag.
class ScriptTally {
public:
    void Add(std::string_view utf8);
    // "zh", "ja" (kana among the Han characters), "ko", "ru", or "en" for a
    // text mostly in Latin letters; "zh" when there is no letter at all.
    std::string Language() const;

private:
    std::size_t m_han = 0;
    std::size_t m_kana = 0;
    std::size_t m_hangul = 0;
    std::size_t m_cyrillic = 0;
    std::size_t m_latin = 0;
};

// A new book identifier: a random (version 4) UUID in lower-case hex.
std::string NewBookId();
// True for "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in hex digits.
bool IsBookId(std::string_view text);
// The identifier of volume `volume` (1-based) of the book `bookId`: another
// UUID, always the same for the same book and volume.
std::string VolumeBookId(std::string_view bookId, int volume);
