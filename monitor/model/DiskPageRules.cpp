#include "monitor/model/DiskPageRules.h"

#include <string_view>

#include "config/BucketConfig.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUserPrompter.h"
#include "onlinedisk/types/ZorvikSupport.h"

CStr GetOnlineDiskTypeText(int32_t bucketType, const CStr& bucketName) {
  switch (bucketType) {
    case btCompat:
      return "Online Disk Type: Compatible";
    case btLegacy:
      return "Online Disk Type: Zorvik 1.0";
    case btAdv:
      return CStrFormat("Online Disk Type: %s (%s)", "Zorvik 2.0", bucketName.View().find("-us/") != std::string_view::npos ? "US" : "EU");
    case btAdvCF:
      return "Online Disk Type: Zorvik 2.0CF";
    default:
      return "Online Disk Type: Unknown Type";
  }
}

CStr GetOnlineDiskDescription(const BucketConfig& disk) {
  const CStr name = disk.bucketName.GetValue();
  const int32_t type =
      GetBucketTypeFromName(name.c_str(), disk.accessKey.GetValue().c_str(), disk.accountType.GetNumber());
  CStr text = CStrFormat("Account: %s\n", disk.GetAccountName());
  text += GetOnlineDiskTypeText(type, name);
  return text;
}

bool ConfirmTypedDelete(IUserPrompter& prompter, const CStr& typed, const DeleteQuestions& questions) {
  if (typed.Compare(kDeleteWord) != 0) {
    prompter.ShowMessage(questions.wordMissing, "Confirmation needed", PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  return prompter.ShowMessage(questions.finalQuestion, "Final Confirmation", PromptButtons::OkCancel,
                              PromptIcon::Question) == PromptAnswer::Ok;
}

void DeleteConnectedDisk(IZVManager& manager, BucketConfig& disk, const std::function<bool(BucketConfig&)>& remove) {
  const int32_t accountType = disk.accountType.GetNumber();
  const CStr name = disk.bucketName.GetValue();
  const CStr accessKey = disk.accessKey.GetValue();
  // A disk the service still holds keeps its files: deleting them would
  // leave a configured disk without data.
  if (!remove(disk)) return;
  manager.DeleteBucket(accountType, name.c_str(), accessKey.c_str());
}

bool ConnectFoundDisk(IZVManager& manager, BucketConfig& found, IUserPrompter& prompter,
                      const std::function<void(BucketConfig&)>& add) {
  while (!manager.CheckBucketPassword(&found, found.encryptionKey.GetValue().c_str())) {
    const char* text = found.encryptionKey.GetValue().IsEmpty()
                           ? "This online disk is encrypted.  Please enter its password."
                           : "The password is incorrect.  Please try again.";
    const std::optional<CStr> typed = prompter.AskText(text, "Password Required", CStr(), true);
    if (!typed) return false;
    found.encryptionKey.SetValue(*typed);
  }
  add(found);
  return true;
}

std::optional<UpgradeRefusal> CheckUpgradeEntries(const UpgradeEntries& entries) {
  if (entries.name.IsEmpty()) {
    return UpgradeRefusal{"No online disk name entered", "Please enter a name for your online disk"};
  }
  if (!entries.highSecurity) return std::nullopt;
  if (!entries.passwordsMatch) return UpgradeRefusal{"Password mismatch", "The passwords do not match"};
  if (entries.password.IsEmpty()) {
    return UpgradeRefusal{"No online password entered", "Enter a password to protect your online disk"};
  }
  return std::nullopt;
}

UpgradeEntries UpgradeResults(const UpgradeEntries& entries) {
  UpgradeEntries results = entries;
  if (!results.highSecurity) results.password = CStr();
  results.passwordsMatch = true;
  return results;
}

CStr UpgradeStorageName(const CStr& name, const BucketConfig& disk) {
  return GetBucketNameForType(name.c_str(), disk.accessKey.GetValue().c_str(), btAdv, false);
}
