#include "fetch/LinkJoin.h"

#include <algorithm>

namespace {

// libcurl refuses longer addresses; such links go through it to be refused
// the same way.
constexpr size_t kLongest = 1 << 20;

bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A byte the hand-written join copies as libcurl would: printable ASCII but
// the backslash (which libcurl may read as a slash).
bool IsPlainLinkByte(char c)
{
    return c > ' ' && c < 0x7f && c != '\\';
}

// The characters of a host and port as libcurl spells them, IPv6 brackets
// included; a user name ("@") or an escape ("%") is left to libcurl.
bool IsPlainAuthority(std::string_view authority)
{
    return !authority.empty() && std::all_of(authority.begin(), authority.end(), [](char c) {
        return IsAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

// A host of a "//host/..." link that libcurl keeps as written: lower-case
// labels of letters, digits and hyphens, and a letter that no number can
// hold (so it is no IPv4 address in any of the spellings libcurl rewrites,
// such as "127.1" or "0x7f.1"); optionally ":port" with a port libcurl
// would not respell (no leading zero, not above 65535).
bool IsPlainHost(std::string_view host)
{
    const size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty() || name.front() == '.' || name.front() == '-')
        return false;
    bool nonNumeric = false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
        if (c >= 'g' && c <= 'z' && c != 'x')
            nonNumeric = true;
    }
    if (!nonNumeric)
        return false;
    if (colon == std::string_view::npos)
        return true;
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.front() == '0' ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stoul(std::string(port)) <= 65535;
}

// A path segment "." or "..", which libcurl would fold away. Every
// segment follows a slash. (A loop: the library's searches cost more on
// strings this short.)
bool HasDotSegment(std::string_view path)
{
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i] != '/' || path[i + 1] != '.')
            continue;
        size_t end = i + 2;
        if (end < path.size() && path[end] == '.')
            ++end;
        if (end == path.size() || path[end] == '/')
            return true;
    }
    return false;
}

// Where the first "/", "?" or "#" is, else the size.
size_t FirstDelimiter(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' || text[i] == '?' || text[i] == '#')
            return i;
    }
    return text.size();
}

} // namespace

