#pragma once

#include <functional>

class QWidget;

// Runs `work` once, on the event loop, right after `window` has painted for
// the first time: start-up work the user need not wait for to see the window
// (a scan, an icon's picture) goes after it. Nothing runs when the window is
// gone before it painted.
void RunAfterFirstPaint(QWidget &window, std::function<void()> work);
