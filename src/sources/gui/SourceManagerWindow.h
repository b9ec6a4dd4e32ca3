#pragma once

#include <QDialog>

#include "sources/SourceChoices.h"
#include "sources/SourceRecord.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class SourceStore;

// "小说源添加": lists every stored source, deletes one, opens the add and
// modify dialogs, and on a double-click makes a source the active one (it is
// written to the configuration file and announced to whoever opened the
// window, which names it where it shows the active source) and closes. The check box of a row (column 0, beside the ID) ticks the source
// for the search across sources; a tick is stored at once. The list is filled once and then changed row by row; the cells
// hold the texts as stored (the quote token, "0" for an empty field).
class SourceManagerWindow : public QDialog {
    Q_OBJECT

public:
    // Told of each source made active (chosen, or the active one modified),
    // with its expressions as searches take them (apostrophes).
    using Activated = std::function<void(const ActiveSource &)>;

    // `activeName` is the name the opener shows for the active source (its
    // row is marked); a null text marks the one the configuration file names.
    SourceManagerWindow(std::filesystem::path programFolder, SourceStore &store, QString activeName = QString(),
                        Activated activated = {}, QWidget *parent = nullptr);
    ~SourceManagerWindow() override;

    // Opens the program folder's store (making it on first use) and runs the
    // window modally until it is closed or a source is chosen. Returns the
    // chosen source's choices, for the main window's radio buttons (the
    // initial ones when it has none stored; nothing when no source was chosen).
    // `decorate` may add commands of other windows (a button in the button
    // row) before the window shows.
    // On the first start in the folder the example source is made active
    // (and announced) before the window shows.
    static std::optional<SourceChoices> Run(const std::filesystem::path &programFolder, QString activeName,
                                            const Activated &activated, QWidget *parent = nullptr,
                                            const std::function<void(SourceManagerWindow &)> &decorate = {});

    QTreeWidget *list() const { return m_list; } // 超级列表框_自定义新闻源
    QMenu *popupMenu() const { return m_menu; }  // 右键菜单
    // The selected row, -1 when there is none.
    int CurrentRow() const;
    // The store's ID of the selected source; empty when none is selected.
    std::string CurrentId() const;
    const std::filesystem::path &programFolder() const { return m_programFolder; }
    // Set to "添加" by the add dialog after a successful add.
    const std::string &addDialogResult() const { return m_addDialogResult; }
    // The row of buttons under the list; more commands go here.
    QHBoxLayout *buttonRow() const { return m_buttonRow; }

    // Place, size and column widths are remembered when the window closes.
    void done(int result) override;
    // The choices of the source chosen last (the initial ones when it has none stored).
    const std::optional<SourceChoices> &chosenChoices() const { return m_chosenChoices; }

public slots:
    void Load();
    void Add();
    void Modify();
    void Delete();
    void Choose();
    void ImportFile(); // 按钮_导入
    void ExportFile(); // 按钮_导出: the selected source, or all
    // A row's check box changed: stores the tick, or says why it could not
    // and puts the box back.
    void StorePick(QTreeWidgetItem *item, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    // The source that the main window names (or, without a main window, the
    // configuration file): its row is drawn bold with a mark.
    QString ActiveName() const;
    void MarkActiveRow();
    // The store's rows into the list, each with its tick, the active one marked.
    void FillRows();
    void ShowPopupMenu(const QPoint &position);
    void AppendRow(const struct SourceRecord &row, bool picked = false);
    void SetCurrentRow(int row);
    // `stored` (texts with the quote token) becomes the active source: it is
    // marked, announced and written to the configuration file.
    void MakeActive(const ActiveSource &stored);

    std::filesystem::path m_programFolder;
    SourceStore &m_store;
    QString m_activeName;
    Activated m_activated;
    std::string m_addDialogResult;
    std::optional<SourceChoices> m_chosenChoices;
    QTreeWidget *m_list = nullptr;
    QMenu *m_menu = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    bool m_restoringPick = false;
};
