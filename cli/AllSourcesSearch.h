#pragma once

#include "CliArgs.h"

struct CliIo;

// quillora-cli search KEYWORD --all-sources: the search over every source of
// the store at once (with --picked: the ticked ones; with --sources: the IDs
// named), each with its own choices (the flags given override them). Rows carry their source; a source that fails is named on the error
// stream with its reason, and the others go on.
int RunSearchAllSources(const CliArgs &parsed, CliIo &io);
