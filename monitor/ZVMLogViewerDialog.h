// The log viewer: a modeless dialog showing what the service logged, in one
// of two forms.
//   - Backup history: the finished backups in a list above the operations of
//     the backup selected there.
//   - Activity log: a drop-down of the days that have a log above the
//     operations of the day chosen there.
// The dialog never reads a file: every record comes from the service through
// a logger object of its own (ZVLoggerProxy), made by Init and deleted with
// the dialog. Column widths and the dialog's placement persist in the
// monitor's UI-state file under "logviewer", "logviewer.backupview" and
// "logviewer.operationview".
//
// Invariants:
//   1. The operations list shows the result of the last selection (a backup
//      or a day), or nothing when that failed.
//   2. The file name asked for a day is rebuilt from the day's date.
#ifndef ZORVIK_MONITOR_ZVMLOGVIEWERDIALOG_H
#define ZORVIK_MONITOR_ZVMLOGVIEWERDIALOG_H

#include <wx/dialog.h>

#include <functional>
#include <memory>

#include "core/IZVLogger.h"

class ZVException;
class ZVMConfiguration;
class ZVMOperationsListView;
class wxComboBox;
class wxListEvent;
class wxListView;

inline constexpr int kLogViewerDateChoiceId = 10042;
inline constexpr int kLogViewerBackupListId = 10044;

class ZVMLogViewerDialog : public wxDialog {
 public:
  // Makes the logger the dialog reads through; throws a ZVException.
  using LoggerFactory = std::function<std::shared_ptr<IZVLogger>()>;
  // Shows a failure to the person (severity, exception, headline).
  using ErrorReporter = std::function<void(int severity, const ZVException& e, const char* text)>;

  // The production logger: a ZVLoggerProxy on the process's link.
  static std::shared_ptr<IZVLogger> CreateServiceLogger();
  // "Zorvik Server Dazived Backup History" or "... Activity Log".
  static wxString TitleFor(bool backupHistory);

  // An empty dialog of 800 x 500, resizable; uiState (not owned) outlives it.
  ZVMLogViewerDialog(wxWindow* parent, bool backupHistory, ZVMConfiguration* uiState,
                     LoggerFactory loggerFactory = CreateServiceLogger);
  ~ZVMLogViewerDialog() override;

  // Builds the content of the form given at construction and fills it.
  // Throws the ZVException of the logger's creation or of the first listing;
  // the caller reports it and destroys the dialog.
  void Init();

  void SetErrorReporter(ErrorReporter reporter) { reportError_ = std::move(reporter); }

  // For tests and the main window.
  wxListView* GetBackupList() const { return backupList_; }
  ZVMOperationsListView* GetOperationsList() const { return operationsList_; }
  wxComboBox* GetDateChoice() const { return dateChoice_; }

 private:
  void CreateBackupList(wxWindow* parent);
  void CreateOperationsList(wxWindow* parent);
  void FillBackupList();
  void FillDateChoice();
  // Replaces the operations shown by what load returns; a failure leaves the
  // list empty and is reported.
  void ShowOperations(const std::function<OperationInfoList*()>& load);

  void OnBackupSelected(wxListEvent& event);
  void OnDateChosen(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  const bool backupHistory_;
  ZVMConfiguration* uiState_;
  LoggerFactory loggerFactory_;
  ErrorReporter reportError_;
  std::shared_ptr<IZVLogger> logger_;
  ZVMOperationsListView* operationsList_ = nullptr;
  wxListView* backupList_ = nullptr;
  wxComboBox* dateChoice_ = nullptr;
};

#endif  // ZORVIK_MONITOR_ZVMLOGVIEWERDIALOG_H
