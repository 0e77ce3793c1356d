// MainWindowCommands: what the main window's menu items, tools, links and
// buttons do, apart from the windows they open.
//
// The main window (monitor/ZVMFrame) turns each command event into one call
// here with the event's id. A handler finds the online disk and job of the
// id in the window's menu-command map (an id without entry does nothing),
// asks for confirmation where the operation is destructive, calls the
// manager through GetManager, and asks for fast event polling after a
// command that changes what the service does. The windows a command opens
// come through IMainWindowCommandHost, so model tests drive every handler
// with a fake manager and a scripted prompter.
//
// A handler that changes what the service does (backups, restores, cleanup,
// caches, drives, the schedules' and sync's switches) first passes the
// configuration lock through the host.
//
// Every handler catches ZVException around its manager calls: the failure
// gets the handler's frame, is traced at the handler's level (which in the
// monitor also puts it into the error list), and is shown to the person
// only for the handler's codes (ReportFailure below). Nothing is retried.
//
// Backup preview and cleanup run in two steps: the menu command starts the
// service's search with the notify parameter of its kind; the service's
// answer (OnBackupFileList) is copied into a BackupFileListRecord and handed
// to the window, which queues it and hands it back to OnPreviewSearchComplete
// or OnCleanupSearchComplete from its own event processing.
//
// GUI thread only. The host, the prompter, the opener and the map outlive
// this object.
#ifndef ZORVIK_MONITOR_MODEL_MAINWINDOWCOMMANDS_H
#define ZORVIK_MONITOR_MODEL_MAINWINDOWCOMMANDS_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "core/CStr.h"

class BackupThreadSearchData;
class DeletedFileList;
class GlobalConfig;
class IUrlOpener;
class IUserPrompter;
class IZVManager;
class ZVException;

// One entry of the menu-command map: which disk and job an item stands for
// (backupJobID 0: none in particular).
struct MenuAssoc {
  int32_t id = 0;
  int32_t bucketID = 0;
  int32_t backupJobID = 0;
  bool hasCommand = false;  // false: the item has no command in this program, disabled
};

// A finished backup search on its way from the event dispatch to the
// window's handler; owns copies of what the service reported.
struct BackupFileListRecord {
  BackupFileListRecord();
  ~BackupFileListRecord();
  std::unique_ptr<BackupThreadSearchData> searchData;
  std::unique_ptr<DeletedFileList> deletedFiles;
  int32_t bucketID = 0;
  int32_t backupJobID = 0;
};

// Dialog results the commands act on (the toolkit's standard ids).
inline constexpr int kCommandResultOk = 5100;
inline constexpr int kCommandResultCancel = 5101;

// What the commands need of the window around them.
class IMainWindowCommandHost {
 public:
  virtual ~IMainWindowCommandHost() = default;
  virtual void RequestFastPolling() = 0;
  // The configuration dialog on a page (Part of the window: lock included).
  virtual void ShowConfiguration(int32_t pageKind, int32_t bucketID) = 0;
  virtual void ShowRestoreDialog(int32_t bucketID) = 0;
  // "Select a backup to start:" and "Select an online disk to restore from:".
  virtual void PopupStartBackupMenu() = 0;
  virtual void PopupRestoreMenu() = 0;
  // Queues the toolbar's rebuild.
  virtual void PostToolbarRefresh() = 0;
  // The error dialog (severity 2 for every command).
  virtual void ShowError(int severity, const ZVException& e, const CStr& headline) = 0;
  // Queues a finished search for the window's own event processing;
  // kind is the notify parameter of the search.
  virtual void PostSearchComplete(int32_t kind, std::unique_ptr<BackupFileListRecord> record) = 0;
  // The preview and cleanup dialogs; their result (kCommandResultOk runs
  // the backup or the cleanup).
  virtual int ShowBackupPreview(const BackupFileListRecord& record) = 0;
  virtual int ShowBackupCleanup(const DeletedFileList& deletedFiles) = 0;
  // A read-only text window (non-modal); width and height 0: default size.
  virtual void ShowTextWindow(const CStr& title, const CStr& text, int32_t width, int32_t height) = 0;
  // Under the configuration lock the service takes a change only from a
  // monitor that proved the password in its session: asks for it when the
  // service wants it (once a session); false when the person cancelled or
  // the check failed (shown already). Without the lock: true, nothing asked.
  virtual bool PassConfigurationLock() { return true; }
};

