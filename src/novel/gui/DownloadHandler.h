#pragma once

#include "novel/DownloadEngine.h"

#include <filesystem>
#include <functional>
#include <memory>

class BackgroundTask;
class WorkflowLock;
class WorkflowSet;
struct WindowParts;

// The chapter download row of page 1: 全选, 下载, 停止, 下载设置 and
// 打开文件夹. The work folder is the program folder, the name of the source
// the work came from and the work's name, both made safe for the file
// system.
//
// The download engine runs on a background task with the settings last
// chosen in 下载设置. Each chapter ends saved, skipped (its file was there)
// or failed with a reason; a failed chapter writes no file. The list shows
// it: a saved row is unticked, a failed row stays ticked, marked, with its
// reason as tool tip, so that 下载 again retries exactly the failed ones.
// 停止 ends the download at once (what is in flight is dropped); the label
// then says in one line how many were saved and failed.
class DownloadHandler {
public:
    DownloadHandler(WindowParts &parts, WorkflowSet &workflows);
    ~DownloadHandler();

    void OnDownloadClicked();
    void OnStopClicked();
    void OnSelectAllClicked();
    void OnSettingsClicked();
    // Creates the work folder and opens it in the desktop's file browser.
    void OnOpenFolderClicked();

    // Stops the download and waits for it, without a word (the window is
    // closing): nothing is written once this has returned.
    void Cancel();
    bool Running() const;

    // Told on the window's thread after a download that saved chapters, with
    // the work folder (the shelf follows the work from then on).
    void SetSavedHook(std::function<void(const std::filesystem::path &)> hook) { m_savedHook = std::move(hook); }

private:
    std::filesystem::path PrepareWorkFolder() const;
    void ShowProgress(const DownloadProgress &progress);
    void ShowSlowed(const HostPace &pace);
    void Finish(const DownloadSummary &summary);

    WindowParts &m_parts;
    WorkflowSet &m_workflows;
    std::shared_ptr<BackgroundTask> m_task;
    // Filled by the task when the engine returns; read once it has ended.
    std::shared_ptr<DownloadSummary> m_summary;
    DownloadProgress m_progress;
    HostPace m_slowed; // the host slowed down most, for the status line
    std::unique_ptr<WorkflowLock> m_lock;
    std::filesystem::path m_folder; // where the running or last download writes
    bool m_done = true;
    std::function<void(const std::filesystem::path &)> m_savedHook;
};
