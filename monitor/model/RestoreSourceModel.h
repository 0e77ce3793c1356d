// The restore source dialog without its window: the vault choice's labels,
// the first selection, and opening the chosen vault's database for restoring
// with its download polled once a tick.
//
// States: choosing (OK enabled) -> downloading (after a first answer below
// 100: gauge shown, OK disabled, ticks poll) -> ended, with OK (the network
// drive chosen, no vault to open, or the database open) or Cancel (the
// person cancelled, the open failed, or the service could not be asked).
// Once a vault GUID is fixed it stays for the life of the dialog.
#ifndef ZORVIK_MONITOR_MODEL_RESTORESOURCEMODEL_H
#define ZORVIK_MONITOR_MODEL_RESTORESOURCEMODEL_H

#include <cstdint>
#include <functional>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/RepairDialogResults.h"
#include "onlinedisk/BackupUtil.h"

class IZVManager;

// The labels of the vault choice, in list order: the computer names, each
// with " (created <local date and time>)" when any two vaults share a
// computer name (compared exactly).
std::vector<CStr> RestoreSourceLabels(const BackupVaultInfoList& vaults);

class RestoreSourceModel {
 public:
  enum class Step { Ended, Downloading };

  // vaults may be null (no vault option). onServiceLost gets the code of a
  // failure that lost the service (109, 134, 110).
  RestoreSourceModel(IZVManager& manager, int32_t bucketID, const BackupVaultInfoList* vaults, CStr preselectedGUID,
                     IUserPrompter& prompter, RepairErrorReporter reporter,
                     std::function<void(int32_t code)> onServiceLost);

  const std::vector<CStr>& Labels() const { return labels_; }
  const std::vector<CStr>& GUIDs() const { return guids_; }
  // The entry of the preselected GUID, else 0.
  int32_t InitialSelection() const { return initialSelection_; }

  // The fixed GUID, else (vaultSelected and a valid index) that entry's,
  // which is then fixed; else empty.
  CStr SelectedBackupGuid(bool vaultSelected, int32_t choiceIndex);

  // OK pressed: Ended (see Result) or Downloading.
  Step OnOK(bool networkSelected, bool vaultSelected, int32_t choiceIndex);
  // A timer tick while downloading.
  Step OnTick();

  int32_t Result() const { return result_; }   // 5100 or 5101 once Ended
  int32_t Progress() const { return progress_; }  // the gauge while downloading
  const CStr& FixedGUID() const { return fixedGUID_; }

 private:
  // One OpenBackupVaultForRestore; ends the dialog on failure or at 100.
  Step Open(bool openIfNotPresent, const char* origin);
  Step End(int32_t result);

  IZVManager& manager_;
  int32_t bucketID_;
  IUserPrompter& prompter_;
  RepairErrorReporter reporter_;
  std::function<void(int32_t)> onServiceLost_;
  std::vector<CStr> labels_;
  std::vector<CStr> guids_;
  int32_t initialSelection_ = 0;
  CStr fixedGUID_;
  int32_t result_ = 0;
  int32_t progress_ = 0;
};

#endif  // ZORVIK_MONITOR_MODEL_RESTORESOURCEMODEL_H
