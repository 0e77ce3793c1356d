#include "monitor/model/EncryptionPageRules.h"

#include <string_view>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "manager/IZVManager.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ConfigureActions.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/TextConversion.h"

namespace {

bool IsEntrySpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

ZorvikStringArray ArrayOf(const std::vector<CStr>& strings) {
  ZorvikStringArray array;
  for (const CStr& text : strings) array.Add(text);
  return array;
}

// A failed 2.0 action: a lost service ends the dialog, anything else is
// traced and shown with the action's text.
void ShowActionFailure(const EncryptionActionHooks& hooks, ZVException& e, const char* origin, const char* text) {
  if (IsConfigServiceLost(e)) {
    hooks.endDialog(kConfigureResultServiceLost);
    return;
  }
  ReportRepairFailure(e, origin, text, hooks.reporter);
}

// The service took a new password (empty: none): the working copy follows
// and is sent, and OK waits for the refresh that shows the matching page.
void TakeNewPassword(const EncryptionActionHooks& hooks, BucketConfig& disk, const CStr& password) {
  if (password.IsEmpty()) {
    ClearSecretSetting(disk.encryptionKey);
  } else {
    disk.encryptionKey.SetValue(password);
  }
  hooks.persist(pkEncryption, disk.bucketID.GetValue());
  hooks.noteActionSent();
}

void ShowError(const EncryptionActionHooks& hooks, const char* text, const char* caption) {
  hooks.prompter->ShowMessage(text, caption, PromptButtons::Ok, PromptIcon::Error);
}

}  // namespace

void ClearSecretSetting(ConfigEncryptedString& item) {
  if (item.IsEmpty() && !item.IsStored()) return;
  if (item.IsEmpty()) item.SetValue(CStr(" "));  // the setter marks a change only
  item.SetValue(CStr());
}

void ClearSecretSetting(ConfigEncryptedStringArray& item) {
  if (item.GetCount() == 0 && !item.IsStored()) return;
  if (item.GetCount() == 0) item.SetValues(ArrayOf({CStr(" ")}));
  item.SetValues(ZorvikStringArray());
}

// --- layout 1.0 ---

void LoadZV10EncryptionPage(const BucketConfig& disk, ZV10EncryptionFields& fields) {
  fields.keyStored = disk.encryptionKey.IsStored();
  fields.encrypt = !disk.encryptionKey.IsEmpty() || fields.keyStored;
  fields.key = disk.encryptionKey.GetValue();
  fields.previousStored = disk.decryptionKeys.IsStored();
  fields.previousKeys = disk.decryptionKeys.GetValues().Join("\n");
  fields.removePrevious = false;
}

const char* StoreZV10EncryptionPage(BucketConfig& disk, const ZV10EncryptionFields& fields) {
  const std::vector<CStr> previous = SplitKeyLines(fields.previousKeys);
  if (!fields.removePrevious && previous.size() > kMaxPreviousKeys) return kTooManyPreviousKeys;

  if (!fields.encrypt) {
    ClearSecretSetting(disk.encryptionKey);
  } else if (!fields.key.IsEmpty()) {
    disk.encryptionKey.SetValue(fields.key);
  } else if (!disk.encryptionKey.IsStored()) {
    // No key the service holds: an empty field means no key, as it reads.
    disk.encryptionKey.SetValue(CStr());
  }

  if (fields.removePrevious) {
    ClearSecretSetting(disk.decryptionKeys);
  } else if (!previous.empty() || !disk.decryptionKeys.IsStored()) {
    disk.decryptionKeys.SetValues(ArrayOf(previous));
  }
  return nullptr;
}

CStr TrimSecretKeyEntry(const CStr& entry) {
  std::string_view text = entry.View();
  while (!text.empty() && IsEntrySpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsEntrySpace(text.back())) text.remove_suffix(1);
  return CStr(text);
}

SecretKeyUnlock::SecretKeyUnlock(const BucketConfig& disk)
    : accessKey_(disk.accessKey.GetValue()), unlocked_(disk.accountType.GetValue() != atAmazonPersonal) {}

