/*
 * Runs the fetch command: it checks the arguments into FetchOptions, then passes the one URL to
 * the page, picture or request client and prints what came back on standard output. ReadOptions
 * converts the URL to GBK once, so every client is given the GBK form. Page and request text is
 * converted back to UTF-8 unless --raw asks for the bytes, and picture bodies are always printed
 * as they came. Diagnostics from --verbose and every failure message go to standard error, and the
 * exit code tells a failed fetch from wrong arguments.
 */
#include "CliArgs.h"
#include "Commands.h"

#include "fetch/RequestEngine.h"
#include "fetch/PictureClient.h"
#include "fetch/PageFetcher.h"
#include "text/CodePage.h"

#include <ostream>

namespace
{

// Printed for --help and handed to CliParseError, so a parse error shows the same text.
constexpr const char *kUsage =
    "Usage: quillora-cli fetch [OPTIONS] URL\n\n"
    "Fetches one page the way the program does and prints its text as UTF-8.\n\n"
    "Options:\n"
    "  --engine request   the chapter and table-of-contents client (default)\n"
    "  --engine page      the search and work page client, with --mode and --transcode\n"
    "  --engine picture   the picture client; prints the body bytes as they came\n"
    "  --mode 1|2|3       page client: one 1,000-byte read, HTTP/1.0, or browser-like (default 2)\n"
    "  --transcode utf8|gbk|none|auto   auto: the charset a browser would choose\n"
    "                     page client: what is done to the bytes (default gbk)\n"
    "  --raw              print the body bytes instead of the page text\n"
    "  --verbose          status, response headers, cookies and redirect on standard error\n"
    "  --help             show this help\n\n"
    "Exit status: 0 fetched, 1 the fetch failed (with its message), 2 wrong arguments.\n";

// Filled by ReadOptions. Mode and transcoding are always set, but only the page engine reads them;
// the defaults here are overwritten by ReadOptions either way.
struct FetchOptions {
    std::string engine;
    FetchMode mode = FetchMode::Http10;
    Transcoding transcoding = Transcoding::Gbk;
    bool raw = false;
    bool verbose = false;
    std::string url; // code page
};

// Reads the options; an empty result means they were valid, else the one
// line that says what is wrong.
std::string ReadOptions(const CliArgs &parsed, FetchOptions &options)
{
    // With no --engine the request client is used.
    options.engine = parsed.value("engine", "request");
    if (options.engine != "request" && options.engine != "page" && options.engine != "picture")
        return "--engine must be page, request or picture";
    // Giving --mode or --transcode to another engine is refused before their values are checked,
    // so "--engine picture --mode 9" reports the engine mismatch and not the bad mode.
    if ((parsed.has("mode") || parsed.has("transcode")) && options.engine != "page")
        return "--mode and --transcode apply to --engine page only";
    const std::string mode = parsed.value("mode", "2");
    if (mode != "1" && mode != "2" && mode != "3")
        return "--mode must be 1, 2 or 3";
    // The three booleans act as a radio group with exactly one true; for example, "3" passes
    // (false, false, true).
    options.mode = FetchModeFromButtons(mode == "1", mode == "2", mode == "3");
    const std::string transcoding = parsed.value("transcode", "gbk");
    if (transcoding != "utf8" && transcoding != "gbk" && transcoding != "none" && transcoding != "auto")
        return "--transcode must be utf8, gbk, none or auto";
    options.transcoding = TranscodingFromButtons(transcoding == "utf8", transcoding == "gbk", transcoding == "none",
                               transcoding == "auto");
    // The URL count is checked only after every option has passed, so a bad option is reported
    // first.
    if (parsed.positional().size() != 1)
        return "expected exactly one URL";
    // The URL given as UTF-8 is converted once here, and every client then receives the GBK form.
    options.url = Utf8ToGbk(parsed.positional().front());
    options.raw = parsed.has("raw");
    options.verbose = parsed.has("verbose");
    return {};
}

// Writes one line on standard error. The charset part appears only when the report names a
// charset, with the reason it was chosen.
void PrintReport(const FetchReport &report, CliIo &io)
{
    io.err << "result: " << (report.ok() ? std::string("ok") : FetchErrorTextEn(report)) << ", status "
           << report.httpStatus << ", " << report.bytes << " bytes";
    if (!report.charset.empty())
        io.err << ", read as " << report.charset << " (" << report.charsetReason << ')';
    io.err << '\n';
}

// With --raw the body is fetched without transcoding. An empty result is a failure even when the
// report says ok, and it is then reported as "nothing was fetched".
int FetchPage(const FetchOptions &options, CliIo &io)
{
    const PageFetcher fetcher(options.mode);
    FetchReport report;
    const std::string text = options.raw ? fetcher.FetchRaw(options.url, &report)
                                         : fetcher.Fetch(options.url, options.transcoding, &report);
    if (options.verbose)
        PrintReport(report, io);
    if (text.empty()) {
        io.err << "fetch: " << (report.ok() ? std::string("nothing was fetched") : FetchErrorTextEn(report)) << '\n';
        return ExitFailure;
    }
    // Non-raw text is GBK, so it is converted back for the terminal; raw bytes are written
    // unchanged.
    io.out << (options.raw ? text : GbkToUtf8(text));
    return ExitOk;
}

// RequestEngine::Fetch fills `params` with the status, headers, cookies, redirect, raw bytes and
// report that are printed below.
int FetchWithRequestEngine(const FetchOptions &options, CliIo &io)
{
    RequestParams params;
    const std::string text = RequestEngine().Fetch(options.url, params);
    if (options.verbose) {
        io.err << "status: " << GbkToUtf8(params.statusText) << '\n'
               << GbkToUtf8(params.responseHeaders) << "cookies: " << GbkToUtf8(params.responseCookies) << '\n'
               << "redirect: " << GbkToUtf8(params.redirectUrl) << '\n';
        PrintReport(params.report, io);
    }
    // Output is written before the status check, so whatever text came is on standard output even
    // when the exit status is a failure.
    io.out << (options.raw ? params.responseBytes : GbkToUtf8(text));
    // Numbered failure messages begin with 7; a status text never does.
    if (params.statusText.empty() || params.statusText[0] == '7') {
        io.err << "fetch: " << GbkToUtf8(params.statusText);
        if (!params.report.ok())
            io.err << " (" << FetchErrorTextEn(params.report) << ')';
        io.err << '\n';
        return ExitFailure;
    }
    return ExitOk;
}

// The body is written as bytes and never converted. With --verbose only headers and cookies are
// shown here, with no report line.
int FetchPicture(const FetchOptions &options, CliIo &io)
{
    PictureParams params;
    const ByteBuffer body = PictureClient::Fetch(options.url, params);
    if (options.verbose) {
        io.err << GbkToUtf8(params.responseHeaders) << "cookies: " << GbkToUtf8(params.responseCookies) << '\n';
    }
    // An empty body counts as a failure whatever the report says.
    if (body.empty()) {
        io.err << "fetch: "
               << (params.report.ok() ? std::string("nothing was fetched") : FetchErrorTextEn(params.report)) << '\n';
        return ExitFailure;
    }
    io.out << body;
    return ExitOk;
}

} // namespace

// Entry point of the fetch command. "raw" and "verbose" are flags, while "engine", "mode" and
// "transcode" take values.
int RunFetch(const std::vector<std::string> &args, CliIo &io)
{
    const CliArgs parsed(args, {"raw", "verbose"}, {"engine", "mode", "transcode"});
    // --help is answered before the parse result is checked.
    if (parsed.wantsHelp()) {
        io.out << kUsage;
        return ExitOk;
    }
    if (!parsed.ok())
        return CliParseError(io, "fetch", parsed.error(), kUsage);
    FetchOptions options;
    const std::string error = ReadOptions(parsed, options);
    // Errors from ReadOptions are usage errors and exit with ExitUsage.
    if (!error.empty()) {
        io.err << "fetch: " << error << '\n';
        return ExitUsage;
    }
    // ReadOptions lets only three engine names through, so anything that is not "page" or
    // "picture" here is "request".
    if (options.engine == "page")
        return FetchPage(options, io);
    if (options.engine == "picture")
        return FetchPicture(options, io);
    return FetchWithRequestEngine(options, io);
}