class MainWindowCommands {
 public:
  // Page kinds of the configuration dialog the commands open.
  static constexpr int32_t kFirstPage = 1;
  static constexpr int32_t kSimpleBackupPage = 11;
  static constexpr int32_t kBackupJobsPage = 19;

  MainWindowCommands(IMainWindowCommandHost& host, IUserPrompter& prompter, IUrlOpener& opener,
                     const std::map<int32_t, MenuAssoc>& menuAssocs);

  // The window's configuration copy (not owned; null before the first).
  void SetConfiguration(const GlobalConfig* configuration) { configuration_ = configuration; }
  // The refresh's backup-running flag: the Start tool then stops. The
  // disks' backups that are at their database steps stop with them.
  void SetBackupRunning(bool running, std::set<int32_t> backupDisks = {}) {
    backupRunning_ = running;
    backupDisks_ = std::move(backupDisks);
  }
  // The notify parameters of the two searches (the window's event types).
  void SetSearchKinds(int32_t preview, int32_t cleanup) {
    previewKind_ = preview;
    cleanupKind_ = cleanup;
  }

  // --- menu items of a disk (id: the item's window id) ---
  void OnStartBackup(int32_t id);
  void OnCancelBackup(int32_t id);
  void OnMenuBackupPreview(int32_t id);
  void OnMenuBackupCleanup(int32_t id);
  void OnMenuBackupGC(int32_t id);
  void OnMenuBackupOptimization(int32_t id);
  void OnMenuRestore(int32_t id);
  void OnMenuOpenWebInterface(int32_t id);
  void OnMenuOpenNetworkDrive(int32_t id);
  void OnMenuRemapNetworkDrive(int32_t id);
  void OnMenuExpireCache(int32_t id);
  void OnMenuDeleteDirCache(int32_t id);
  void OnMenuDeleteFileCache(int32_t id);

  // --- fixed items, tools, links and buttons ---
  void OnMenuCheckConsistency();
  void OnMenuActivityReport();
  void OnMenuOnlineManual();
  void OnCheckOnlineStatus();
  void OnOfflineClick();
  void ShowHelpDialog();
  void OnToolbarStart();
  void OnToolbarPause();
  void OnToolbarSyncPause();
  void OnToolbarRestore();
  // Cancels the backups, searches and restores of every disk.
  void StopAllRunningBackups();

  // --- the two steps of preview and cleanup ---
  // The service's answer (event dispatch, GUI thread); the lists stay the
  // caller's. A notify parameter of neither search is ignored.
  void OnBackupFileList(BackupThreadSearchData* searchData, DeletedFileList* deletedFiles, int32_t bucketID,
                        int32_t backupJobID, int32_t notifyParam);
  void OnPreviewSearchComplete(std::unique_ptr<BackupFileListRecord> record);
  void OnCleanupSearchComplete(std::unique_ptr<BackupFileListRecord> record);

  // The help window's text.
  static CStr HelpText();

 private:
  // The map's entry of id; null when it has none.
  const MenuAssoc* Find(int32_t id) const;
  // A command's failure: the frame, the trace at level, and the dialog when
  // always is set or the service could not be reached (109, 134).
  void ReportFailure(ZVException& e, const char* handler, const char* text, int level, bool always, bool never = false);
  void StartSearch(int32_t id, bool preview);
  // Vault cleanup and optimisation: the question, then start on OK.
  void StartVaultTask(int32_t id, const char* handler, const char* question, const char* caption,
                      bool (IZVManager::*start)(int32_t));
  // The three cache commands; confirm asks first ("Remove Cached Files").
  void ClearCache(int32_t id, const char* handler, int32_t cacheType, bool clear, bool confirm);

  IMainWindowCommandHost& host_;
  IUserPrompter& prompter_;
  IUrlOpener& opener_;
  const std::map<int32_t, MenuAssoc>& menuAssocs_;
  const GlobalConfig* configuration_ = nullptr;
  bool backupRunning_ = false;
  std::set<int32_t> backupDisks_;
  int32_t previewKind_ = -1;
  int32_t cleanupKind_ = -2;
};

#endif  // ZORVIK_MONITOR_MODEL_MAINWINDOWCOMMANDS_H
