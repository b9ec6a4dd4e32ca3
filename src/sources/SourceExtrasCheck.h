#pragma once

#include "sources/SourceCheck.h"
#include "sources/SourceExtras.h"

#include <string_view>

// The checks of a source's extras, added to `result` (see SourceCheck.h).
// Texts in the code page, apostrophes as typed.
void CheckExtras(const SourceExtras &extras, SourceCheckResult &result);

// Why a header name cannot be sent (English, one line); empty when it can.
// Names are RFC 9110 tokens; Host, Content-Length and Transfer-Encoding are
// the program's own.
std::string HeaderNameProblem(std::string_view name);
