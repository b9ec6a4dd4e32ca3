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
