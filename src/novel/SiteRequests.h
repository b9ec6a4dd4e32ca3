#pragma once

#include "fetch/SiteRequest.h"
#include "sources/SourceRecord.h"

#include <filesystem>
#include <string_view>

// The request settings of a source, ready for its fetches: its header
// lines, its cookie jar (a file of the program folder, when it keeps
// cookies) and its proxy, else the program's (DownloadSettings::proxy), else
// the environment's (http_proxy, https_proxy, no_proxy). With no program
// folder: no jar and no program proxy.
SiteRequest SiteRequestFor(const ActiveSource &source, const std::filesystem::path &programFolder);

class NovelFetcher;
// Readies `fetcher` for the source's pages: its SiteRequest and the program
// folder's global cleaning rules.
void PrepareFetcher(NovelFetcher &fetcher, const ActiveSource &source, const std::filesystem::path &programFolder);

// Where a source's cookies are kept: "cookies/NAME.txt" in the program folder.
std::filesystem::path CookieJarFile(const std::filesystem::path &programFolder, std::string_view sourceName);
