#pragma once

#include "support/FileBytes.h"

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Reading an exported EPUB back in tests: its entries, one entry's text,
// and what epubcheck and pandoc make of it.

// The entries of a zip file in order, with whether each is stored.
inline std::vector<std::pair<std::string, bool>> EpubEntries(const std::filesystem::path &file)
{
    std::vector<std::pair<std::string, bool>> entries;
    int error = 0;
    zip_t *zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        entries.emplace_back(stat.name, stat.comp_method == ZIP_CM_STORE);
    }
    zip_close(zip);
    return entries;
}

// One entry's bytes; empty when the file or the entry is missing.
inline std::string EpubEntry(const std::filesystem::path &file, const char *name)
{
    int error = 0;
    zip_t *zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
    std::string text;
    if (zip == nullptr)
        return text;
    if (zip_file_t *entry = zip_fopen(zip, name, 0)) {
        char buffer[4096];
        zip_int64_t n = 0;
        while ((n = zip_fread(entry, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        zip_fclose(entry);
    }
    zip_close(zip);
    return text;
}

// Runs epubcheck (Debian's jar, through java) when both are installed: empty
// when it found neither an error nor a warning, or cannot run; else its report.
inline std::string EpubcheckReport(const std::filesystem::path &file)
{
    const std::filesystem::path jar = "/usr/share/java/epubcheck.jar";
    if (!std::filesystem::exists(jar) || std::system("java -version > /dev/null 2>&1") != 0)
        return {};
    const std::filesystem::path log = file.string() + ".epubcheck.log";
    const std::string command =
        "java -jar " + jar.string() + " --failonwarnings '" + file.string() + "' > '" + log.string() + "' 2>&1";
    if (std::system(command.c_str()) == 0)
        return {};
    return ReadFileBytes(log);
}

// The book's text as pandoc reads it (plain text), or nothing when pandoc is
// not installed; "pandoc failed: ..." when it could not read the book.
inline std::optional<std::string> PandocText(const std::filesystem::path &file)
{
    if (std::system("pandoc --version > /dev/null 2>&1") != 0)
        return std::nullopt;
    const std::filesystem::path out = file.string() + ".pandoc.txt";
    const std::filesystem::path log = file.string() + ".pandoc.log";
    const std::string command = "pandoc -f epub -t plain '" + file.string() + "' -o '" + out.string() + "' 2> '" +
                                log.string() + "'";
    if (std::system(command.c_str()) != 0)
        return "pandoc failed: " + ReadFileBytes(log);
    return ReadFileBytes(out);
}
