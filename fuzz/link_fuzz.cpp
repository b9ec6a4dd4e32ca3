// Links found on a page lead the program to its next fetch and name the
// folders it writes: whatever a page links, the completed address is an
// http or https address or nothing, and the folders and chapter files made
// from a page's names stay inside the program folder.
// Input: option bits (unused), link, 0, address of the page it was found on,
// 0, a chapter title.

#include "FuzzInput.h"

#include "novel/AddressCompletion.h"
#include "novel/Folders.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// `path` is `parent` followed by exactly `depth` plain names.
bool IsPlainChildOf(const fs::path &path, const fs::path &parent, int depth)
{
    auto part = path.begin();
    for (const fs::path &expected : parent) {
        if (part == path.end() || *part != expected)
            return false;
        ++part;
    }
    for (; part != path.end(); ++part, --depth) {
        const std::string name = part->string();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return false;
    }
    return depth == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size, 3);
    const std::string_view link = input.parts[0];
    const std::string_view page = input.parts[1];

    const std::string address = CompleteAddress(link, page);
    FUZZ_CHECK(address.empty() || StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://"));
    // The second part also stands for a page holding a <base href>: the
    // base its links resolve against is still an http(s) address or the
    // page's own.
    const std::string base = LinkBase(page, "http://site.example/dir/page.html");
    FUZZ_CHECK(base == "http://site.example/dir/page.html" || StartsWithNoCase(base, "http://") ||
               StartsWithNoCase(base, "https://"));

    const fs::path program("/quillora-program");
    const fs::path work = WorkFolderPath(program, link, page);
    FUZZ_CHECK(IsPlainChildOf(work, program, 2));
    // Titles come out of the regex engine, which reads a page up to its
    // first zero byte, so no title holds one.
    const std::string_view title = input.parts[2].substr(0, input.parts[2].find('\0'));
    FUZZ_CHECK(IsPlainChildOf(ChapterFilePath(work, title), work, 1));
    return 0;
}
