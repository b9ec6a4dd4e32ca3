#include "IsolatedCall.h"

#include <cerrno>
#include <chrono>
#include <array>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

[[noreturn]] void RunChild(int fd, const std::function<std::string()> &work)
{
    // A crash here is expected of forged input: it leaves no core file in
    // the user's folder.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // A crash ends the child by its signal, whatever handler the process had
    // installed for it: a sanitizer's handler would turn it into exit 1, and
    // the caller could no longer tell a crash from a failure.
    for (const int crash : std::array{SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(crash, SIG_DFL);
    int code = 1;
    try {
        const std::string output = work();
        code = WriteAll(fd, output.data(), output.size()) ? 0 : 2;
    } catch (...) {
        code = 3;
    }
    ::close(fd);
    // No exit handlers, no flushing of the parent's buffers: they are the
    // parent's business.
    ::_exit(code);
}

} // namespace

IsolatedResult RunIsolated(const std::function<std::string()> &work, int timeoutSeconds)
{
    IsolatedResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.problem = std::string("no pipe for the reader: ") + std::strerror(errno);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.problem = std::string("the reader could not start: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        RunChild(fds[1], work);
    }
    ::close(fds[1]);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    char buffer[64 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue; // the deadline is looked at above
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the child closed its end: done or dead
        result.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    pid_t waited = -1;
    do
        waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        // The child's end is unknown (its status was taken elsewhere): its
        // output may be cut short, so none of it is trusted.
        result.output.clear();
        result.problem = "its end could not be learnt";
    } else if (timedOut) {
        result.output.clear();
        result.problem = "it took longer than " + std::to_string(timeoutSeconds) + " s";
    } else if (WIFSIGNALED(status)) {
        result.output.clear();
        result.problem = "it crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.output.clear();
        result.problem = "it failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    } else {
        result.ok = true;
    }
    return result;
}
