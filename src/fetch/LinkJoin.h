#pragma once

#include "fetch/CurlUrl.h"

#include <optional>
#include <string>
#include <string_view>

// Joins the links of one page to the page's address, as libcurl's URL API
// joins them: the page parsed with CURLU_ALLOW_SPACE, the link set on it as
// CURLUPART_URL with the same flag, the fragment cleared, the whole address
// read back. A table of contents holds thousands of links and the API costs
// tens of thousands of instructions a link, so the forms such pages are made
// of ("12.html", "../b/3.html", "/book/1/", "?page=2", "//cdn.site.com/x")
// are joined by hand on the page address libcurl spelled once; whatever the
// hand-written join is not sure of (spaces, backslashes, bytes beyond ASCII
// in the link, dot segments left in the path, user names, odd hosts) goes
// through the API. Both give the same address for every link: the API stays
// as the reference that tests and fuzz/link_join_fuzz compare against.
//
// Addresses are UTF-8. A LinkJoin is not shared between threads.
class LinkJoin {
public:
    explicit LinkJoin(std::string_view pageAddress);

    // libcurl took the page address.
    bool valid() const { return m_page != nullptr; }
    // The page address as libcurl spells it, without its fragment; empty when
    // not valid.
    const std::string &pageAddress() const { return m_pageAddress; }

    // The link joined to the page, without fragment; nullopt when libcurl
    // refuses the join (or the page).
    std::optional<std::string> Join(std::string_view link) const;

    // The two ways, for the tests that hold them side by side: the hand-written
    // join (nullopt when it leaves the link to the API) and the API alone.
    std::optional<std::string> JoinByHand(std::string_view link) const;
    std::optional<std::string> JoinWithUrlApi(std::string_view link) const;

private:
    CurlUrlHandle m_page;
    std::string m_pageAddress;
    // Set only when libcurl's spelling of the page suits the hand-written
    // join (http or https, a plain host, no fragment, no blanks).
    bool m_byHand = false;
    size_t m_pathAt = 0;  // where the path starts in m_pageAddress
    size_t m_queryAt = 0; // where "?query" starts, else m_pageAddress.size()
};
