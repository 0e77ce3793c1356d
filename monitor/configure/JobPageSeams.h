// What the pages of a backup job need of the application besides the
// configuration dialog; every member may stay empty and then takes the
// production form.
#ifndef ZORVIK_MONITOR_CONFIGURE_JOBPAGESEAMS_H
#define ZORVIK_MONITOR_CONFIGURE_JOBPAGESEAMS_H

#include <functional>
#include <memory>

#include "monitor/selection/ZVMBackupSelectionDialog.h"

class BackupJobConfig;
class IBackupJobOracle;
class IUrlOpener;
class IUserPrompter;
class ZVMConfigureDialog;

struct JobPageSeams {
  IUserPrompter* prompter = nullptr;  // null: the toolkit's message boxes
  IUrlOpener* urlOpener = nullptr;    // null: the desktop's browser (XdgUrlOpener)
  // The service's job oracle over a copy of the job, which it takes;
  // empty: BackupJobOracleProxy ("bjo.Create").
  std::function<std::unique_ptr<IBackupJobOracle>(BackupJobConfig* copy)> makeOracle;
  // Passed to the backup selection dialog.
  SelectionDialogSeams selection;
  // The application's connection paths, taken when counting fails.
  std::function<void()> onAnotherClientConnected;
  std::function<void(bool)> onServiceLost;
};

// Makes the dialog build the schedule, options and what-to-back-up pages of
// its backup jobs with these seams.
void AddJobPageCreators(ZVMConfigureDialog& dialog, JobPageSeams seams);

#endif  // ZORVIK_MONITOR_CONFIGURE_JOBPAGESEAMS_H
