/*
 * Opens the source store; when it made only the example and no configuration file exists yet,
 * saves the example as the active source.
 */
#include "app/ProgramStore.h"

#include "app/ActiveSourceConfig.h"

namespace fs = std::filesystem;

OpenedStore OpenProgramStore(const fs::path &programFolder)
{
    OpenedStore opened = OpenSourceStore(programFolder);
    std::error_code ec;
    if (opened.exampleOnly && !fs::exists(ConfigFilePath(programFolder), ec))
        opened.activatedExample = SaveActiveSource(programFolder, ExampleSource().source);
    return opened;
}
