/*
 * Implements the export subcommand: it checks every option before touching the folder, loads the
 * folder's download manifest, turns --chapters into numbers against the highest chapter the
 * manifest records, and hands the rest to ExportWork. The returned report drives all output:
 * chapters left out and notes go to standard error, the summary to standard output as text or
 * JSON. Exit 1 covers both a file not written and one written without every saved chapter.
 */
#include "ChapterList.h"
#include "CliArgs.h"
#include "Commands.h"
#include "Json.h"

#include "novel/WorkExport.h"
#include "text/CodePage.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>

namespace fs = std::filesystem;

namespace {

constexpr const char *kUsage =
    "Usage: quillora-cli export [OPTIONS] WORK_FOLDER\n\n"
    "Writes the downloaded chapters of a work folder as one file, in the order\n"
    "of the table of contents, each under its title. Chapters that failed or\n"
    "were never downloaded are left out and counted on standard error; a saved\n"
    "chapter whose file is gone, empty, too large or not a regular file in the\n"
    "folder (a symbolic link is never followed) is left out and named.\n\n"
    "Options:\n"
    "  --format txt|epub        the file to write (required)\n"
    "  --encoding utf8|gb18030  the text's encoding for txt (default utf8)\n"
    "  --crlf                   CR LF line ends for txt (default LF)\n"
    "  --chapters LIST          only these chapters, e.g. 1-100,205 (default: all)\n"
    "  --split N                volumes of N chapters, each its own file\n"
    "                           \"NAME 卷 1\", \"NAME 卷 2\" ...\n"
    "  --output FILE            where to write (default: beside the work folder,\n"
    "                           named after it)\n"
    "  --verbose                list every chapter left out\n"
    "  --json                   machine-readable summary\n"
    "  --help                   show this help\n\n"
    "Exit status: 0 written with every saved chapter, 1 nothing to export, the file\n"
    "could not be written, or a saved chapter or the cover was left out (the file is\n"
    "still written), 2 wrong arguments.\n";

// Lines naming chapters left out, before the rest is only counted.
constexpr size_t kListedByDefault = 10;

// Every argument mistake found after parsing goes through here as one "quillora-cli export: ..."
// line and exit 2.
int Usage(CliIo &io, const std::string &message)
{
    return CliError(io, "export", message, ExitUsage);
}

// Paths are printed and put into JSON as their UTF-8 bytes rather than in the native narrow form.
std::string PathText(const fs::path &path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::string LeftOutLine(const LeftOutChapter &chapter)
{
    return "left out " + std::to_string(chapter.number) + ' ' + GbkToUtf8(chapter.title) + ": " +
           LeftOutTextEn(chapter);
}

// What an export left out, in a few lines however long the work: the saved
// chapters that are missing by name (they are news), the rest counted by
// reason. `verbose` names every one.
void ReportLeftOut(const WorkExport &report, bool verbose, std::ostream &err)
{
    size_t named = 0;
    std::map<std::string, int> counted;
    for (const LeftOutChapter &chapter : report.leftOut) {
        // Verbose names everything; otherwise only chapters the manifest had as saved are named,
        // at most 10, and all others are counted by reason.
        if (verbose || (chapter.wasSaved() && named < kListedByDefault)) {
            err << LeftOutLine(chapter) << '\n';
            ++named;
            continue;
        }
        // A chapter stripped to its reason, so all chapters with one reason share one key whatever
        // their number or title; Failed is keyed "failed".
        const LeftOutChapter kind{0, {}, chapter.reason, {}};
        ++counted[chapter.reason == LeftOutReason::Failed ? "failed" : LeftOutTextEn(kind)];
    }
    if (counted.empty())
        return;
    std::string line;
    int total = 0;
    // Reasons come in the map's alphabetical order; counts of 3 and 2 make a total of 5, printed
    // as "5 chapters (" followed by both.
    for (const auto &[reason, count] : counted) {
        line += (line.empty() ? "" : ", ") + std::to_string(count) + ' ' + reason;
        total += count;
    }
    // "also" when some chapters were named above, so the counted ones read as extra.
    err << (named > 0 ? "also left out " : "left out ") << total << (total == 1 ? " chapter (" : " chapters (")
        << line << "); --verbose lists them\n";
}

} // namespace

int RunExport(const std::vector<std::string> &args, CliIo &io)
{
    // json, crlf and verbose take no value; the other five each take one.
    const CliArgs parsed(args, {"json", "crlf", "verbose"}, {"format", "encoding", "output", "chapters", "split"});
    if (parsed.wantsHelp()) {
        io.out << kUsage;
        return ExitOk;
    }
    if (!parsed.ok())
        return CliParseError(io, "quillora-cli export", parsed.error(), kUsage);
    if (parsed.positional().size() != 1)
        return Usage(io, "expected exactly one WORK_FOLDER");
    ExportOptions options;
    // Required: with no --format the empty fallback fails the check below.
    const std::string format = parsed.value("format", "");
    if (format != "txt" && format != "epub")
        return Usage(io, "--format must be txt or epub");
    options.format = format == "epub" ? ExportFormat::Epub : ExportFormat::Txt;
    const std::string encoding = parsed.value("encoding", "utf8");
    if (encoding != "gb18030" && encoding != "utf8")
        return Usage(io, "--encoding must be gb18030 or utf8");
    // An explicit --encoding other than utf8, or --crlf, is refused for epub; "--encoding utf8"
    // passes.
    if (options.format == ExportFormat::Epub && ((parsed.value("encoding") && encoding != "utf8") || parsed.has("crlf")))
        return Usage(io, "an epub is always utf8 (--encoding and --crlf are for txt)");
    options.encoding = encoding == "utf8" ? ExportEncoding::Utf8 : ExportEncoding::Gb18030;
    options.crlf = parsed.has("crlf");
    std::optional<std::vector<std::pair<int, int>>> ranges;
    if (const auto list = parsed.value("chapters")) {
        ranges = ParseChapterList(*list);
        if (!ranges)
            return Usage(io, "--chapters takes chapter numbers, e.g. 1-3,7");
    }
    if (const auto split = parsed.value("split")) {
        // One whole number, without sign or blank, as a chapter number is.
        const auto number = ParseChapterList(*split);
        // "--split 50" gives the single range 50-50 and passes; "3-4" or "1,2" is refused, as is
        // anything above 100000.
        if (!number || number->size() != 1 || number->front().first != number->front().second ||
            number->front().first > 100000)
            return Usage(io, "--split takes a number of chapters from 1 to 100000");
        options.split = number->front().first;
    }

    const fs::path folder(parsed.positional().front());
    std::error_code ec;
    // is_directory with an error code reports failure as false instead of throwing, so a missing
    // or unreadable path becomes one usage line.
    if (!fs::is_directory(folder, ec))
        return Usage(io, "no such folder: " + folder.string());
    std::string note;
    const std::optional<WorkManifest> manifest = LoadWorkManifest(folder, &note);
    if (!manifest) {
        io.err << "quillora-cli export: no download record in " << folder.string()
               << (note.empty() ? "" : " (" + note + ")") << '\n';
        return ExitFailure;
    }
    if (ranges) {
        // Ranges are checked against the highest chapter number in the manifest, not against the
        // number of its entries.
        int last = 0;
        for (const ManifestChapter &chapter : manifest->chapters)
            last = std::max(last, chapter.number);
        if (!ChooseChapters(*ranges, last, options.chapters))
            return Usage(io, "--chapters must list chapters 1-" + std::to_string(last) + ", e.g. 1-3,7");
    }
    const fs::path output = parsed.value("output") ? fs::path(*parsed.value("output"))
                                                   : DefaultExportPath(folder, options.format);
    const WorkExport report = ExportWork(folder, *manifest, options, output);
    // Left-out chapters and notes are reported before the outcome, so they show even when the
    // export fails.
    ReportLeftOut(report, parsed.has("verbose"), io.err);
    if (!report.coverProblem.empty())
        io.err << "cover left out: " << report.coverProblem << '\n';
    if (!report.note.empty())
        io.err << "quillora-cli export: " << report.note << '\n';
    if (parsed.has("json")) {
        Json leftOut = Json::array();
        for (const LeftOutChapter &chapter : report.leftOut)
            leftOut.push_back({{"number", chapter.number},
                               {"title", GbkToUtf8(chapter.title)},
                               {"reason", LeftOutTextEn(chapter)}});
        Json files = Json::array();
        for (const fs::path &file : report.files)
            files.push_back(PathText(file));
        // The JSON is written even for a failed export, with "file" empty, and the exit status is
        // still 1.
        PrintJson(io.out, {{"ok", report.ok()},
                           {"file", report.ok() ? PathText(report.file) : std::string()},
                           {"files", std::move(files)},
                           {"exported", report.exported},
                           {"leftOut", std::move(leftOut)},
                           {"complete", report.complete()},
                           {"coverProblem", report.coverProblem},
                           {"problem", report.problem}});
    }
    if (!report.ok()) {
        io.err << "quillora-cli export: " << report.problem << '\n';
        return ExitFailure;
    }
    if (!parsed.has("json")) {
        // With several volumes every file is listed; report.file is shown only for a single one.
        if (report.files.size() == 1) {
            io.out << report.exported << " chapters exported to " << PathText(report.file) << '\n';
        } else {
            io.out << report.exported << " chapters exported to " << report.files.size() << " volumes:\n";
            for (const fs::path &file : report.files)
                io.out << "  " << PathText(file) << '\n';
        }
    }
    // Written, but something the manifest says was saved is not in it.
    if (!report.complete()) {
        io.err << "quillora-cli export: a saved chapter or the cover was left out (named above)\n";
        // Exit 1 although the file was written.
        return ExitFailure;
    }
    return ExitOk;
}