SecretKeyUnlock::Outcome SecretKeyUnlock::Verify(IZVManager& manager, const CStr& entry, int64_t now) {
  if (unlocked_) return Outcome::Unlocked;
  if (!CanVerify(now)) return Outcome::Paused;
  const CStr trimmed = TrimSecretKeyEntry(entry);
  if (manager.CheckAmazonS3Credentials(accessKey_.c_str(), trimmed.c_str())) {
    unlocked_ = true;
    wrongEntries_ = 0;
    return Outcome::Unlocked;
  }
  if (++wrongEntries_ >= kMaxWrongEntries) {
    wrongEntries_ = 0;
    pausedUntil_ = now + kPauseMilliseconds;
  }
  return Outcome::Wrong;
}

// --- layout 2.0 ---

bool ChangePasswordAllowed(const CStr& oldPassword, const CStr& newPassword, const CStr& confirmation) {
  return !oldPassword.IsEmpty() && !newPassword.IsEmpty() && !confirmation.IsEmpty() && newPassword == confirmation;
}

bool ChangeZV20Password(const EncryptionActionHooks& hooks, BucketConfig& disk, const CStr& oldPassword,
                        const CStr& newPassword, const CStr& confirmation) {
  if (!(newPassword == confirmation)) {
    ShowError(hooks, "New passwords do not match.", "Error");
    return false;
  }
  try {
    if (!hooks.manager->ChangeBucketPassword(disk.bucketID.GetValue(), oldPassword.c_str(), newPassword.c_str(),
                                             false, nullptr)) {
      ShowError(hooks, "Old password is incorrect.", "Password Not Changed");
      return false;
    }
    TakeNewPassword(hooks, disk, newPassword);
  } catch (ZVException& e) {
    ShowActionFailure(hooks, e, "EncryptionZV20Panel::OnChangePassword",
                      "An error occurred while changing the online disk password");
    return false;
  }
  hooks.prompter->ShowMessage("Password successfully changed.", "Password Changed", PromptButtons::Ok,
                              PromptIcon::Information);
  return true;
}

bool DisableZV20Encryption(const EncryptionActionHooks& hooks, BucketConfig& disk) {
  const PromptAnswer answer = hooks.prompter->ShowMessage(
      "New files will not be encrypted, and your files' key will be stored with them. Continue?",
      "Disable Encryption", PromptButtons::YesNo, PromptIcon::Question);
  if (answer != PromptAnswer::Yes) return false;
  const std::optional<CStr> password = hooks.prompter->AskText("Enter the current password of this online disk:",
                                                               "Disable Encryption", CStr(), true);
  if (!password) return false;
  try {
    if (!hooks.manager->ChangeBucketPassword(disk.bucketID.GetValue(), password->c_str(), nullptr, false, nullptr)) {
      ShowError(hooks, "Unable to disable encryption.", "Failed to Disable Encryption");
      return false;
    }
    TakeNewPassword(hooks, disk, CStr());
  } catch (ZVException& e) {
    ShowActionFailure(hooks, e, "EncryptionZV20Panel::OnDisableEncryption",
                      "An error occurred while disabling encryption.");
    return false;
  }
  return true;
}

bool EnableZV20Encryption(const EncryptionActionHooks& hooks, BucketConfig& disk, const CStr& password,
                          bool matches) {
  if (!matches) {
    ShowError(hooks, "The two passwords you entered do not match.\n\nPlease try again.", "Password mismatch");
    return false;
  }
  if (password.IsEmpty()) {
    ShowError(hooks, "Please enter a password.", "No password supplied");
    return false;
  }
  try {
    if (!hooks.manager->ChangeBucketPassword(disk.bucketID.GetValue(), nullptr, password.c_str(), false, nullptr)) {
      ShowError(hooks, "Error Enabling Encryption", "Error");
      return false;
    }
    TakeNewPassword(hooks, disk, password);
  } catch (ZVException& e) {
    ShowActionFailure(hooks, e, "EncryptionZV20DisabledPanel::OnEnableEncryption",
                      "Unable to enable encryption on this online disk");
    return false;
  }
  return true;
}
