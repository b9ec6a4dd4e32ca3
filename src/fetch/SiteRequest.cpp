#include "fetch/SiteRequest.h"

#include "fetch/ProxySetting.h"
#include "text/AsciiCase.h"


namespace
{

std::string NameOf(const std::string &line)
{
    return AsciiLower(std::string_view(line).substr(0, line.find(':')));
}

} // namespace

void ApplySiteRequest(const SiteRequest &site, HttpRequest &request)
{
    for (const std::string &line : site.headers) {
        if (line.find(':') == std::string::npos || line.find_first_of("\r\n") != std::string::npos)
            continue; // never a second header through a value
        const std::string name = NameOf(line);
        std::erase_if(request.headers, [&name](const std::string &own) { return NameOf(own) == name; });
        if (name == "user-agent")
            request.userAgent.clear();
        request.headers.push_back(line);
    }
    if (site.cookies)
        request.cookieJar = site.cookies;
    if (site.proxy == kDirectProxy) {
        request.proxy.clear();
        request.proxyFromEnvironment = false;
    } else if (!site.proxy.empty()) {
        request.proxy = site.proxy;
    } else if (request.proxy.empty() && site.environmentProxy) {
        request.proxyFromEnvironment = true;
    }
}
