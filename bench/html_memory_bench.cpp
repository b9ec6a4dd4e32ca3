// Peak memory and time of HtmlToText per page shape, against a bare Gumbo
// parse of the same page (the parser alone, its tree freed as it comes).
// Each measure runs in a child process of its own, so that one shape's peak
// does not hide the next one's. Prints, per shape: the peak above the page as
// a multiple of the page's size, the same for bare Gumbo, and the time as a
// multiple of bare Gumbo's.
//
//   html_memory_bench [MEGABYTES]     (4 by default; 0.15 for a contents page)

#include "text/CodePage.h"
#include "text/HtmlToText.h"

#include <gumbo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Shape {
    const char *name;
    std::string prefix;
    std::string unit;
};

// The page in the code page, built without a second copy of it.
std::string PageOf(const Shape &shape, size_t bytes)
{
    const std::string unit = Utf8ToGbk(shape.unit);
    std::string page = Utf8ToGbk(shape.prefix);
    page.reserve(bytes + unit.size());
    while (page.size() < bytes)
        page += unit;
    return page;
}

struct Measure {
    double peakMb = 0;
    double seconds = 0;
    bool ok = false;
};

// Runs `work` in a child and reads its peak resident memory above the
// child's start, the page itself included, and the time of the work.
Measure InChild(const std::function<std::string()> &makePage, const std::function<bool(const std::string &)> &work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const std::string page = makePage();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work(page);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        Measure measure{static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024, seconds, ok};
        (void)!write(pipeEnds[1], &measure, sizeof measure);
        _exit(0);
    }
    close(pipeEnds[1]);
    Measure measure;
    if (read(pipeEnds[0], &measure, sizeof measure) != static_cast<ssize_t>(sizeof measure))
        measure = {};
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return measure;
}

bool BareGumbo(const std::string &page)
{
    const std::string utf8 = GbkToUtf8(page);
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
    // Its own clean-up recurses by depth: these shapes are shallow.
    gumbo_destroy_output(&options, output);
    return output != nullptr;
}

bool Convert(const std::string &page)
{
    return HtmlToTextWithin(page, HtmlToTextLimits{}).outcome == HtmlToTextOutcome::Converted;
}

} // namespace

int main(int argc, char **argv)
{
    const double megabytes = argc > 1 ? std::strtod(argv[1], nullptr) : 4;
    const auto bytes = static_cast<size_t>(megabytes * (1 << 20));
    const std::vector<Shape> shapes = {
        {"chapter", "", "&nbsp;&nbsp;&nbsp;&nbsp;夜色渐深，山风吹过林间，他握紧了手中的剑。<br />\r\n<br />\r\n"},
        {"list", "<ul>", "<li><a href=\"/book/1/123.html\">第一百二十三章 风起</a></li>\n"},
        {"list items", "", "<li>x"},
        {"table", "<table>", "<tr><td><a href=\"/1.html\">第一章</a></td><td><a href=\"/2.html\">第二章</a></td></tr>\n"},
        {"control then paragraphs", "\x01", "rt<p>"},
        {"definition list", "<div class=\"box\"><dl>", "<dd><a href=\"/1.html\">第一章</a></dd><dt>卷</dt>\n"},
        // Headings and hidden elements: the full parse.
        {"headings, hidden spans", "", "<h3>第一卷</h3><p><a href=\"/1.html\">第一章</a><span hidden>广告</span></p>\n"},
    };
    std::printf("%-26s %9s %12s %12s %10s %s\n", "shape", "page MB", "peak/page", "gumbo/page", "time/gumbo",
                "outcome");
    for (const Shape &shape : shapes) {
        const auto make = [&] { return PageOf(shape, bytes); };
        const double pageMb = static_cast<double>(make().size()) / (1 << 20);
        const Measure gumbo = InChild(make, BareGumbo);
        const Measure ours = InChild(make, Convert);
        std::printf("%-26s %9.1f %11.1fx %11.1fx %9.2fx %s\n", shape.name, pageMb, ours.peakMb / pageMb,
                    gumbo.peakMb / pageMb, gumbo.seconds > 0 ? ours.seconds / gumbo.seconds : 0.0,
                    ours.ok ? "converted" : "refused as too complex");
    }
    return 0;
}
