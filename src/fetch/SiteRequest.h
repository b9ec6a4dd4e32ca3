#pragma once

#include "fetch/HttpClient.h"

#include <memory>
#include <string>
#include <vector>

class CookieJar;

// What one source asks of every request made for it, whichever engine makes
// the request: its own header lines, its cookie jar and its proxy. The
// engines build their requests as they always have and then apply this, so
// a source that asks for nothing gets the same requests as before (apart
// from the environment's proxy, which the program's requests honour when no
// proxy is set: see environmentProxy).
struct SiteRequest {
    // "Name: value" lines (checked when the source was saved). Each replaces
    // the engine's line of the same name; a User-Agent line replaces the
    // engine's agent.
    std::vector<std::string> headers;
    std::shared_ptr<CookieJar> cookies; // null: nothing kept between requests
    // A proxy address, or "direct"; empty: none named (ProxySetting.h).
    std::string proxy;
    // With no proxy named, the environment's http_proxy / https_proxy /
    // no_proxy decide. Off, a request without a proxy goes direct whatever
    // the environment says (as a bare engine call always has).
    bool environmentProxy = false;
};

void ApplySiteRequest(const SiteRequest &site, HttpRequest &request);
