/*
 * Adds an 导出 button with a menu of formats to the work page, and exports whichever work is loaded
 * at the moment a format is picked. The export looks up the work's folder from its names and
 * address and loads its manifest; without a manifest it stops with a note. Otherwise it writes to
 * the default path for that format and reports twice: a count on the status line and a message
 * box. The message box shows the path, any cover problem and the chapters left out, with at most
 * 15 of them listed.
 */
#include "ExportHandler.h"

#include "novel/Folders.h"
#include "novel/WorkFolder.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkPage.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"

#include <QMenu>
#include <QPushButton>

namespace ExportHandler {

namespace {

// Enough for a message box; the rest is counted.
constexpr size_t kMaxListedChapters = 15;

// The path goes through u8string so that non-ASCII folder names keep their characters in the
// message.
QString PathText(const std::filesystem::path &path)
{
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char *>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

// An empty list gives an empty string, so callers can always append the result. With 20 chapters
// left out, the text starts 未导出20章, lists the first 15 and ends with ……
QString LeftOutLines(const std::vector<LeftOutChapter> &leftOut)
{
    if (leftOut.empty())
        return {};
    QString text = QStringLiteral("\n未导出%1章：").arg(leftOut.size());
    for (size_t i = 0; i < leftOut.size() && i < kMaxListedChapters; ++i)
        text += QStringLiteral("\n第%1章 %2（%3）")
                    .arg(leftOut[i].number)
                    .arg(FromGbk(leftOut[i].title), FromGbk(LeftOutTextZh(leftOut[i])));
    if (leftOut.size() > kMaxListedChapters)
        text += QStringLiteral("\n……");
    return text;
}

} // namespace

void Install(WindowParts &parts, WorkflowSet &workflows)
{
    auto *button = new QPushButton(QStringLiteral("导出"));
    button->setObjectName(QStringLiteral("按钮_导出"));
    button->setToolTip(QStringLiteral("把已下载的章节导出为一个 TXT 或 EPUB 文件"));
    // The menu takes the button as its parent and is deleted with it.
    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("菜单_导出"));
    // Each entry pairs a menu label with its options; EPUB always uses UTF-8.
    const struct {
        const char *text;
        ExportOptions options;
    } formats[] = {
        {"TXT（GB18030）", {ExportFormat::Txt, ExportEncoding::Gb18030}},
        {"TXT（UTF-8）", {ExportFormat::Txt, ExportEncoding::Utf8}},
        {"EPUB", {ExportFormat::Epub, ExportEncoding::Utf8}},
    };
    for (const auto &format : formats) {
        QAction *action = menu->addAction(QString::fromUtf8(format.text));
        // The work is looked up at click time, not at install time, so the current page's work is
        // exported. parts and workflows are held by reference and must outlive the window, which
        // is the connection's context; the options are copied into the lambda.
        QObject::connect(action, &QAction::triggered, &parts.window, [&parts, &workflows, options = format.options] {
            ExportLoadedWork(parts, workflows.loadedWork(), options);
        });
    }
    button->setMenu(menu);
    // Before the stop button, beside the download.
    parts.work.AddDownloadButton(button);
}

void ExportLoadedWork(WindowParts &parts, const LoadedWork &loaded, const ExportOptions &options)
{
    QWidget *window = &parts.window;
    const std::filesystem::path folder =
        FindWorkFolder(parts.programFolder, loaded.source.name, loaded.name, loaded.address);
    std::string note;
    const std::optional<WorkManifest> manifest = LoadWorkManifest(folder, &note);
    // No manifest means nothing from this work has been recorded as downloaded yet, so there is
    // nothing to export.
    if (!manifest) {
        MessageBox::Show(window, QStringLiteral("导出失败：这部作品还没有下载记录，请先下载章节"),
                         QStringLiteral("导出"), MessageBox::Icon::Information);
        return;
    }
    const std::filesystem::path output = DefaultExportPath(folder, options.format);
    const WorkExport report = ExportWork(folder, *manifest, options, output);
    // On failure, the chapters left out are listed after the problem.
    if (!report.ok()) {
        MessageBox::Show(window,
                         QStringLiteral("导出失败：") + QString::fromUtf8(report.problem) + LeftOutLines(report.leftOut),
                         QStringLiteral("导出"), MessageBox::Icon::Information);
        return;
    }
    // The status line shows the count even when the message below turns out to be a warning.
    parts.work.ShowDownloadStatus(QStringLiteral("已导出%1章").arg(report.exported));
    // Something the manifest says was saved is not in the file: say so
    // first, as a warning, not as a success.
    const QString cover = report.coverProblem.empty()
                              ? QString()
                              : QStringLiteral("\n封面未导出：") + QString::fromStdString(report.coverProblem);
    // When the export is incomplete, the message and icon change to an exclamation. For example,
    // 98 chapters exported with 2 left out gives the 导出完成 text, the path, then 未导出2章 and the two
    // lines.
    MessageBox::Show(window,
                     (report.complete() ? QStringLiteral("导出成功：%1章\n%2")
                                        : QStringLiteral("导出完成，但有已保存的内容未能导出：%1章\n%2"))
                             .arg(report.exported)
                             .arg(PathText(output)) +
                         cover + LeftOutLines(report.leftOut),
                     QStringLiteral("导出"),
                     report.complete() ? MessageBox::Icon::Information : MessageBox::Icon::Exclamation);
}

} // namespace ExportHandler
