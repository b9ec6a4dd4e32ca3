#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A zip archive whose entries are made only when it is written: each entry is
// a function that produces its bytes, called by libzip as it reaches that
// entry and freed right after. So an archive of thirty thousand chapters
// holds one chapter in memory at a time, not all of them until the end.
//
//   ZipStream zip(path);
//   zip.Add("mimetype", [](std::string &out) { out = "..."; return true; }, ZipStream::Store);
//   if (!zip.Close()) ... zip.error() ...
class ZipStream {
public:
    // Fills `out` with the entry's bytes; false (with a reason in `error`)
    // fails the whole archive.
    using Producer = std::function<bool(std::string &out, std::string &error)>;
    enum Method { Deflate, Store };

    explicit ZipStream(const std::filesystem::path &file);
    ~ZipStream();
    ZipStream(const ZipStream &) = delete;
    ZipStream &operator=(const ZipStream &) = delete;

    // Entries go into the archive in the order they are added.
    void Add(const std::string &name, Producer producer, Method method = Deflate);
    void AddBytes(const std::string &name, std::string bytes, Method method = Deflate);

    // Writes the archive; false when it could not be opened, an entry could
    // not be made or the file not written. Nothing is left at the path then.
    bool Close();
    // Why Close failed (English); an entry's own reason when it was the cause.
    const std::string &error() const { return m_error; }

    struct Entry;

private:
    void Fail(const std::string &reason);

    struct zip *m_zip = nullptr;
    std::string m_error;
    std::vector<std::unique_ptr<Entry>> m_entries;
};
