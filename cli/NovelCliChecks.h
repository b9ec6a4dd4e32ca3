#pragma once

#include <string>

struct ActiveSource;
struct WorkOutcome;

// Checks the novel commands share before and after loading a work.

// Why `linkUtf8` is no address to fetch, as one English line; empty when it
// is one. An http:// or https:// address with a host is one, and so is a
// link from the site's root ("/book/1/", "//host/book/1/") that completes
// against the source's search address to such an address; anything else
// ("file:", "javascript:", "http://", a bare word, nothing) is not.
std::string WebAddressProblem(const std::string &linkUtf8, const ActiveSource &source);

// Why a loaded work gives no chapter list to rely on, as one English line
// naming the real cause: the work page's fetch failed (a site's own error
// page that still leads to the contents counts as read), it came back empty,
// it gives no contents address, the contents fetch failed, or (with
// `needChapters`) the chapter-link expression matched nothing there. Empty
// when the chapters can be used.
std::string WorkLoadProblem(const WorkOutcome &work, bool needChapters);
