#pragma once

#include "sources/SourceStoreSetup.h"

#include <filesystem>

// The source store as the programs open it: OpenSourceStore, and on a first
// start that made only the example source, the example also becomes the
// active source when there is no configuration file yet, so the demo works at
// once. The window, the command line and their tests all start this way.
OpenedStore OpenProgramStore(const std::filesystem::path &programFolder);
