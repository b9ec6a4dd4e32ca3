// A voldTorva.mdb lying in the program folder is read at the first start,
// whoever put it there: a damaged or forged Access file must give a calm
// "not readable", never a crash. The seed is a copy of
// tests/sources/data/users.mdb (its origin and licence are in the README
// there).

#include "FuzzInput.h"

#include "sources/MdbImporter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// libmdb reads from a path: one file of this process's own, in memory when
// the system offers that.
const fs::path &MdbFile()
{
    static const fs::path file = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        return base / ("quillora-fuzz-" + std::to_string(::getpid()) + ".mdb");
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool cleanup = [] { return std::atexit([] { std::error_code ec; fs::remove(MdbFile(), ec); }) == 0; }();
    (void)cleanup;
    FILE *out = std::fopen(MdbFile().c_str(), "wb");
    if (out == nullptr)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    const MdbImport import = ReadMdbSources(MdbFile());
    FUZZ_CHECK(import.readable || import.rows.empty());
    // The seed file's own table, so that damage to a table that exists is
    // reached too.
    const MdbTable table = ReadMdbTable(MdbFile(), "users");
    FUZZ_CHECK(table.readable || table.rows.empty());
    return 0;
}
