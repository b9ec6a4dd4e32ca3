#include "CliArgs.h"
#include "Commands.h"
#include "Json.h"

#include "novel/WorkExport.h"
#include "text/CodePage.h"

#include <filesystem>
#include <ostream>

namespace fs = std::filesystem;

namespace {

constexpr const char *kUsage =
    "Usage: quillora-cli export [OPTIONS] WORK_FOLDER\n\n"
    "Writes the downloaded chapters of a work folder as one file, in the order\n"
    "of the table of contents, each under its title. Chapters that failed or\n"
    "were never downloaded are left out and listed on standard error; so is a\n"
    "saved chapter whose file is gone, empty, too large or not a regular file in\n"
    "the folder (a symbolic link is never followed).\n\n"
    "Options:\n"
    "  --format txt|epub        the file to write (required)\n"
    "  --encoding gb18030|utf8  the text's encoding for txt (default gb18030)\n"
    "  --output FILE            where to write (default: beside the work folder,\n"
    "                           named after it)\n"
    "  --json                   machine-readable summary\n"
    "  --help                   show this help\n\n"
    "Exit status: 0 written with every saved chapter, 1 nothing to export, the file\n"
    "could not be written, or a saved chapter or the cover was left out (the file is\n"
    "still written), 2 wrong arguments.\n";

int Usage(CliIo &io, const std::string &message)
{
    return CliError(io, "export", message, ExitUsage);
}

std::string PathText(const fs::path &path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace

int RunExport(const std::vector<std::string> &args, CliIo &io)
{
    const CliArgs parsed(args, {"json"}, {"format", "encoding", "output"});
    if (parsed.wantsHelp()) {
        io.out << kUsage;
        return ExitOk;
    }
    if (!parsed.ok())
        return Usage(io, parsed.error());
    if (parsed.positional().size() != 1)
        return Usage(io, "expected exactly one WORK_FOLDER");
    ExportOptions options;
    const std::string format = parsed.value("format", "");
    if (format != "txt" && format != "epub")
        return Usage(io, "--format must be txt or epub");
    options.format = format == "epub" ? ExportFormat::Epub : ExportFormat::Txt;
    const std::string encoding = parsed.value("encoding", "gb18030");
    if (encoding != "gb18030" && encoding != "utf8")
        return Usage(io, "--encoding must be gb18030 or utf8");
    if (parsed.value("encoding") && options.format == ExportFormat::Epub && encoding != "utf8")
        return Usage(io, "an epub is always utf8");
    options.encoding = encoding == "utf8" ? ExportEncoding::Utf8 : ExportEncoding::Gb18030;

    const fs::path folder(parsed.positional().front());
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Usage(io, "no such folder: " + folder.string());
    std::string note;
    const std::optional<WorkManifest> manifest = LoadWorkManifest(folder, &note);
    if (!manifest) {
        io.err << "quillora-cli export: no download record in " << folder.string()
               << (note.empty() ? "" : " (" + note + ")") << '\n';
        return ExitFailure;
    }
    const fs::path output = parsed.value("output") ? fs::path(*parsed.value("output"))
                                                   : DefaultExportPath(folder, options.format);
    const WorkExport report = ExportWork(folder, *manifest, options, output);
    for (const LeftOutChapter &chapter : report.leftOut)
        io.err << "left out " << chapter.number << ' ' << GbkToUtf8(chapter.title) << ": " << LeftOutTextEn(chapter)
               << '\n';
    if (!report.coverProblem.empty())
        io.err << "cover left out: " << report.coverProblem << '\n';
    if (parsed.has("json")) {
        Json leftOut = Json::array();
        for (const LeftOutChapter &chapter : report.leftOut)
            leftOut.push_back({{"number", chapter.number},
                               {"title", GbkToUtf8(chapter.title)},
                               {"reason", LeftOutTextEn(chapter)}});
        PrintJson(io.out, {{"ok", report.ok()},
                           {"file", report.ok() ? PathText(output) : std::string()},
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
    if (!parsed.has("json"))
        io.out << report.exported << " chapters exported to " << PathText(output) << '\n';
    // Written, but something the manifest says was saved is not in it.
    if (!report.complete()) {
        io.err << "quillora-cli export: a saved chapter or the cover was left out (listed above)\n";
        return ExitFailure;
    }
    return ExitOk;
}
