// What the backup pages of an online disk (simple backup, backup vault,
// backup job) and the vault statistics dialog need of the application
// besides the configuration dialog; every member may stay empty and then
// takes the production form.
#ifndef ZORVIK_MONITOR_CONFIGURE_BACKUPPAGESEAMS_H
#define ZORVIK_MONITOR_CONFIGURE_BACKUPPAGESEAMS_H

#include <functional>
#include <optional>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class BackupVaultStatsDialog;
class IUserPrompter;
class ZVException;
class ZVMConfigureDialog;
class wxWindow;

struct BackupPageSeams {
  IUserPrompter* prompter = nullptr;  // null: the toolkit's dialogs
  RepairErrorReporter reporter;       // null: ReportErrorToUser
  // The export's file-save question with the offered file name; none when
  // cancelled. Empty: the toolkit's file dialog.
  std::function<std::optional<CStr>(wxWindow* parent, const CStr& defaultName)> chooseExportFile;
  // Shows the statistics dialog modally; empty: ShowModal. A test drives
  // the dialog instead.
  std::function<void(BackupVaultStatsDialog& dialog)> showStats;
};

// A failure of a page's handler: the frame of function added, traced at
// level 3 or more, and shown with text.
void ReportBackupPageFailure(const BackupPageSeams& seams, ZVException& e, const char* function, const char* text);

// Makes the dialog build the simple backup, backup vault and backup job
// pages with these seams.
void AddBackupPageCreators(ZVMConfigureDialog& dialog, BackupPageSeams seams);

#endif  // ZORVIK_MONITOR_CONFIGURE_BACKUPPAGESEAMS_H
