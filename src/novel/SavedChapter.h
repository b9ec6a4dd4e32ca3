#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A chapter saved in a work folder, read back for the reader, so a saved
// work reads offline and nothing is fetched twice. The file holds the text
// the reader shows of a fetched chapter (code page, the body's own line
// ends). Only what the folder's manifest names for this work is read, and
// only a regular file inside the folder (ReadFileInFolder): a folder that now
// belongs to another work, a chapter that is not saved, or a file that is
// missing, empty, a link or too large gives nothing, and the chapter is
// fetched as usual.
std::optional<std::string> ReadSavedChapter(const std::filesystem::path &workFolder, std::string_view workAddressGbk,
                                            std::string_view chapterAddressGbk);
