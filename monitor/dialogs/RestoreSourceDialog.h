// "Select restore source": one of an online disk's backup vaults or its
// network drive. Choosing a vault opens the vault's database for restoring
// at the service and shows its download until it is ready
// (RestoreSourceModel); the dialog then ends with wxID_OK, and
// GetSelectedBackupGuid names the vault (empty: the network drive).
//
// The dialog polls with a wxTimer of its own, once a second, one
// synchronous manager call a tick; a failing call ends it with wxID_CANCEL.
#ifndef ZORVIK_MONITOR_DIALOGS_RESTORESOURCEDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_RESTORESOURCEDIALOG_H

#include <wx/timer.h>

#include <functional>
#include <memory>

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/RestoreSourceModel.h"

class IZVManager;
class wxChoice;
class wxGauge;
class wxRadioButton;
class wxStaticText;
class wxButton;

// What the dialog needs of the application; every member may stay empty.
struct RestoreSourceSeams {
  IUserPrompter* prompter = nullptr;           // null: the toolkit's message boxes
  RepairErrorReporter reporter;                // null: ReportErrorToUser
  std::function<void(int32_t)> onServiceLost;  // 109/134/110: the application's connection paths
};

class RestoreSourceDialog : public RepairDialogBase {
 public:
  using Seams = RestoreSourceSeams;

  // vaults may be null or empty when showNetworkDrive is set.
  RestoreSourceDialog(wxWindow* parent, IZVManager* manager, int32_t bucketID, const BackupVaultInfoList* vaults,
                      bool showNetworkDrive, const CStr& preselectedGUID, Seams seams = Seams());
  ~RestoreSourceDialog() override;

  CStr GetSelectedBackupGuid();

  void OnOK(wxCommandEvent& event);
  void OnTimer(wxTimerEvent& event);

  wxRadioButton* VaultOption() const { return vaultOption_; }
  wxRadioButton* NetworkOption() const { return networkOption_; }
  wxChoice* VaultChoice() const { return choice_; }
  wxGauge* Gauge() const { return gauge_; }
  wxButton* OkButton() const { return ok_; }
  wxTimer& Timer() { return timer_; }

 protected:
  virtual void Init(const BackupVaultInfoList* vaults, bool showNetworkDrive, const CStr& preselectedGUID);

 private:
  void Apply(RestoreSourceModel::Step step);

  WxUserPrompter ownPrompter_;
  Seams seams_;
  IZVManager* manager_;
  int32_t bucketID_;
  std::unique_ptr<RestoreSourceModel> model_;
  wxChoice* choice_ = nullptr;
  wxRadioButton* vaultOption_ = nullptr;
  wxRadioButton* networkOption_ = nullptr;
  wxStaticText* progressText_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* ok_ = nullptr;
  wxTimer timer_;
  bool downloading_ = false;  // the timer polls
  bool inTick_ = false;
};

#endif  // ZORVIK_MONITOR_DIALOGS_RESTORESOURCEDIALOG_H
