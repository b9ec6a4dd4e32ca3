/*
 * Writes a zip through libzip, where each entry's bytes come from a Producer that runs during
 * zip_close rather than when the entry is added. Add wraps the producer in an Entry owned by
 * m_entries, registers it as a function source and sets its compression. The first failure is kept
 * in m_error and stops later Adds and Close. libzip then drives each Entry through stat, open,
 * read and close, and the Entry makes its bytes on demand and frees them on close. Nothing is
 * written until Close succeeds; a ZipStream destroyed without a successful Close discards the
 * archive.
 */
#include "ZipStream.h"

#include <zip.h>

#include <cstring>
#include <ctime>

// One entry's source: libzip asks for its size just before it writes it,
// then opens it, reads it through and closes it; the bytes are made at the
// first of these and live only until the close. The size is told up front
// because an entry of unknown size gets a Zip64 extra field, which readers
// refuse on "mimetype" and older ones choke on anywhere.
struct ZipStream::Entry {
    Producer producer;
    std::string bytes;
    // ready is cleared on close while made stays set, so a later stat answers from `size` without
    // producing the bytes again.
    bool ready = false;     // `bytes` holds the entry
    std::size_t size = 0;   // the entry's size, once made
    bool made = false;      // made at least once
    std::size_t offset = 0;
    // Points at the owning ZipStream's m_error, where only the first reason is kept.
    std::string *archiveError = nullptr;
    // libzip's error record for this source. It is returned on ZIP_SOURCE_ERROR and finalized by
    // the ZipStream destructor.
    zip_error_t error{};
    std::time_t time = 0;

    static zip_int64_t Callback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        // `state` is the Entry pointer that Add passed to zip_source_function.
        return static_cast<Entry *>(state)->Run(data, length, command);
    }

    bool Make()
    {
        // While the bytes are held, the producer is not called again. A producer failure records
        // its reason in the archive error (when none is there yet) and sets a read error, so
        // libzip aborts the write.
        if (ready)
            return true;
        std::string reason;
        bytes.clear();
        if (!producer(bytes, reason)) {
            if (archiveError != nullptr && archiveError->empty())
                *archiveError = reason.empty() ? "an entry could not be made" : reason;
            zip_error_set(&error, ZIP_ER_READ, 0);
            return false;
        }
        ready = made = true;
        size = bytes.size();
        return true;
    }

    zip_int64_t Run(void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            offset = 0;
            return Make() ? 0 : -1;
        case ZIP_SOURCE_READ: {
            // Copies at most `length` bytes from `offset` and returns 0 once the end is reached,
            // which ends the entry. Example: 10000 bytes read in 4096-byte requests gives 4096,
            // 4096, 1808, then 0.
            const std::size_t n = std::min<std::size_t>(length, bytes.size() - offset);
            std::memcpy(data, bytes.data() + offset, n);
            offset += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            ready = false;
            std::string().swap(bytes); // give the memory back, not only the size
            return 0;
        case ZIP_SOURCE_STAT: {
            // Stat comes before open, so the first stat makes the bytes to learn their size; open
            // then finds them ready and does not call the producer again.
            if (!made && !Make())
                return -1;
            auto *stat = static_cast<zip_stat_t *>(data);
            zip_stat_init(stat);
            stat->size = size;
            stat->mtime = time;
            stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Only these commands are claimed; any other command reaches default and reports
            // ZIP_ER_OPNOTSUPP.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

ZipStream::ZipStream(const std::filesystem::path &file)
{
    int code = 0;
    // ZIP_TRUNCATE starts from an empty archive even when the file exists. On failure the error
    // code becomes the text in m_error and m_zip stays null, so Add does nothing and Close returns
    // false.
    m_zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (m_zip == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        m_error = zip_error_strerror(&error);
        zip_error_fini(&error);
    }
}

ZipStream::~ZipStream()
{
    if (m_zip != nullptr)
        zip_discard(m_zip);
    for (const auto &entry : m_entries)
        zip_error_fini(&entry->error);
}

void ZipStream::Fail(const std::string &reason)
{
    // Only the first reason is kept, so a later failure does not hide the cause.
    if (m_error.empty())
        m_error = reason;
}

void ZipStream::Add(const std::string &name, Producer producer, Method method)
{
    if (m_zip == nullptr || !m_error.empty())
        return;
    auto entry = std::make_unique<Entry>();
    entry->producer = std::move(producer);
    entry->archiveError = &m_error;
    // Each entry is stamped with the time it was added, which STAT reports as its modification
    // time.
    entry->time = std::time(nullptr);
    zip_error_init(&entry->error);
    zip_source_t *source = zip_source_function(m_zip, &Entry::Callback, entry.get());
    if (source == nullptr) {
        zip_error_fini(&entry->error);
        return Fail(zip_strerror(m_zip));
    }
    // Stored before zip_file_add, so the Entry outlives every callback libzip makes through
    // `source`; ownership stays with m_entries.
    m_entries.push_back(std::move(entry));
    const zip_int64_t index = zip_file_add(m_zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        return Fail(zip_strerror(m_zip));
    }
    // Store writes the bytes uncompressed, as a "mimetype" entry needs; level 0 leaves the
    // library's default level.
    if (zip_set_file_compression(m_zip, static_cast<zip_uint64_t>(index), method == Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 0) != 0)
        Fail(zip_strerror(m_zip));
}

void ZipStream::AddBytes(const std::string &name, std::string bytes, Method method)
{
    Add(
        name,
        [bytes = std::move(bytes)](std::string &out, std::string &) {
            // The held bytes are copied into `out` on each call, so the entry can be made again
            // after a close.
            out = bytes;
            return true;
        },
        method);
}

bool ZipStream::Close()
{
    if (m_zip == nullptr)
        return false;
    // Any failure recorded by Add stops the write, and the destructor then discards the archive.
    if (!m_error.empty())
        return false;
    // Every producer runs inside zip_close. A failing entry has already put its own reason in
    // m_error, and Fail keeps that reason over libzip's text.
    if (zip_close(m_zip) != 0) {
        Fail(zip_strerror(m_zip));
        return false;
    }
    // Null after a successful write, so the destructor does not discard the archive.
    m_zip = nullptr;
    return true;
}
