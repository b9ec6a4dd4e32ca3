#pragma once

#include <string>

// An address taken apart by libcurl's URL parser, the path kept exactly as
// spelled (no dot-segment folding, no escaping). Only http and https count as
// valid: another scheme names no HTTP server.
struct UrlParts {
    bool valid = false;
    bool secure = false;
    std::string host; // lower case
    std::string port; // as the address names it; empty when it names none
    std::string pathAndQuery = "/";
};

UrlParts CrackUrl(const std::string &url);

// Parts of an address; one without a scheme counts as "http://".
// The host in lower case, with ":port" when keepPort and the address names a port.
std::string UrlHost(const std::string &url, bool keepPort = false);
// The port the address names, else 443 for https and 80 otherwise.
int UrlPort(const std::string &url);
// Path and query in the address's own spelling; "/" when there is none.
std::string UrlPath(const std::string &url);
