// The configuration dialog's actions that the service applies at once while
// the dialog stays open: remove a backup job or an online disk, upgrade or
// connect an online disk, create a backup job, add legacy encryption keys,
// and erase the whole configuration. Each first sends the pending edits
// (the dialog's PersistConfigChanges), then calls the manager; the service's
// answer comes back as a changed configuration, which refreshes the dialog.
//
// Rules every action keeps:
//   1. A persist that fails because the service cannot be reached (109 or
//      134, also nested) ends the dialog as cancelled (5101) and shows
//      nothing; any other failed persist is shown; either stops the action
//      before its manager call.
//   2. Every manager call that changes the service's configuration is
//      followed by NoteActionSent, so OK waits for the refresh it causes.
//   3. Failures are caught here; none leaves an action.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_CONFIGUREACTIONS_H
#define ZORVIK_MONITOR_MODEL_CONFIGUREACTIONS_H

#include <cstdint>
#include <functional>
#include <optional>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class BackupJobConfig;
class BucketConfig;
class ConfigureDialogModel;
class IUserPrompter;
class ZVException;

inline constexpr int kConfigureResultServiceLost = 5101;
inline constexpr int kConfigureResultApplied = 5100;
inline constexpr int kConfigureResultErase = 5110;

// What the actions need of the application; the dialog fills what a test
// leaves empty with the production forms.
struct ConfigureActionSeams {
  IUserPrompter* prompter = nullptr;  // null: the toolkit's message boxes
  RepairErrorReporter reporter;       // null: ReportErrorToUser
  // Fast event polling after a command (the main window's); empty: none.
  std::function<void()> requestFastPolling;
  // Erases the service's configuration and restarts its manager; throws
  // ZVException. Empty: erasing is not available (114 "xNotImplemented").
  std::function<void()> clearConfig;
  // The legacy keys, one per line, or none when cancelled; empty: the
  // dialog's own multi-line text box.
  std::function<std::optional<CStr>()> askLegacyKeys;
};

// The service cannot be reached: e or an exception nested in it has code 109
// or 134.
bool IsConfigServiceLost(const ZVException& e);

class ConfigureActions {
 public:
  // persist: the dialog's PersistConfigChanges (throws ZVException);
  // endDialog: ends the dialog's modal loop with a code. prompter, reporter
  // and askLegacyKeys of seams must be set.
  ConfigureActions(ConfigureDialogModel& model, ConfigureActionSeams seams,
                   std::function<void(int32_t pageKind, int32_t bucketID)> persist,
                   std::function<void(int code)> endDialog);

  void RemoveBackupJob(BackupJobConfig& job);
  // True when the service removed the disk (other callers may ignore it).
  bool RemoveBucket(BucketConfig& disk);
  // On success the dialog ends as if OK was pressed (5100). The password
  // never reaches a trace line.
  void UpgradeBucket(BucketConfig& disk, const CStr& name, bool highSecurity, const CStr& password,
                     bool encryptNames, bool deleteOld);
  // disk: a disconnected disk's configuration; the service gets a copy.
  void AddBucket(const BucketConfig& disk);
  // Takes job; it becomes a job of jobType in disk's list of the working
  // copy and is sent to the service. True when the service added it; else
  // the job is gone again and the failure was shown.
  bool CreateBackupJobWithConfig(BucketConfig& disk, BackupJobConfig* job, int32_t jobType);
  // Adds old keys to the disk's key file: the service checks the current
  // password, which is asked for and passed as old and new password, so
  // the key file stays protected and encryption stays on.
  void ManageLegacyKeys(BucketConfig& disk);
  // After the person agreed: erases the configuration and ends the dialog
  // with 5110 (also when erasing failed).
  void Logout();

  IUserPrompter& Prompter() const { return *seams_.prompter; }

 private:
  bool PersistFirst(const char* action);
  void Show(ZVException& e, const char* function, const char* text, int traceLevel);
  void FastPolling() const;

  ConfigureDialogModel& model_;
  ConfigureActionSeams seams_;
  std::function<void(int32_t, int32_t)> persist_;
  std::function<void(int)> endDialog_;
};

#endif  // ZORVIK_MONITOR_MODEL_CONFIGUREACTIONS_H
