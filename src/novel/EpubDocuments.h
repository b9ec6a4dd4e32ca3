#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The texts inside an EPUB: the package document, the two tables of contents
// (the EPUB 3 navigation document and the NCX older readers use), the
// stylesheet, the cover page and the chapter pages. Texts in memory are in
// the code page; every document comes out as UTF-8 XML.

// The book as a whole. Code-page texts unless noted.
struct EpubBook {
    std::string id = {};          // a UUID (ASCII)
    std::string title = {};
    std::string author = {};      // "" when unknown: no dc:creator then
    std::string language = {};    // a language tag, e.g. "zh", "en" (ASCII)
    std::string publisher = {};   // the source's name
    std::string description = {}; // the work data
    std::string source = {};      // the work's address
    // One volume of a longer work: the work's name and the volume's number.
    std::string series = {};
    int volume = 0;
};

// One chapter on its way into an export: where its text is, not the text.
struct ExportChapter {
    int number = 0;
    std::string title;          // code page
    std::filesystem::path file; // a plain name inside the work folder
};

// The cover picture as it goes into the book.
struct EpubCover {
    const char *mediaType = nullptr;
    const char *name = nullptr; // "cover.jpg", "cover.png", "cover.gif"
    int width = 0;              // 0 when the picture's size could not be read
    int height = 0;
};

// The media type, entry name and size of a JPEG, PNG or GIF; no mediaType
// for anything else.
EpubCover DescribeCover(std::string_view bytes);

// Entry name of chapter `index` (0-based) in the book: "c00001.xhtml" ...
std::string ChapterEntryName(std::size_t index);

// Escaped UTF-8 XML text of a code-page text, without the characters XML 1.0
// forbids (control characters a page may carry).
std::string XmlFromGbk(std::string_view gbk);

std::string PackageDocument(const EpubBook &book, const std::vector<ExportChapter> &chapters, const EpubCover *cover,
                            std::string_view modified);
std::string NavDocument(const EpubBook &book, const std::vector<ExportChapter> &chapters, bool hasCover);
std::string NcxDocument(const EpubBook &book, const std::vector<ExportChapter> &chapters);
std::string Stylesheet();
std::string CoverPage(const EpubBook &book, const EpubCover &cover);
// A chapter's page: its title as heading and each non-blank line of
// `textGbk` a paragraph, the line's own leading blanks dropped (the
// stylesheet indents every paragraph alike).
std::string ChapterPage(const EpubBook &book, const ExportChapter &chapter, std::string_view textGbk);
