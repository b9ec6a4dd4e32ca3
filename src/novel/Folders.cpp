/*
 * Maps sources, works and chapters to paths under the program folder, and reads and writes files
 * there. Writers put the bytes into a hidden temporary ".NAME.PID-N.part" beside the target and
 * rename it over the target, so the name moves from the old content to the new in one step;
 * WriteTemporaryBeside then MoveIntoPlace split this into two calls in that order.
 * RemoveStalePartFiles later deletes temporaries whose process no longer runs. ReadFileInFolder
 * opens one plain name relative to an opened folder, refuses links and non-regular files, and caps
 * how much it reads.
 */
#include "Folders.h"

#include "novel/SafeNames.h"
#include "text/CodePage.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the path from the UTF-8 u8string, so the bytes reach the file system as UTF-8 whatever
// the locale.
std::filesystem::path FromGbk(std::string_view gbk)
{
    const std::string utf8 = GbkToUtf8(gbk);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A name no chapter file can have (chapter files end in ".txt"), unique per
// process and call, so two writers never share a temporary file.
std::filesystem::path TemporaryBeside(const std::filesystem::path &path)
{
    // Pid plus a counter shared by all threads keeps names distinct; the name is cut to 200 bytes
    // to leave room for the suffix. In process 4321 the first call for "0001-x.txt" gives
    // ".0001-x.txt.4321-1.part".
    static std::atomic<unsigned> counter{0};
    std::string name = "." + path.filename().string();
    if (name.size() > 200)
        name.resize(200);
    name += "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
    return path.parent_path() / name;
}

// The suffix TemporaryBeside appends; PartFileOwner recognises temporaries by it.
constexpr std::string_view kPartSuffix = ".part";

std::string SystemReason(int number) { return std::strerror(number); }

// Writes every byte and flushes it to the disk before the rename makes the
// file visible under its name: otherwise a power loss can leave a renamed but
// empty chapter that looks saved.
bool WriteWhole(const std::filesystem::path &path, std::string_view bytes, std::string &reason, bool flush = true)
{
    // O_EXCL makes the open fail if the temporary already exists instead of writing into another
    // writer's file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = SystemReason(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 for a non-empty request is reported as out of space.
        if (n <= 0) {
            reason = SystemReason(n < 0 ? errno : ENOSPC);
            ::close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // WriteTemporaryBeside passes false and skips the flush.
    if (flush && ::fsync(fd) != 0) {
        reason = SystemReason(errno);
        ::close(fd);
        return false;
    }
    // Close can report a delayed write error, so its result counts too.
    if (::close(fd) != 0) {
        reason = SystemReason(errno);
        return false;
    }
    return true;
}

// The process id inside a temporary name ".NAME.PID-N.part"; 0 when the name
// is not one of ours.
long PartFileOwner(const std::string &name)
{
    // The length check keeps the suffix comparison inside the name.
    if (name.size() < 8 || name[0] != '.' || name.compare(name.size() - kPartSuffix.size(), kPartSuffix.size(), kPartSuffix) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - kPartSuffix.size());
    const std::size_t dot = stem.rfind('.');
    // With ".0001-x.txt.4321-1.part" the last dot and last dash enclose "4321"; dash < dot + 2
    // rejects an empty number, and the digits after the dash are not checked.
    const std::size_t dash = stem.rfind('-');
    if (dot == std::string::npos || dash == std::string::npos || dash < dot + 2)
        return 0;
    long pid = 0;
    for (std::size_t i = dot + 1; i < dash; ++i) {
        // A run of digits past nine is rejected before it can overflow, giving 0 like any foreign
        // name.
        if (stem[i] < '0' || stem[i] > '9' || pid > 100000000)
            return 0;
        pid = pid * 10 + (stem[i] - '0');
    }
    return pid;
}

// The own process counts as running, so its temporaries still being written are kept. Signal 0
// only tests for the process; EPERM means it exists under another user, and a reused pid keeps its
// file too.
bool ProcessRuns(long pid)
{
    if (pid == static_cast<long>(::getpid()))
        return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

bool FolderExists(const std::filesystem::path &path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// Errors of creating are ignored; only whether the folder exists afterwards counts, so a folder
// that already exists is success.
bool EnsureFolder(const std::filesystem::path &path)
{
    if (path.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return FolderExists(path);
}

std::filesystem::path SourceFolderPath(const std::filesystem::path &programFolder, std::string_view sourceNameGbk)
{
    return programFolder / FromGbk(SafeFolderName(sourceNameGbk));
}

std::filesystem::path WorkFolderPath(const std::filesystem::path &programFolder, std::string_view sourceNameGbk,
                                     std::string_view workNameGbk)
{
    return SourceFolderPath(programFolder, sourceNameGbk) / FromGbk(SafeFolderName(workNameGbk));
}

std::filesystem::path ChapterFilePath(const std::filesystem::path &workFolder, std::string_view chapterTitleGbk)
{
    return workFolder / FromGbk(CleanChapterTitle(chapterTitleGbk) + ".txt");
}

// On failure the temporary is removed and the target is left as it was; `syncFolder` also flushes
// the folder so the rename itself survives a power loss.
bool WriteFileReplacing(const std::filesystem::path &path, std::string_view bytes, std::string *error, bool syncFolder)
{
    const std::filesystem::path temporary = TemporaryBeside(path);
    std::string reason;
    std::error_code ignored;
    if (!WriteWhole(temporary, bytes, reason)) {
        std::filesystem::remove(temporary, ignored);
        if (error)
            *error = reason;
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = SystemReason(errno);
        std::filesystem::remove(temporary, ignored);
        if (error)
            *error = reason;
        return false;
    }
    if (syncFolder)
        SyncFolderToDisk(path.parent_path());
    return true;
}

// Not flushed; returns an empty path on failure, otherwise the caller must pass the path to
// MoveIntoPlace.
std::filesystem::path WriteTemporaryBeside(const std::filesystem::path &path, std::string_view bytes,
                                           std::string *error)
{
    const std::filesystem::path temporary = TemporaryBeside(path);
    std::string reason;
    if (WriteWhole(temporary, bytes, reason, false))
        return temporary;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    if (error)
        *error = reason;
    return {};
}

// A failed rename removes the temporary, so nothing is left beside the unchanged target.
bool MoveIntoPlace(const std::filesystem::path &temporary, const std::filesystem::path &path, std::string *error)
{
    if (::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    if (error)
        *error = SystemReason(errno);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
}

// Counts the files removed; an error while listing ends the scan.
int RemoveStalePartFiles(const std::filesystem::path &folder)
{
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const long owner = PartFileOwner(name);
        if (owner <= 0 || ProcessRuns(owner) || !it->is_regular_file(error))
            continue;
        if (std::filesystem::remove(it->path(), error))
            ++removed;
        // Cleared so one failed removal does not end the loop, whose condition checks this error.
        error.clear();
    }
    return removed;
}

namespace {

// Closes the descriptor on every return path of ReadFileInFolder; copying is deleted so no
// descriptor is closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Called only for non-regular files; anything not a folder, link, pipe or socket is called a
// device.
const char *KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder, not a file";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode) || S_ISSOCK(mode))
        return "a pipe or socket, not a file";
    return "a device, not a file";
}

// Whole mebibyte multiples read as MB: 16 << 20 gives "16 MB", 1000 gives "1000 bytes".
std::string SizeText(std::uintmax_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

// The name must be a single component: "a/b" differs from its filename "b" and is refused, as are
// "." and "..". It is opened relative to the opened folder with O_NOFOLLOW, so a final link fails
// with ELOOP and is refused.
FolderFile ReadFileInFolder(const std::filesystem::path &folder, const std::filesystem::path &name,
                            std::uintmax_t maxBytes)
{
    FolderFile file;
    // Every failure returns the status and reason with no bytes.
    auto fail = [&file](FolderFileStatus status, std::string reason) {
        file.status = status;
        file.reason = std::move(reason);
        file.bytes.clear();
        return file;
    };
    if (name.empty() || name != name.filename() || name == "." || name == "..")
        return fail(FolderFileStatus::Refused, "its name leaves the work folder");
    // An empty folder path means the current folder.
    const Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return fail(errno == ENOENT ? FolderFileStatus::Missing : FolderFileStatus::Unreadable, SystemReason(errno));
    // O_NONBLOCK: opening a pipe someone put there must not wait for a writer.
    const Descriptor fd(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return fail(FolderFileStatus::Missing, "no such file");
        if (errno == ELOOP)
            return fail(FolderFileStatus::Refused, "a symbolic link");
        return fail(FolderFileStatus::Unreadable, SystemReason(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(FolderFileStatus::Unreadable, SystemReason(errno));
    if (!S_ISREG(info.st_mode))
        return fail(FolderFileStatus::Refused, KindOf(info.st_mode));
    // The size from fstat is checked before any read, so a file already too large costs no buffer.
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > maxBytes)
        return fail(FolderFileStatus::TooLarge, "larger than " + SizeText(maxBytes));
    file.bytes.resize(static_cast<std::size_t>(size));
    std::size_t have = 0;
    for (;;) {
        if (have == file.bytes.size()) {
            // A file that grows while it is read is read to the limit.
            if (file.bytes.size() >= maxBytes + 1)
                break;
            // Growth is by 64 KiB up to one byte past the limit; with maxBytes 100 and a file that
            // grows from 100 to 150 bytes, the buffer grows to 101, fills, and the check below
            // reports TooLarge.
            file.bytes.resize(std::min<std::uintmax_t>(maxBytes + 1, file.bytes.size() + 65536));
        }
        const ssize_t n = ::read(fd.get(), file.bytes.data() + have, file.bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(FolderFileStatus::Unreadable, SystemReason(errno));
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    if (have > maxBytes)
        return fail(FolderFileStatus::TooLarge, "larger than " + SizeText(maxBytes));
    // Trims the buffer to what was read, e.g. when the file shrank after fstat.
    file.bytes.resize(have);
    file.status = FolderFileStatus::Ok;
    return file;
}
