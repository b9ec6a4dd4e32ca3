#pragma once

#include <functional>
#include <string>

// Runs a piece of work in a child process and hands back the bytes it
// produced. For libraries that read files the user did not make and that are
// known to overflow buffers on forged input (libmdb on a forged Access
// file): a crash or a hang there ends the child, never this process, and
// memory the library scribbles over is the child's own.
//
// The work runs in a fork of this process, so it sees everything as it was
// at the call; it must only compute and return (no windows, no threads of
// its own, nothing written for the parent but its result).
struct IsolatedResult {
    bool ok = false;
    std::string output;  // what the work returned, byte for byte
    std::string problem; // why not ok, one English line: "it crashed (signal 11)", "it took longer than 60 s", ...
};

IsolatedResult RunIsolated(const std::function<std::string()> &work, int timeoutSeconds);
