#include "novel/SiteRequests.h"

#include "fetch/CookieJar.h"
#include "novel/DownloadSettings.h"
#include "novel/NovelFetcher.h"
#include "novel/TextCleaning.h"
#include "novel/SafeNames.h"
#include "text/CodePage.h"

namespace fs = std::filesystem;

fs::path CookieJarFile(const fs::path &programFolder, std::string_view sourceName)
{
    // The name is made safe in the code page and stored as UTF-8, as the
    // download folders are.
    return programFolder / "cookies" / fs::path(GbkToUtf8(SafeFolderName(sourceName)) + ".txt");
}

SiteRequest SiteRequestFor(const ActiveSource &source, const fs::path &programFolder)
{
    SiteRequest site;
    // Headers go out as UTF-8, as a browser sends what it was typed.
    for (const std::string &line : RequestHeaderLines(source.extras.requestHeaders))
        site.headers.push_back(GbkToUtf8(line));
    if (source.extras.keepCookies && !programFolder.empty())
        site.cookies = CookieJar::Open(CookieJarFile(programFolder, source.name));
    const std::string programProxy = programFolder.empty() ? std::string() : DownloadSettings::Load(programFolder).proxy;
    site.proxy = source.extras.proxy.empty() ? programProxy : GbkToUtf8(source.extras.proxy);
    site.environmentProxy = true;
    return site;
}

void PrepareFetcher(NovelFetcher &fetcher, const ActiveSource &source, const fs::path &programFolder)
{
    fetcher.SetSite(SiteRequestFor(source, programFolder));
    fetcher.SetGlobalTextRules(TextRulesFor({}, programFolder).global);
}
