/*
 * Keeps host-bound cookies: it parses Set-Cookie values into records, matches them back to
 * requests, and writes every change to a tab-separated file. Open keeps one jar per path in a
 * process-wide map of weak pointers. A jar lives while anyone holds it and is loaded from disk
 * again after its last holder lets go. Take, CookieHeaderFor and Describe share m_mutex. Load runs
 * only inside Open, before the jar is handed out, so it touches m_cookies without the lock. Take
 * ends with SaveLocked, which writes a temporary file and renames it over the old one.
 */
#include "fetch/CookieJar.h"

#include "fetch/UrlParts.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // Only spaces and tabs are stripped: "  a=1 " gives "a=1", and an all-blank item gives an
    // empty view.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Tabs and line breaks would break the file; other control bytes a header.
bool Storable(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// The request's path without its query.
std::string PathOf(std::string_view url)
{
    std::string path = UrlPath(std::string(url));
    // find_first_of gives npos when there is neither '?' nor '#', and the min with size then keeps
    // the whole path: "/a/b?x=1" becomes "/a/b".
    path.resize(std::min(path.find_first_of("?#"), path.size()));
    // An empty path, or one that does not start with '/', counts as the root "/".
    return path.empty() || path.front() != '/' ? std::string("/") : path;
}

// RFC 6265 5.1.4: the directory of the page, without its last slash.
std::string DefaultPath(const std::string &requestPath)
{
    const size_t slash = requestPath.rfind('/');
    // "/book/12/index.html" gives "/book/12"; "/index.html" (slash at 0) and a path with no slash
    // both give "/".
    return slash == 0 || slash == std::string::npos ? std::string("/") : requestPath.substr(0, slash);
}

bool PathMatches(const std::string &requestPath, const std::string &cookiePath)
{
    // The cookie's path must be a prefix of the request's path.
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    // The prefix must also end on a segment boundary: cookie path "/book" matches "/book" and
    // "/book/1" but not "/books", while "/book/" matches anything under it.
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

std::mutex &OpenJarsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<fs::path, std::weak_ptr<CookieJar>> &OpenJars()
{
    static std::map<fs::path, std::weak_ptr<CookieJar>> jars;
    return jars;
}

} // namespace

std::shared_ptr<CookieJar> CookieJar::Open(const fs::path &file)
{
    const std::lock_guard lock(OpenJarsMutex());
    // operator[] adds an empty weak_ptr for a new path, and the same slot is filled below; a slot
    // whose jar has died is refilled with a fresh load.
    std::weak_ptr<CookieJar> &slot = OpenJars()[file];
    if (std::shared_ptr<CookieJar> open = slot.lock())
        return open;
    auto jar = std::make_shared<CookieJar>();
    jar->m_file = file;
    jar->Load();
    slot = jar;
    return jar;
}

long long CookieJar::Now() const
{
    // A default time_point means no test clock was set, so the real clock is used.
    const auto now = m_now == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now() : m_now;
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::string CookieJar::CookieHeaderFor(std::string_view url) const
{
    const UrlParts parts = CrackUrl(std::string(url));
    if (!parts.valid)
        return {};
    const std::string path = PathOf(url);
    const long long now = Now();
    // Longer paths first, as browsers send them.
    std::vector<const Cookie *> matching;
    // The lock is taken only after the URL is parsed, since parsing needs no shared state.
    const std::lock_guard lock(m_mutex);
    for (const Cookie &cookie : m_cookies) {
        // The host must be equal exactly, with no domain matching. A Secure cookie needs an https
        // request. An expiry of 0 marks a cookie with no expiry, which always passes this test.
        if (cookie.host == parts.host && PathMatches(path, cookie.path) && (!cookie.secure || parts.secure) &&
            (cookie.expires == 0 || cookie.expires > now))
            matching.push_back(&cookie);
    }
    // stable_sort keeps the stored order among cookies whose paths have the same length.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Cookie *a, const Cookie *b) { return a->path.size() > b->path.size(); });
    std::string header;
    for (const Cookie *cookie : matching)
        header += (header.empty() ? "" : "; ") + cookie->name + "=" + cookie->value;
    return header;
}

void CookieJar::Take(std::string_view url, std::string_view setCookie)
{
    const UrlParts parts = CrackUrl(std::string(url));
    // A value that is too long or holds any control byte is dropped whole, before any parsing.
    if (!parts.valid || setCookie.size() > kMaxCookieBytes || !Storable(setCookie))
        return;
    Cookie cookie;
    cookie.host = parts.host;
    cookie.path = DefaultPath(PathOf(url));
    bool remove = false;
    size_t start = 0;
    bool first = true;
    // The `<=` lets the last item, which has no ';' after it, be read. For "a=1; Path=/x" (12
    // bytes) the items are "a=1" and "Path=/x", and start then becomes 13, which ends the loop.
    while (start <= setCookie.size()) {
        const size_t end = std::min(setCookie.find(';', start), setCookie.size());
        const std::string_view item = Trimmed(setCookie.substr(start, end - start));
        start = end + 1;
        const size_t equals = item.find('=');
        const std::string_view key = Trimmed(item.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : Trimmed(item.substr(equals + 1));
        if (first) {
            first = false;
            // The first item must be name=value with a non-empty name, or the whole cookie is
            // dropped; an empty value is allowed.
            if (equals == std::string_view::npos || key.empty())
                return;
            cookie.name = std::string(key);
            cookie.value = std::string(value);
            continue;
        }
        const std::string attribute = Lower(key);
        // A Path that does not start with '/' is ignored, so the default directory path stays.
        if (attribute == "path" && !value.empty() && value.front() == '/') {
            cookie.path = std::string(value);
        } else if (attribute == "secure") {
            cookie.secure = true;
        } else if (attribute == "max-age") {
            // A Max-Age of zero or less removes the cookie; a positive one is capped at 400 days
            // from now; one stoll cannot read leaves the cookie as it was.
            try {
                const long long seconds = std::stoll(std::string(value));
                if (seconds <= 0)
                    remove = true;
                else
                    cookie.expires = Now() + std::min(seconds, 400LL * 24 * 3600);
            } catch (const std::exception &) {
            }
        } else if (attribute == "expires" && cookie.expires == 0 && !remove) {
            // Expires is read only when no Max-Age has been seen before it and no removal is
            // pending. curl_getdate gives -1 for a date it cannot read, which leaves the cookie
            // with no expiry.
            const time_t when = curl_getdate(std::string(value).c_str(), nullptr);
            if (when != -1) {
                if (when <= Now())
                    remove = true;
                else
                    cookie.expires = when;
            }
        }
        // Domain is passed over on purpose: the cookie stays with its host.
    }
    const std::lock_guard lock(m_mutex);
    const auto same = [&cookie](const Cookie &kept) {
        return kept.host == cookie.host && kept.path == cookie.path && kept.name == cookie.name;
    };
    // Any kept cookie with the same host, path and name is replaced, or simply deleted when the
    // new one asks for removal.
    m_cookies.erase(std::remove_if(m_cookies.begin(), m_cookies.end(), same), m_cookies.end());
    if (!remove) {
        // Expired cookies go first so the cap counts only live ones; if 300 are still kept, the
        // oldest (front) one makes room.
        RemoveExpiredLocked();
        if (m_cookies.size() >= kMaxCookies)
            m_cookies.erase(m_cookies.begin());
        m_cookies.push_back(std::move(cookie));
    }
    // The jar is saved on a removal too, so a deletion reaches the file.
    SaveLocked();
}

std::vector<std::string> CookieJar::Describe() const
{
    std::vector<std::string> lines;
    const std::lock_guard lock(m_mutex);
    for (const Cookie &cookie : m_cookies)
        lines.push_back(cookie.host + " " + cookie.path + " " + cookie.name + "=" + cookie.value);
    return lines;
}

void CookieJar::RemoveExpiredLocked()
{
    const long long now = Now();
    // Cookies with expiry 0 are never removed here.
    m_cookies.erase(std::remove_if(m_cookies.begin(), m_cookies.end(),
                                   [now](const Cookie &c) { return c.expires != 0 && c.expires <= now; }),
                    m_cookies.end());
}

// One cookie per line: host, path, secure (0/1), expiry, name, value,
// separated by tabs. Lines that do not read are passed over.
void CookieJar::Load()
{
    std::ifstream in(m_file, std::ios::binary);
    std::string line;
    // Reading stops once kMaxCookies cookies are kept.
    while (m_cookies.size() < kMaxCookies && std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        // getline with '\t' drops an empty last field, so a cookie with an empty value reads as 5
        // fields on a line that ends in a tab. That case is accepted, and resize(6) adds the empty
        // value. Lines over three times kMaxCookieBytes are skipped.
        if (line.size() > 3 * kMaxCookieBytes || (fields.size() != 6 && !(fields.size() == 5 && line.back() == '\t')))
            continue;
        fields.resize(6);
        // The expiry starts at 0 and is filled in next; a line whose expiry does not read is
        // skipped.
        Cookie cookie{Lower(fields[0]), fields[1], fields[2] == "1", 0, fields[4], fields[5]};
        try {
            cookie.expires = std::stoll(fields[3]);
        } catch (const std::exception &) {
            continue;
        }
        if (!cookie.host.empty() && !cookie.name.empty() && !cookie.path.empty() && Storable(cookie.value))
            m_cookies.push_back(std::move(cookie));
    }
    // Cookies that expired while the jar was closed are dropped at once.
    RemoveExpiredLocked();
}

void CookieJar::SaveLocked() const
{
    // A default-constructed jar has no file and stays in memory only.
    if (m_file.empty())
        return;
    std::error_code ec;
    const fs::path folder = m_file.parent_path();
    // The folder is made, with owner-only rights, only when it is missing; errors land in ec and
    // are not acted on.
    if (!folder.empty() && !fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        fs::permissions(folder, fs::perms::owner_all, ec);
    }
    std::string text;
    for (const Cookie &cookie : m_cookies)
        text += cookie.host + '\t' + cookie.path + '\t' + (cookie.secure ? "1" : "0") + '\t' +
                std::to_string(cookie.expires) + '\t' + cookie.name + '\t' + cookie.value + '\n';
    const fs::path temporary = m_file.string() + ".tmp";
    // O_TRUNC clears a leftover temporary file; mode 0600 applies only when the file is created,
    // which is why fchmod follows.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Made by someone else before with wider rights: narrow them.
    ::fchmod(fd, 0600);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // rename replaces the file in one step, so a reader sees either the old file or the whole new
    // one. After a short write or a failed rename the temporary is removed and the old file stays.
    if (!written || ::rename(temporary.c_str(), m_file.c_str()) != 0)
        ::unlink(temporary.c_str());
}
