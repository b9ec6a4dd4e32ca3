/*
 * Runs the source manager's import and export: each one gets a file name from ChooseFile, which
 * asks the test chooser when one is set and a modal file dialog otherwise, then reads or writes
 * the source file and reports the outcome in a message box. The chooser lives in a function-local
 * static, so one set through SetFileChooser stays in force for every later call until it is
 * replaced by an empty one. File names reach std::filesystem through PathOf as UTF-8.
 */
#include "SourceFileActions.h"

#include "novel/Folders.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/WindowSettings.h"
#include "sources/SourceDate.h"
#include "sources/SourceFile.h"
#include "sources/SourceStore.h"

#include <QFileDialog>

#include <memory>

namespace SourceFileActions {

namespace {

FileChooser &Chooser()
{
    // Created on first use and empty until SetFileChooser stores something in it.
    static FileChooser chooser;
    return chooser;
}

// An empty result means cancel, both from the chooser and when the dialog is rejected or selects
// nothing; the unique_ptr deletes the dialog once exec returns.
QString ChooseFile(QWidget *parent, bool save)
{
    if (Chooser())
        return Chooser()(save);
    const std::unique_ptr<QFileDialog> dialog(NewFileDialog(parent, save));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().front();
}

std::filesystem::path PathOf(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    // Built from UTF-8 through std::u8string, so a name such as 书源.json keeps its characters
    // whatever the narrow code page is.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(utf8.constData()),
                                               static_cast<size_t>(utf8.size())));
}

// One line per name, each starting with a newline and the heading; an empty list gives an empty
// string, so an empty category adds nothing to the message.
QString Lines(const char *heading, const std::vector<std::string> &names)
{
    QString text;
    for (const std::string &name : names)
        text += QStringLiteral("\n") + QString::fromUtf8(heading) + FromGbk(name);
    return text;
}

} // namespace

QFileDialog *NewFileDialog(QWidget *parent, bool save)
{
    const QString filter = QStringLiteral("书源文件 (*.json);;所有文件 (*)");
    auto *dialog = new QFileDialog(parent, save ? QStringLiteral("导出书源") : QStringLiteral("导入书源"), QString(),
                                   filter);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save)
        dialog->selectFile(QStringLiteral("书源.json"));
    // Qt's own dialog opens larger than a small or scaled screen (its
    // buttons cut off below): a modest size, inside the screen.
    dialog->setMinimumSize(dialog->minimumSize().boundedTo(QSize(320, 240)));
    dialog->resize(720, 440);
    FitOnScreen(dialog);
    return dialog;
}

void SetFileChooser(FileChooser chooser)
{
    Chooser() = std::move(chooser);
}

void Export(QWidget *parent, const SourceStore &store, const std::vector<std::string> &ids)
{
    std::string problem;
    // The sources are read before the file is asked for, so a store problem is reported without a
    // file dialog ever opening.
    const std::vector<SharedSource> sources = SharedSourcesFromStore(store, ids, &problem);
    if (!problem.empty()) {
        MessageBox::Show(parent, QStringLiteral("导出失败：") + QString::fromUtf8(problem), QStringLiteral("失败"),
                         MessageBox::Icon::Information);
        return;
    }
    const QString file = ChooseFile(parent, true);
    if (file.isEmpty())
        return;
    // WriteSourceFile builds the file's content and WriteFileReplacing writes it; a false result
    // from the write gives the failure message naming the file.
    if (!WriteFileReplacing(PathOf(file), WriteSourceFile(sources))) {
        MessageBox::Show(parent, QStringLiteral("导出失败：无法写入 ") + file, QStringLiteral("失败"),
                         MessageBox::Icon::Information);
        return;
    }
    MessageBox::Show(parent, QStringLiteral("导出成功：%1个书源").arg(sources.size()), QStringLiteral("成功"),
                     MessageBox::Icon::Information);
}

bool Import(QWidget *parent, SourceStore &store)
{
    const QString file = ChooseFile(parent, false);
    if (file.isEmpty())
        return false;
    // A read failure and an import failure share one message path; only a read failure gets the
    // note that nothing was imported.
    const SourceFileReading reading = ReadSourceFileAt(PathOf(file));
    SourceImport imported;
    if (reading.ok())
        imported = ImportSources(store, reading.sources, DuplicateNames::Rename, TodaySourceDate());
    else
        imported.problem = reading.problem + "; nothing was imported";
    if (!imported.ok()) {
        MessageBox::Show(parent, QStringLiteral("导入失败：") + QString::fromUtf8(imported.problem),
                         QStringLiteral("失败"), MessageBox::Icon::Information);
        return false;
    }
    MessageBox::Show(parent,
                     QStringLiteral("导入成功：%1个书源").arg(imported.added.size()) +
                         Lines("已有相同书源，未导入：", imported.identical) + Lines("改名：", imported.renamed) +
                         Lines("跳过：", imported.skipped),
                     QStringLiteral("成功"), MessageBox::Icon::Information);
    // Success and a true result are separate: a file holding only identical or skipped sources
    // shows the success box yet returns false, so the caller leaves its list as it is.
    return !imported.added.empty();
}

} // namespace SourceFileActions
