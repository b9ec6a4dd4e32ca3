#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The cookies one source's site has set, kept across fetches and runs in a
// file that only its owner may read. A cookie goes back only to the host that
// set it: a Domain attribute never widens it to other hosts of the domain,
// so a cookie cannot leak to a host the user did not ask for. It is sent on
// the path it names (by default the directory of the page that set it), over
// https only when Secure, and until it expires; one with no expiry is kept
// across runs too, as a reader that stays logged in does.
//
//   auto jar = CookieJar::Open(programFolder / "cookies" / "site.txt");
//   request.cookieJar = jar;      // HttpClient sends and takes cookies
//
// Thread-safe: many transfers of one source share the jar. Open hands out
// one jar per file within the process, so two users of a file never
// overwrite each other's cookies. Every change is written at once
// (temporary file, then rename; mode 0600).
class CookieJar
{
  public:
    static constexpr std::size_t kMaxCookies = 300;
    static constexpr std::size_t kMaxCookieBytes = 4096;

    // The jar kept in `file` (loaded when it exists; the folder is made, mode
    // 0700, at the first write).
    static std::shared_ptr<CookieJar> Open(const std::filesystem::path &file);
    // A jar that is never written to disk.
    CookieJar() = default;

    // "a=1; b=2" for a request to `url` (empty when none applies).
    std::string CookieHeaderFor(std::string_view url) const;
    // Takes the value of one Set-Cookie line of the answer from `url`. A
    // malformed or oversized cookie is dropped; an expired one removes
    // the cookie it names.
    void Take(std::string_view url, std::string_view setCookie);
    // Every kept cookie as "host path name=value" lines, for the debug window.
    std::vector<std::string> Describe() const;
    const std::filesystem::path &file() const { return m_file; }

    // The clock the jar judges expiry by; tests move it.
    void SetClockForTests(std::chrono::system_clock::time_point now) { m_now = now; }

  private:
    struct Cookie {
        std::string host; // lower case
        std::string path;
        bool secure = false;
        long long expires = 0; // seconds since the epoch; 0: none
        std::string name;
        std::string value;
    };

    long long Now() const;
    void Load();
    void SaveLocked() const;
    void RemoveExpiredLocked();

    std::filesystem::path m_file;
    std::vector<Cookie> m_cookies;
    std::chrono::system_clock::time_point m_now{};
    mutable std::mutex m_mutex;
};
