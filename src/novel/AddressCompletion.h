#pragma once

#include "fetch/LinkJoin.h"

#include <optional>
#include <string>
#include <string_view>

// Turns a link found on a page into the address the program fetches, the way
// a browser resolves it: against the address of the page it was found on
// (RFC 3986, through libcurl's URL parser), so "14482860.html", "../1/2.html",
// "?page=2", "/book/1.html" and "//cdn.site.com/a.html" all work. One older
// habit of sources stays: a link without a scheme whose first segment is a
// host ("www.site.com/b/1.html": a dotted name whose last label is a real
// top-level domain by the Public Suffix List, an IP address or "localhost",
// each optionally with ":port") gets "http://" in front.
// Links of another scheme (javascript:, mailto:, file:, data: ...) and empty
// links are not followed. A fragment ("#top") is dropped: it is never sent.
// Texts are in the code page; characters beyond ASCII stay as they are.

enum class LinkProblem {
    None,
    Empty,       // nothing to follow
    OtherScheme, // javascript:, mailto:, file: ...
};

struct ResolvedLink {
    std::string address; // empty when the link is not followed
    LinkProblem problem = LinkProblem::None;
    std::string scheme; // the refused scheme, for the messages

    bool followable() const { return problem == LinkProblem::None; }
    // Why the link is not followed, for the window (UTF-8) and the command
    // line; empty when it is followed.
    std::string ReasonZh() const;
    std::string ReasonEn() const;
};

ResolvedLink ResolveLink(std::string_view link, std::string_view pageAddress);

// Resolves the links of one page: the page address is read once, so a
// table of contents of thousands of links costs one reading of it, not one
// a link. Gives what ResolveLink gives.
class LinkResolver {
public:
    explicit LinkResolver(std::string_view pageAddress);
    ResolvedLink Resolve(std::string_view link) const;

private:
    // Empty when the page is no http or https address libcurl takes.
    std::optional<LinkJoin> m_page;
};

// The resolved address; empty when the link is not followed.
std::string CompleteAddress(std::string_view link, std::string_view pageAddress);

// True when `segment` ("www.site.com", "127.0.0.1:8080", "localhost") names a
// host: a dotted name ending in a real top-level domain, an IPv4 address or
// localhost, optionally followed by ":port".
bool IsHostSegment(std::string_view segment);

// The href of the page's first <base> element that has one, as written
// (only "&amp;" decoded); nullopt when there is none. Any base element of
// the document counts, as in a browser, but the page is not parsed: one
// pass over its tags that skips comments and the insides of script, style,
// textarea and title.
std::optional<std::string> BaseHref(std::string_view pageText);

// The address the page's relative links resolve against: its base href
// resolved against `pageAddress` (the address the page was fetched from in
// the end), else `pageAddress` itself. A base that is not followed
// (javascript:, empty) is ignored.
std::string LinkBase(std::string_view pageText, std::string_view pageAddress);
