#include "fetch/ProxySetting.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace
{

constexpr std::array<std::string_view, 4> kSchemes = {"http://", "https://", "socks5://", "socks5h://"};

bool HasBadCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

} // namespace

std::string ProxyProblem(std::string_view proxy)
{
    if (proxy.empty() || proxy == kDirectProxy)
        return {};
    if (HasBadCharacter(proxy))
        return "a proxy address holds no blanks or control characters";
    const auto scheme = std::find_if(kSchemes.begin(), kSchemes.end(),
                                     [proxy](std::string_view s) { return proxy.substr(0, s.size()) == s; });
    if (scheme == kSchemes.end())
        return "a proxy address starts with http://, https://, socks5:// or socks5h://";
    std::string_view rest = proxy.substr(scheme->size());
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos)
        return "a proxy address has no path";
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    std::string_view host = rest;
    if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
        host = rest.substr(0, colon);
        const std::string_view port = rest.substr(colon + 1);
        int number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (port.empty() || error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535)
            return "the proxy's port must be a number from 1 to 65535";
    }
    if (host.empty())
        return "the proxy address names no host";
    return {};
}

std::string EffectiveProxy(std::string_view sourceProxy, std::string_view programProxy)
{
    return std::string(sourceProxy.empty() ? programProxy : sourceProxy);
}

namespace
{

// Where the password of a proxy address is: [colon, at). Nothing when it has none.
bool FindPassword(std::string_view proxy, size_t &colon, size_t &at)
{
    const size_t schemeEnd = proxy.find("://");
    const size_t userStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    // A password may hold "@" itself: the host follows the last one.
    const size_t authorityEnd = std::min(proxy.find('/', userStart), proxy.size());
    at = proxy.substr(0, authorityEnd).rfind('@');
    if (at == std::string_view::npos || at < userStart)
        return false;
    colon = proxy.find(':', userStart);
    return colon != std::string_view::npos && colon < at;
}

} // namespace

std::string ProxyForDisplay(std::string_view proxy)
{
    size_t colon = 0;
    size_t at = 0;
    if (!FindPassword(proxy, colon, at))
        return std::string(proxy);
    return std::string(proxy.substr(0, colon)) + ":***" + std::string(proxy.substr(at));
}

std::string ProxyWithoutPassword(std::string_view proxy)
{
    size_t colon = 0;
    size_t at = 0;
    if (!FindPassword(proxy, colon, at))
        return std::string(proxy);
    return std::string(proxy.substr(0, colon)) + std::string(proxy.substr(at));
}
