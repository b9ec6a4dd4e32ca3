// Source files are passed around between people: any text offered as one is
// read or refused with a reason, and what is read is written and read back
// to the same sources.

#include "FuzzInput.h"

#include "sources/SourceFile.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const SourceFileReading reading = ReadSourceFile(text);
    FUZZ_CHECK(reading.ok() || reading.sources.empty());
    if (!reading.ok())
        return 0;
    for (const SharedSource &shared : reading.sources)
        (void)CheckSharedSource(shared.source);
    const SourceFileReading again = ReadSourceFile(WriteSourceFile(reading.sources));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.sources == reading.sources);
    return 0;
}
