#pragma once

#include <filesystem>
#include <string>

// How a download runs, as the user set it last: remembered in the settings
// file of the program folder ("quillora-settings.json", UTF-8 JSON, under the
// key "download"; other keys of the file are kept as they are). The window's
// settings dialog and the command line's defaults both come from here.
//
//   DownloadSettings settings = DownloadSettings::Load(programFolder);
//   settings.parallel = 8;
//   settings.Save(programFolder);
inline constexpr const char *kSettingsFileName = "quillora-settings.json";

struct DownloadSettings {
    static constexpr int kMinParallel = 1;
    static constexpr int kMaxParallel = 16;
    static constexpr int kMaxDelayMs = 60 * 1000;
    static constexpr int kMaxRetries = 10;
    static constexpr int kMinPageTimeLimitSeconds = 1;
    static constexpr int kMaxPageTimeLimitSeconds = 3600;

    int parallel = 4;     // requests at once to one host, 1..16
    int delayMs = 0;      // pause between two requests to the same host
    int retries = 2;      // further tries of a chapter after a passing failure
    bool skipExisting = false; // leave chapters whose file exists and is not empty
    bool numbered = false;     // "0001-" before each file name
    int pageTimeLimitSeconds = 120; // a chapter page may take this long in all
    // The proxy of every request of every source that names none of its own
    // (ProxySetting.h): an address, "direct", or empty for the environment's
    // http_proxy / https_proxy / no_proxy.
    std::string proxy{};

    // Every value brought into its range.
    DownloadSettings Clamped() const;

    // The settings of `programFolder`; the defaults when the file is missing
    // or damaged (then `note`, when given, says why in one English line).
    // Values out of range are clamped.
    static DownloadSettings Load(const std::filesystem::path &programFolder, std::string *note = nullptr);
    // Writes them atomically; false with the system's reason in `error`.
    bool Save(const std::filesystem::path &programFolder, std::string *error = nullptr) const;
};

bool operator==(const DownloadSettings &a, const DownloadSettings &b);
