// Restore straight from an online disk, without a backup vault: the disk's
// current folders, its folders as they were at a chosen moment ("Backup as
// of:"), or its version archive (earlier versions and deleted files). Whole
// folders (with progress and Cancel) and single files go into the restore
// list, each to a folder picked on the service's machine, to the local
// folder it was backed up from, or back into its own folder on the disk.
// The caller runs Init, shows the dialog modally and on wxID_OK hands
// TakeRestoreFileList() to StartLegacyRestore.
//
// Listings, original folders and the adds with their targets go through
// NetworkDriveRestoreModel, which leaves out names a target may not hold.
//
// Invariants (with the base's):
//   1. Exactly one radio of "Restore From" and one of "Restore To" is
//      checked; the dialog manages both sets itself.
//   2. "Original remote backup folder" is enabled only in the modes that
//      list the archive (as of, versions); "Add Folder to Restore" is
//      disabled in the versions mode.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMNETWORKDRIVERESTOREDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMNETWORKDRIVERESTOREDIALOG_H

#include <functional>
#include <memory>

#include "monitor/model/AsOfTimeChoice.h"
#include "monitor/model/NetworkDriveRestoreModel.h"
#include "monitor/selection/ZVMRestoreDialog.h"

class wxComboBox;
class wxDateEvent;
class wxDatePickerCtrl;

class ZVMNetworkDriveRestoreDialog : public ZVMRestoreDialog {
 public:
  static constexpr int kRestoreFromId = 10057;
  static constexpr int kRestoreToId = 10056;
  static constexpr int kDateId = 10059;
  static constexpr int kHourId = 10060;
  static constexpr int kMinuteId = 10061;
  static constexpr int kAmPmId = 10062;
  static constexpr int kDestinationTextId = 10073;

  ZVMNetworkDriveRestoreDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(864, 550),
                               long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "dialogBox",
                               RestoreWindowSeams seams = RestoreWindowSeams());
  ~ZVMNetworkDriveRestoreDialog() override;

  // Seams, set before Init. The locale's time text (FormatLocalTime when
  // empty), the clock (Unix seconds; the system's when empty), and the
  // progress of a folder add (a progress dialog when empty).
  LocalTimeFormatter timeFormatter;
  std::function<int64_t()> clock;
  std::function<std::unique_ptr<IFolderAddProgress>()> makeProgress;

  // The as-of moment the date and the time choices stand for.
  int64_t GetAsOfTime() const;
  // The original place of path (see AutoRestoreLocation); also the label of
  // "Original remote backup folder" (remoteForm) or "Original local backup
  // folder".
  CStr GetAutoRestoreLocation(const CStr& path, bool remoteForm);
  void SetRestoreType(int32_t type);
  // Adds every file below folder under group; false when cancelled (or
  // refused in the versions mode). A listing failure reaches the caller.
  bool AddFolderToRestoreList(const CStr& target, const CStr& folder, int32_t group, int32_t& fileCount,
                              int64_t& totalSize, int32_t& skipped);
  // A restore-list row for an add whose entries are in the list.
  void AddRestoreRow(const CStr& itemPath, const CStr& target, bool isFolder, int32_t group, int32_t fileCount,
                     int64_t size, int32_t skipped = 0);

  void OnTreeSelChanged(wxTreeEvent& event) override;
  void OnRestoreFolder(wxCommandEvent& event) override;
  void OnRestoreFiles(wxCommandEvent& event) override;
  void FillViews(const wxTreeItemId& item, bool fillTree, bool fillFiles) override;
  void ResetViews() override;

  void OnRestoreFromRadio(wxCommandEvent& event);
  void OnAsOfChanged(wxCommandEvent& event);
  void OnDestinationRadio(wxCommandEvent& event);

  wxDatePickerCtrl* DatePicker() const { return datePicker_; }
  wxComboBox* HourCombo() const { return hourCombo_; }
  wxComboBox* MinuteCombo() const { return minuteCombo_; }
  wxComboBox* AmPmCombo() const { return amPmCombo_; }
  wxButton* BrowseButton() const { return browse_; }

 protected:
  void CreateSourceControls(wxBoxSizer* row) override;

 private:
  // Checks source among the "Restore To" radios and enables the folder
  // text and "Browse..." with "This local folder:".
  void SelectDestination(wxRadioButton* source);
  // The text of "This local folder:", chosen in the remote chooser first
  // when empty; none when the chooser was cancelled.
  std::optional<CStr> LocalDestination();
  int64_t Now() const;

  std::unique_ptr<NetworkDriveRestoreModel> model_;
  wxDatePickerCtrl* datePicker_ = nullptr;
  wxComboBox* hourCombo_ = nullptr;
  wxComboBox* minuteCombo_ = nullptr;
  wxComboBox* amPmCombo_ = nullptr;  // null on a 24-hour clock
  wxButton* browse_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMNETWORKDRIVERESTOREDIALOG_H
