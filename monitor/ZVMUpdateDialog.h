// ZVMUpdateDialog: offers a downloaded, verified newer build. Not modal;
// its buttons act through UpdateOffer.h and close it.
//
// Buttons: "Show Download" (5103) opens the installer's folder and shows
// its path, nothing is run; "Skip this Version" (5104); "Remind Me Later"
// (5101, also the close box).
#ifndef ZORVIK_MONITOR_ZVMUPDATEDIALOG_H
#define ZORVIK_MONITOR_ZVMUPDATEDIALOG_H

#include <wx/dialog.h>

#include "monitor/model/UpdateOffer.h"

class ZVMUpdater;

class ZVMUpdateDialog : public wxDialog {
 public:
  static constexpr int kShowDownloadId = 5103;
  static constexpr int kSkipVersionId = 5104;
  static constexpr int kRemindLaterId = wxID_CANCEL;

  ZVMUpdateDialog(ZVMUpdater* updater, const UpdateOffer& offer);
  // Builds the text and the button row.
  void Init();
  // Clears the updater's pointer first (ZVMUpdater invariant 3).
  bool Destroy() override;

 private:
  void OnShowDownload(wxCommandEvent& event);
  void OnSkipVersion(wxCommandEvent& event);
  void OnRemindLater(wxCommandEvent& event);

  ZVMUpdater* updater_;
  UpdateOffer offer_;
};

#endif  // ZORVIK_MONITOR_ZVMUPDATEDIALOG_H
