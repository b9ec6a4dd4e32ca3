#pragma once

#include <atomic>

// A stop flag a caller may hand to a long step (a fetch, a conversion, a
// download); the step ends soon after it is set. Null: never cancelled.
using CancelFlag = const std::atomic<bool> *;
