// The page that lists the folders a backup job backs up and counts, folder
// after folder, the files and bytes each would contribute (through the
// service's job oracle, polled by a 250 ms timer; see
// monitor/model/FolderCountMachine.h). A folder can be removed from the job
// at once, and the backup selection dialog replaces the job's folders and
// network shares with the ones chosen there.
//
// The oracle lives exactly as long as the page; at most one enumeration
// runs for it in the service. Counting stops after the last folder, when a
// step fails, and when the page is left.
#ifndef ZORVIK_MONITOR_CONFIGURE_WHATTOBACKUPPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_WHATTOBACKUPPANEL_H

#include <wx/timer.h>

#include <memory>

#include "monitor/configure/JobPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/model/FolderCountMachine.h"

class IBackupJobOracle;
class wxButton;
class wxCommandEvent;
class wxListCtrl;
class wxStaticText;

class WhatToBackupPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kFolderListId = 10040;
  static constexpr wxWindowID kChangeFoldersId = 10106;
  static constexpr wxWindowID kRemoveFolderId = 10012;
  static constexpr wxWindowID kCountTimerId = 10078;

  WhatToBackupPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                    BackupJobConfig* job, const JobPageSeams& seams);
  ~WhatToBackupPanel() override;

  // Also creates the job oracle over a copy of the job ("bjo.Create";
  // failures leave).
  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  // Fills the list and starts counting.
  bool TransferDataToWindow() override;
  // Stops counting and cancels the enumeration; writes nothing.
  bool TransferDataFromWindow() override;

  // One step of the count timer.
  void CountStep();

  wxListCtrl* GetFolderList() const { return list_; }
  wxStaticText* GetTotalLabel() const { return total_; }
  wxTimer& GetCountTimer() { return timer_; }

 private:
  void OnTimer(wxTimerEvent& event);
  void OnRemoveFolder(wxCommandEvent& event);
  void OnChangeFolders(wxCommandEvent& event);
  void ShowRow(int32_t row);

  JobPageSeams seams_;
  std::unique_ptr<IBackupJobOracle> oracle_;
  std::unique_ptr<FolderCountMachine> counting_;
  wxTimer timer_;
  wxListCtrl* list_ = nullptr;
  wxStaticText* total_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_WHATTOBACKUPPANEL_H
