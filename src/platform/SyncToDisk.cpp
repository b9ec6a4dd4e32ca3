#include "SyncToDisk.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

bool SyncPath(const std::filesystem::path &path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

} // namespace

bool SyncFileToDisk(const std::filesystem::path &file)
{
    return SyncPath(file, O_RDONLY);
}

bool SyncFolderToDisk(const std::filesystem::path &folder)
{
    return SyncPath(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

bool SyncFilesToDisk(const std::filesystem::path &folder, const std::vector<std::filesystem::path> &files)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        const bool synced = ::syncfs(fd) == 0;
        ::close(fd);
        if (synced)
            return true;
    }
    // Without syncfs, the files one by one.
    bool all = true;
    for (const std::filesystem::path &file : files) {
        const int fileFd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        all = fileFd >= 0 && ::fdatasync(fileFd) == 0 && all;
        if (fileFd >= 0)
            ::close(fileFd);
    }
    return all;
}
