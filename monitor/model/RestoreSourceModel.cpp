#include "monitor/model/RestoreSourceModel.h"

#include <set>
#include <string>

#include "core/ZVErrorCodes.h"
#include "core/ZVException.h"
#include "core/ZorvikLocalTime.h"
#include "manager/IZVManager.h"
#include "monitor/model/RepairDialogResults.h"

namespace {

constexpr const char* kOpenFailedCaption = "Error opening Backup Vault";
constexpr const char* kOpenFailedText =
    "An error occurred while opening your backup vault. See the Errors and Warnings list for more information.";

// The code of a failure that lost the service (the service's or the
// gateway's transport, or another client took the service; nested failures
// too), else 0.
int32_t ServiceLostCode(const ZVException& e) {
  for (const ZVException* link = &e; link != nullptr; link = link->GetNestedException()) {
    const int32_t code = link->GetCode();
    if (code == ZVCode::xServiceTransport || code == ZVCode::xGatewayTransport || code == ZVCode::xBadObjectHandle) {
      return code;
    }
  }
  return 0;
}

}  // namespace

std::vector<CStr> RestoreSourceLabels(const BackupVaultInfoList& vaults) {
  std::set<std::string> seen;
  bool repeated = false;
  for (BackupVaultInfo* vault = vaults.GetHead(); vault != nullptr; vault = vaults.Next(vault)) {
    if (!seen.insert(std::string(vault->computerName.View())).second) repeated = true;
  }
  std::vector<CStr> labels;
  for (BackupVaultInfo* vault = vaults.GetHead(); vault != nullptr; vault = vaults.Next(vault)) {
    labels.push_back(repeated ? CStrFormat("%! (created %!)", vault->computerName, FormatLocalDateTime(vault->timeStamp))
                              : vault->computerName);
  }
  return labels;
}

RestoreSourceModel::RestoreSourceModel(IZVManager& manager, int32_t bucketID, const BackupVaultInfoList* vaults,
                                       CStr preselectedGUID, IUserPrompter& prompter, RepairErrorReporter reporter,
                                       std::function<void(int32_t)> onServiceLost)
    : manager_(manager), bucketID_(bucketID), prompter_(prompter), reporter_(std::move(reporter)),
      onServiceLost_(std::move(onServiceLost)) {
  if (vaults == nullptr) return;
  labels_ = RestoreSourceLabels(*vaults);
  for (BackupVaultInfo* vault = vaults->GetHead(); vault != nullptr; vault = vaults->Next(vault)) {
    guids_.push_back(vault->backupGUID);
  }
  for (size_t i = 0; i < guids_.size(); ++i) {
    if (guids_[i].View() == preselectedGUID.View()) {
      initialSelection_ = static_cast<int32_t>(i);
      break;
    }
  }
}

CStr RestoreSourceModel::SelectedBackupGuid(bool vaultSelected, int32_t choiceIndex) {
  if (!fixedGUID_.IsEmpty()) return fixedGUID_;
  if (vaultSelected && choiceIndex >= 0 && choiceIndex < static_cast<int32_t>(guids_.size())) {
    fixedGUID_ = guids_[choiceIndex];
  }
  return fixedGUID_;
}

RestoreSourceModel::Step RestoreSourceModel::End(int32_t result) {
  result_ = result;
  return Step::Ended;
}

RestoreSourceModel::Step RestoreSourceModel::OnOK(bool networkSelected, bool vaultSelected, int32_t choiceIndex) {
  if (fixedGUID_.IsEmpty() && networkSelected) return End(kRepairOk);
  if (SelectedBackupGuid(vaultSelected, choiceIndex).IsEmpty()) return End(kRepairOk);
  return Open(true, "RestoreSourceDialog::OnOK");
}

RestoreSourceModel::Step RestoreSourceModel::OnTick() { return Open(false, "RestoreSourceDialog::OnTimer"); }

RestoreSourceModel::Step RestoreSourceModel::Open(bool openIfNotPresent, const char* origin) {
  int32_t progress = 0;
  try {
    progress = manager_.OpenBackupVaultForRestore(bucketID_, fixedGUID_.c_str(), openIfNotPresent);
  } catch (ZVException& e) {
    // Polling on would block the window up to a minute a tick for nothing.
    ReportRepairFailure(e, origin, kOpenFailedCaption, reporter_);
    const int32_t lost = ServiceLostCode(e);
    if (lost != 0 && onServiceLost_) onServiceLost_(lost);
    return End(kRepairCancel);
  }
  if (progress < 0) {
    prompter_.ShowMessage(kOpenFailedText, kOpenFailedCaption, PromptButtons::Ok, PromptIcon::Error);
    return End(kRepairCancel);
  }
  if (progress >= 100) return End(kRepairOk);
  progress_ = progress;
  return Step::Downloading;
}
