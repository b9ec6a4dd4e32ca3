/*
 * Turns the setup notes that opening the source store left in an OpenedStore into Chinese message
 * lines, and shows them together in one message box. StoreSetupNoteTexts makes one line per note,
 * in the notes' order, naming the Access file and the store file by their constants.
 * ShowStoreSetupNotes joins those lines with newlines and picks the icon from the note kinds.
 */
#include "StoreSetupNotes.h"

#include "platform/gui/MessageBox.h"
#include "sources/MdbImporter.h"
#include "sources/SourceStore.h"
#include "sources/SourceStoreSetup.h"

#include <algorithm>

QStringList StoreSetupNoteTexts(const OpenedStore &opened)
{
    const QString mdb = QString::fromUtf8(kMdbFileName);
    const QString store = QString::fromUtf8(SourceStore::kFileName);
    QStringList lines;
    for (const SetupNote &note : opened.notes) {
        switch (note.kind) {
        case SetupNoteKind::Imported:
            // The count comes from opened.imported rather than from the note, so each Imported
            // note gives the same number.
            lines << QStringLiteral("已从 %1 导入 %2 个信息源。").arg(mdb).arg(opened.imported);
            break;
        case SetupNoteKind::MdbUnreadable:
            lines << QStringLiteral("%1 不是可读取的 Access 数据库，未从中导入信息源；该文件保持原样。").arg(mdb);
            break;
        case SetupNoteKind::StoreNotMade:
            // diskFull picks between two texts for the same failure: free disk space and restart,
            // or check that the folder is writable.
            if (note.diskFull)
                lines << QStringLiteral("磁盘空间不足，无法在程序文件夹中建立信息源数据库 %1，书源列表为空，"
                                        "添加的书源也无法保存。请腾出磁盘空间后重新启动程序。")
                             .arg(store);
            else
                lines << QStringLiteral("无法在程序文件夹中建立信息源数据库 %1，书源列表为空，添加的书源也无法保存。"
                                        "请检查该文件夹是否可写。")
                             .arg(store);
            break;
        case SetupNoteKind::StoreUnusable:
            // Without this the list is simply empty and the user's sources
            // seem to have vanished, while the file is only unreadable.
            lines << QStringLiteral("%1 不是可用的信息源数据库（文件为空、已损坏或不是本程序的数据库），"
                                    "该文件保持原样，未做任何改动；书源列表因此为空。")
                         .arg(store);
            break;
        }
    }
    return lines;
}

void ShowStoreSetupNotes(QWidget *parent, const OpenedStore &opened)
{
    const QStringList lines = StoreSetupNoteTexts(opened);
    // With no notes there are no lines, and no box is shown at all.
    if (lines.isEmpty())
        return;
    // The sources themselves out of reach is worth the warning sign.
    const bool trouble = std::any_of(opened.notes.begin(), opened.notes.end(), [](const SetupNote &note) {
        return note.kind == SetupNoteKind::StoreNotMade || note.kind == SetupNoteKind::StoreUnusable;
    });
    MessageBox::Show(parent, lines.join(QLatin1Char('\n')), QString(),
                     trouble ? MessageBox::Icon::Exclamation : MessageBox::Icon::Information);
}
