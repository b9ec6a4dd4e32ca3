#include "fetch/UrlParts.h"

#include "fetch/CurlUrl.h"
#include "text/AsciiCase.h"

#include <curl/curl.h>

#include <cstdlib>

UrlParts CrackUrl(const std::string &url)
{
    UrlParts parts;
    std::string address = url;
    if (address.find("://") == std::string::npos)
        address = "http://" + address;
    CurlUrlHandle handle(curl_url());
    // Keep the path exactly as spelled: no dot-segment folding, no escaping.
    if (!handle || address.find('\0') != std::string::npos ||
        curl_url_set(handle.get(), CURLUPART_URL, address.c_str(),
                     CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return parts;
    // Another scheme (ftp, file, ...) names no HTTP server: asking the host
    // for the path over HTTP would fetch something else.
    const std::string scheme = AsciiLower(CurlUrlPart(handle.get(), CURLUPART_SCHEME));
    parts.valid = scheme == "http" || scheme == "https";
    parts.secure = scheme == "https";
    parts.host = AsciiLower(CurlUrlPart(handle.get(), CURLUPART_HOST));
    parts.port = CurlUrlPart(handle.get(), CURLUPART_PORT);
    const std::string path = CurlUrlPart(handle.get(), CURLUPART_PATH);
    const std::string query = CurlUrlPart(handle.get(), CURLUPART_QUERY);
    parts.pathAndQuery = (path.empty() ? "/" : path) + (query.empty() ? "" : "?" + query);
    return parts;
}

std::string UrlHost(const std::string &url, bool keepPort)
{
    const UrlParts parts = CrackUrl(url);
    return keepPort && !parts.port.empty() ? parts.host + ":" + parts.port : parts.host;
}

int UrlPort(const std::string &url)
{
    const UrlParts parts = CrackUrl(url);
    if (!parts.port.empty())
        return std::atoi(parts.port.c_str());
    return parts.secure ? 443 : 80;
}

std::string UrlPath(const std::string &url)
{
    return CrackUrl(url).pathAndQuery;
}
