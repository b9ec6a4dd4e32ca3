#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BackgroundTask;
class MainWindow;
class WorkflowLock;
class WorkflowSet;

// The chapter download row of page 1: 全选, 下载, 停止 and 打开文件夹. The
// work folder is the program folder, the name of the source the work came
// from and the work's name, both made safe for the file system.
//
// The download runs on a background task. Each chapter ends saved or failed
// with a reason; a failed chapter writes no file. The list shows it: a saved
// row is unticked, a failed row stays ticked, marked, with its reason as tool
// tip, so that 下载 again retries exactly the failed ones. 停止 ends the
// download after the chapter being written; the label then says how many
// were saved and failed.
class DownloadHandler {
public:
    DownloadHandler(MainWindow &window, WorkflowSet &workflows);
    ~DownloadHandler();

    void OnDownloadClicked();
    void OnStopClicked();
    void OnSelectAllClicked();
    // Creates the work folder and opens it in the desktop's file browser.
    void OnOpenFolderClicked();

    // Stops the download without a word (the window is closing).
    void Cancel();
    bool Running() const;

    // What became of one chapter; kept by the task, read by the window.
    struct Result {
        int row = 0;
        std::string address; // code page; the row must still show it
        bool saved = false;
        std::string reason; // UTF-8, why it failed
    };
    struct Ledger {
        std::mutex lock;
        std::vector<Result> results;
    };

private:
    std::filesystem::path PrepareWorkFolder() const;
    // Marks the rows of the results not shown yet and updates the counts.
    void ApplyResults();
    void Finish(bool stopped);
    void ShowProgress();

    MainWindow &m_window;
    WorkflowSet &m_workflows;
    std::shared_ptr<BackgroundTask> m_task;
    std::shared_ptr<Ledger> m_ledger;
    std::unique_ptr<WorkflowLock> m_lock;
    size_t m_applied = 0;
    int m_selected = 0;
    int m_saved = 0;
    int m_failed = 0;
    bool m_done = true;
};
