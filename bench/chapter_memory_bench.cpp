// Peak memory of reading one huge chapter (the chapter page fetched, its
// body picked by a greedy expression, turned into text), as a multiple of
// the page's size. Run alone: `chapter_memory_bench [MEGABYTES]` (30 by
// default).
#include "novel/WorkDetails.h"
#include "text/CodePage.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30;
    const long before = PeakKiB();
    std::string page = Utf8ToGbk("<html><head><title>第一章</title></head><body><div id=\"content\">");
    const std::string paragraph =
        Utf8ToGbk("&nbsp;&nbsp;&nbsp;&nbsp;夜色渐深，山风吹过林间，他握紧了手中的剑。<br />\r\n<br />\r\n");
    while (page.size() < megabytes << 20)
        page += paragraph;
    page += Utf8ToGbk("</div><div class=\"nav\"><a href=\"/2.html\">下一章</a></div></body></html>");
    const long withPage = PeakKiB();
    // Greedy: the body runs to the page's last </div>, navigation included.
    const std::string text = PickChapterText(page, Utf8ToGbk("<div id=#引号content#引号>([\\s\\S]*)</div>"));
    const long after = PeakKiB();
    const double pageKiB = static_cast<double>(page.size()) / 1024;
    std::printf("page %.1f MB, text %.1f MB\n", pageKiB / 1024, static_cast<double>(text.size()) / (1 << 20));
    std::printf("peak while reading: %.1f MB above the start = %.2fx the page (the page itself included)\n",
                static_cast<double>(after - before) / 1024, static_cast<double>(after - before) / pageKiB);
    std::printf("page alone: %.2fx\n", static_cast<double>(withPage - before) / pageKiB);
    return text.empty() ? 1 : 0;
}
