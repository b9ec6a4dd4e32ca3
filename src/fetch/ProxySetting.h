#pragma once

#include <string>
#include <string_view>

// Which proxy a request goes through. The program's setting (and a source's
// own, which wins) is a proxy address, "direct" for none, or empty for "not
// set": then libcurl's usual environment variables decide (http_proxy,
// https_proxy, all_proxy and no_proxy, in lower case for http_proxy as curl
// reads them).
//
//   http://host:8080   https://host:443   socks5://user:password@host:1080
//
// socks5h:// resolves host names at the proxy. A proxy address may carry a
// user and password; ProxyForDisplay leaves the password out.

inline constexpr const char *kDirectProxy = "direct";

// Why `proxy` is no usable setting (English, one line); empty when it is one
// (an address, "direct" or empty).
std::string ProxyProblem(std::string_view proxy);

// `sourceProxy` when set, else `programProxy`.
std::string EffectiveProxy(std::string_view sourceProxy, std::string_view programProxy);

// The address with "***" for its password, for the debug window and logs.
std::string ProxyForDisplay(std::string_view proxy);
// The address without its password ("socks5://user@host:1080"): what a file
// that leaves the program may hold.
std::string ProxyWithoutPassword(std::string_view proxy);
