/*
 * Writes a work as one text file. WriteMergedTxt writes the title, then reads each chapter with
 * ReadFileInFolder, makes its line ends uniform with NormalizedLines, converts it to UTF-8 when
 * asked, and hands it to a PartFile. PartFile collects the bytes in a file named after the output
 * plus ".part". Commit writes out what is left, fsyncs, renames the part file over the output and
 * flushes the folder. If Commit never succeeds, the PartFile destructor deletes the part file, so
 * every early return leaves no partial file under the output's name.
 */
#include "MergedTxt.h"

#include "novel/Folders.h"
#include "text/CodePage.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The file being written, beside its final name; removed unless committed.
class PartFile {
public:
    // The part file sits in the same folder as the output, so the rename in Commit happens inside
    // one folder. O_NOFOLLOW refuses to open through a symbolic link with that name. A failed open
    // is stored in m_error, so ok() is false from the start and every later step does nothing.
    explicit PartFile(const fs::path &output) : m_output(output), m_part(output.string() + ".part")
    {
        m_fd = ::open(m_part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0)
            m_error = std::strerror(errno);
    }
    ~PartFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // This removal happens after an unreadable chapter, a write or fsync error, or a failed
        // rename.
        if (!m_committed) {
            std::error_code ignored;
            fs::remove(m_part, ignored);
        }
    }
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Once set, m_error stays set: Flush stops writing and Commit returns false.
    bool ok() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }

    void Write(std::string_view bytes)
    {
        m_buffer += bytes;
        // Bytes are held in memory until 1 MiB (1,048,576 bytes) has built up, so each small
        // chapter does not cost its own write call; whatever remains is written by Commit.
        if (m_buffer.size() >= (1u << 20))
            Flush();
    }

    bool Commit()
    {
        Flush();
        // The fsync comes before the rename, so the output name only ever points to bytes that are
        // already on the disk.
        if (ok() && ::fsync(m_fd) != 0)
            m_error = std::strerror(errno);
        if (!ok())
            return false;
        if (::rename(m_part.c_str(), m_output.c_str()) != 0) {
            m_error = std::strerror(errno);
            return false;
        }
        m_committed = true;
        // Flushing the folder makes the rename itself survive a power loss.
        SyncFolderToDisk(m_output.parent_path());
        return true;
    }

private:
    void Flush()
    {
        std::string_view rest = m_buffer;
        // write may accept fewer bytes than it was given, so the loop writes the rest and retries
        // when a signal interrupts it (EINTR).
        while (ok() && !rest.empty()) {
            const ssize_t n = ::write(m_fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                m_error = std::strerror(errno);
            else
                rest.remove_prefix(static_cast<size_t>(n));
        }
        // The buffer is cleared even after an error, because that error already ends the export.
        m_buffer.clear();
    }

    fs::path m_output;
    fs::path m_part;
    int m_fd = -1;
    std::string m_buffer;
    std::string m_error;
    bool m_committed = false;
};

} // namespace

// Example with crlf false: "a\r\nb\rc\n\n" becomes "a\nb\nc\n\n" in the loop, and the trailing
// trim then leaves "a\nb\nc".
std::string NormalizedLines(std::string_view text, bool crlf)
{
    const char *lineEnd = crlf ? "\r\n" : "\n";
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    // In GB18030 neither CR, LF nor NUL is ever part of a longer character,
    // so the bytes can be looked at one by one.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += lineEnd;
        } else if (c == '\n') {
            out += lineEnd;
        } else if (c != '\0') {
            out += c;
        }
    }
    // The trim removes both CR and LF, so trailing CR LF pairs are removed whole.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool WriteMergedTxt(const fs::path &output, const fs::path &workFolder, const std::string &titleGbk,
                    const std::vector<ExportChapter> &chapters, TxtStyle style, std::string *problem)
{
    const std::string lineEnd = style.crlf ? "\r\n" : "\n";
    // Conversion runs on text that has already been normalized, because NormalizedLines looks at
    // code-page bytes one at a time.
    auto encoded = [&style](std::string text) { return style.utf8 ? GbkToUtf8(text) : text; };
    PartFile file(output);
    // Two line ends after the title leave one blank line before the first heading.
    file.Write(encoded(NormalizedLines(titleGbk, style.crlf)) + lineEnd + lineEnd);
    for (const ExportChapter &chapter : chapters) {
        if (!file.ok())
            break;
        const FolderFile text = ReadFileInFolder(workFolder, chapter.file, kMaxChapterFileBytes);
        // Any chapter that cannot be read ends the whole export, and the PartFile destructor then
        // deletes what was written so far.
        if (text.status != FolderFileStatus::Ok) {
            const std::u8string name = chapter.file.u8string();
            if (problem != nullptr)
                *problem = "chapter " + std::to_string(chapter.number) + " (" + std::string(name.begin(), name.end()) +
                           ") could not be read while the file was written: " + text.reason;
            return false;
        }
        // A chapter without a title is headed by its number.
        const std::string heading = chapter.title.empty() ? std::to_string(chapter.number) : chapter.title;
        // Each chapter is written as: heading, blank line, text, then three line ends, which leave
        // two blank lines before the next heading.
        file.Write(encoded(NormalizedLines(heading, style.crlf) + lineEnd + lineEnd +
                           NormalizedLines(text.bytes, style.crlf)) +
                   lineEnd + lineEnd + lineEnd);
    }
    // Commit also reports a write error from an earlier chapter, because the loop stops at the
    // first such error.
    if (!file.Commit()) {
        if (problem != nullptr)
            *problem = "cannot write " + output.string();
        return false;
    }
    return true;
}