LinkJoin::LinkJoin(std::string_view pageAddress)
{
    const std::string page(pageAddress);
    CurlUrlHandle url(curl_url());
    if (!url || page.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, page.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
        return;
    const std::string whole = CurlUrlPart(url.get(), CURLUPART_URL);
    CurlUrlHandle withoutFragment(curl_url_dup(url.get()));
    if (whole.empty() || !withoutFragment)
        return;
    curl_url_set(withoutFragment.get(), CURLUPART_FRAGMENT, nullptr, 0);
    m_pageAddress = CurlUrlPart(withoutFragment.get(), CURLUPART_URL);
    if (m_pageAddress.empty())
        return;
    m_page = std::move(url);

    // The hand-written join starts from libcurl's own spelling of the page,
    // as libcurl's join does; a spelling libcurl itself would respell when it
    // reads it again (an escaped host that decodes to a short IPv4 form, say
    // "127%2e0.2" to "127.0.2" to "127.0.0.2") is left to libcurl.
    CurlUrlHandle again(curl_url());
    if (!again || curl_url_set(again.get(), CURLUPART_URL, whole.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK ||
        CurlUrlPart(again.get(), CURLUPART_URL) != whole)
        return;
    const std::string_view text = whole;
    const size_t hostAt = text.starts_with("http://") ? 7 : text.starts_with("https://") ? 8 : 0;
    if (hostAt == 0 || text.size() >= kLongest || text.find('#') != std::string_view::npos)
        return;
    m_pathAt = text.find('/', hostAt);
    if (m_pathAt == std::string_view::npos || !IsPlainAuthority(text.substr(hostAt, m_pathAt - hostAt)))
        return;
    const bool plain = std::none_of(text.begin() + static_cast<std::ptrdiff_t>(m_pathAt), text.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '\\';
    });
    if (!plain)
        return;
    m_queryAt = std::min(text.find('?', m_pathAt), text.size());
    m_byHand = true;
}

std::optional<std::string> LinkJoin::Join(std::string_view link) const
{
    if (std::optional<std::string> joined = JoinByHand(link))
        return joined;
    return JoinWithUrlApi(link);
}

std::optional<std::string> LinkJoin::JoinWithUrlApi(std::string_view link) const
{
    if (!m_page || link.find('\0') != std::string_view::npos)
        return std::nullopt;
    CurlUrlHandle url(curl_url_dup(m_page.get()));
    const std::string text(link);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    std::string joined = CurlUrlPart(url.get(), CURLUPART_URL);
    if (joined.empty())
        return std::nullopt;
    return joined;
}

// libcurl's join, step by step, for the links it leaves as written: the
// page's folder (or its root, or the page without its query) with the link
// after it; then the parse of the result, which for the links taken here
// only drops the fragment and an empty query and makes an empty path "/".
std::optional<std::string> LinkJoin::JoinByHand(std::string_view link) const
{
    if (!m_byHand || link.empty() || link.size() >= kLongest)
        return std::nullopt;
    bool firstSegment = true;
    size_t questionAt = link.size();
    size_t hashAt = link.size();
    for (size_t i = 0; i < link.size(); ++i) {
        const char c = link[i];
        if (!IsPlainLinkByte(c))
            return std::nullopt;
        if (c == '/' || c == '?' || c == '#') {
            firstSegment = false;
            if (c == '?' && questionAt == link.size())
                questionAt = i;
            else if (c == '#' && hashAt == link.size())
                hashAt = i;
        } else if (c == ':' && firstSegment) {
            return std::nullopt; // "name:..." may be an address of its own
        }
    }
    if (questionAt > hashAt)
        questionAt = hashAt; // in the fragment: no query

    const std::string_view page = m_pageAddress;
    std::string joined;
    joined.reserve(page.size() + link.size() + 1);
    size_t pathAt = m_pathAt;
    std::string_view rest = link;
    if (link.starts_with("//")) {
        // Another host, the page's scheme.
        const std::string_view afterSlashes = link.substr(2);
        const size_t hostEnd = FirstDelimiter(afterSlashes);
        if (!IsPlainHost(afterSlashes.substr(0, hostEnd)))
            return std::nullopt;
        joined.append(page.substr(0, page.find("//") + 2)).append(afterSlashes.substr(0, hostEnd));
        pathAt = joined.size();
        rest = afterSlashes.substr(hostEnd);
    } else if (link.front() == '/') {
        // A path from the root of the page's host.
        joined.append(page.substr(0, m_pathAt));
    } else {
        // Beside the page: its folder, or the page itself for "?query".
        std::string_view base = page.substr(0, m_queryAt);
        if (rest.front() != '?')
            base = base.substr(0, base.rfind('/'));
        // Where the folders after the host start; none when only the
        // host is left.
        const size_t folders = base.size() > m_pathAt ? m_pathAt + 1 : std::string_view::npos;
        if (rest.starts_with("./"))
            rest.remove_prefix(2);
        int levels = 0;
        for (; rest.starts_with("../"); rest.remove_prefix(3))
            ++levels;
        if (folders != std::string_view::npos) {
            for (; levels > 0; --levels) {
                const size_t slash = base.rfind('/');
                if (slash == std::string_view::npos || slash < folders) {
                    base = base.substr(0, folders);
                    break;
                }
                base = base.substr(0, slash);
            }
        }
        joined.append(base);
        const bool endsInFolder = folders != std::string_view::npos && base.size() == folders;
        if (!rest.starts_with("/") && !rest.starts_with("?") && !endsInFolder)
            joined += '/';
    }

    // The parse: fragment off, query apart, an empty path made "/". What is
    // before `rest` holds neither "?" nor "#", nor does the page's part.
    const size_t restAt = link.size() - rest.size();
    const size_t tailAt = joined.size();
    joined.append(rest.substr(0, hashAt - restAt));
    const size_t queryAt = tailAt + (questionAt - restAt);
    const std::string_view path = std::string_view(joined).substr(pathAt, queryAt - pathAt);
    if (HasDotSegment(path))
        return std::nullopt;
    if (queryAt + 1 == joined.size())
        joined.pop_back(); // an empty query is none
    if (path.empty())
        joined.insert(pathAt, "/");
    return joined;
}
