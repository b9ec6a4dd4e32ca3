// The configuration file may hold anything a crash, another program or the
// user left in it: writing a key into it and reading it back gives the value
// written (as one line, as the reading rules see it), and nothing crashes.
// Input: option bits (unused), section, 0, key, 0, value, 0, the file's old
// content.

#include "FuzzInput.h"

#include "app/ProfileFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A folder of this process's own for the file, in memory when the system
// offers one (the file is synced on every save).
const fs::path &WorkFolder()
{
    static const fs::path folder = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "quillora-fuzz-profile-XXXXXX").string();
        const char *made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            std::abort();
        std::atexit([] { std::error_code ec; fs::remove_all(WorkFolder(), ec); });
        return fs::path(made);
    }();
    return folder;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Names the reading rules can find again: none of the bytes that mark
// sections, keys, comments and line ends, no blanks at either end.
bool UsableName(std::string_view name)
{
    return !name.empty() && name.find_first_of(std::string_view("[]=;\r\n\0", 8)) == std::string_view::npos &&
           !IsBlank(name.front()) && !IsBlank(name.back());
}

// What reading gives back for a value written as `value`.
std::string ValueAsRead(std::string_view value)
{
    std::string line(value);
    for (char &c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && IsBlank(line[begin]))
        ++begin;
    while (end > begin && IsBlank(line[end - 1]))
        --end;
    std::string trimmed = line.substr(begin, end - begin);
    if (trimmed.size() >= 2 && (trimmed.front() == '"' || trimmed.front() == '\'') && trimmed.back() == trimmed.front())
        trimmed = trimmed.substr(1, trimmed.size() - 2);
    return trimmed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size, 4);
    const std::string_view section = input.parts[0];
    const std::string_view key = input.parts[1];
    const std::string_view value = input.parts[2];
    const fs::path file = WorkFolder() / "config.ini";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(input.parts[3].data(), static_cast<std::streamsize>(input.parts[3].size()));
    }

    ProfileFile profile = ProfileFile::Load(file);
    FUZZ_CHECK(profile.readable());
    profile.Write(section, key, value);
    FUZZ_CHECK(profile.Save(file));

    const ProfileFile again = ProfileFile::Load(file);
    const std::string read = again.Read(section, key);
    const std::string expected = ValueAsRead(value);
    if (UsableName(section) && UsableName(key) && key.front() != '[' && expected.size() <= ProfileFile::kMaxValueBytes)
        FUZZ_CHECK(read == expected);
    FUZZ_CHECK(read.size() <= ProfileFile::kMaxValueBytes);
    return 0;
}
