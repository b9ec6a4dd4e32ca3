#include "ProgramFolder.h"

#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path ExecutableFolder()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path(ec);
    return exe.parent_path();
}

namespace {

// `cmake --install` puts the program into PREFIX/bin and its desktop entry
// into PREFIX/share/applications. Such an installation keeps its data in
// the user's data folder even where the bin folder is writable (a prefix in
// the home folder), so that no store or download lands beside the programs.
bool IsInstalled(const fs::path &exeFolder)
{
    std::error_code ec;
    return exeFolder.filename() == "bin"
           && fs::exists(exeFolder.parent_path() / "share" / "applications" / "quillora.desktop", ec);
}

} // namespace

fs::path ProgramFolderFor(const fs::path &exeFolder)
{
    if (!IsInstalled(exeFolder) && ::access(exeFolder.c_str(), W_OK) == 0)
        return exeFolder;

    fs::path data;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        data = fs::path(xdg);
    else if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
        data = fs::path(home) / ".local" / "share";
    else
        return exeFolder;
    data /= "quillora";
    std::error_code ec;
    fs::create_directories(data, ec);
    return data;
}

fs::path ResolveProgramFolder()
{
    return ProgramFolderFor(ExecutableFolder());
}
