// Edits the three script paths of one backup job (BackupScriptsModel): the
// script run before the backup, the one run after a successful backup and
// the one run when it fails or is cancelled. The backup-options page opens
// it on the job of its working copy; OK writes the paths into that job and
// nothing goes to the service from here. A path that is not absolute is
// refused on the red line and the dialog stays open.
#ifndef ZORVIK_MONITOR_DIALOGS_BACKUPSCRIPTSDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_BACKUPSCRIPTSDIALOG_H

#include <wx/dialog.h>

class BackupJobConfig;
class wxStaticText;
class wxTextCtrl;

class BackupScriptsDialog : public wxDialog {
 public:
  static constexpr wxWindowID kScriptFieldId = 10148;

  // job: not owned, may be null (OK then refuses).
  BackupScriptsDialog(wxWindow* parent, BackupJobConfig* job);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxTextCtrl* GetPreBackupField() const { return preBackup_; }
  wxTextCtrl* GetPostBackupField() const { return postBackup_; }
  wxTextCtrl* GetFailureField() const { return failure_; }
  wxStaticText* GetErrorLine() const { return errorLine_; }

 private:
  BackupJobConfig* job_;
  wxTextCtrl* preBackup_ = nullptr;
  wxTextCtrl* postBackup_ = nullptr;
  wxTextCtrl* failure_ = nullptr;
  wxStaticText* errorLine_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_BACKUPSCRIPTSDIALOG_H
