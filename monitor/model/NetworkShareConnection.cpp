#include "monitor/model/NetworkShareConnection.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <utility>

#include "core/ZorvikPortUsers.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUserPrompter.h"

ShareAccountLookup ShareAccountLookup::System() {
  ShareAccountLookup lookup;
  lookup.qualify = [](const char* userName, CStr& qualified) { return GetQualifiedUsername(userName, qualified); };
  lookup.ownAccount = [] {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return CStr();
    return CStr(found->pw_name);
  };
  return lookup;
}

namespace {

// One attempt; on success the form replaces userName when replace is set.
bool Attempt(IZVManager& manager, const char* path, const CStr& form, const char* password, CStr& userName,
             bool replace, const char* traceLine) {
  if (!manager.NetAddConnection(path, form.c_str(), password)) return false;
  ZTRACE(LEVEL_VERBOSE, "%s", traceLine);
  if (replace) userName = form;
  return true;
}

}  // namespace

bool NetAddConnectionSmart(IZVManager& manager, const char* path, CStr& userName, const char* password,
                           const ShareAccountLookup& lookup) {
  const size_t pathLength = path != nullptr ? std::strlen(path) : 0;
  const bool plainName = !userName.IsEmpty() && std::strchr(userName.c_str(), '\\') == nullptr &&
                         std::strchr(userName.c_str(), '@') == nullptr;
  if (plainName && pathLength > 3) {
    const char* serverEnd = std::strchr(path + 2, '\\');
    if (serverEnd != nullptr) {
      CStr form(path + 2, static_cast<size_t>(serverEnd - (path + 2)) + 1, 0);
      form.Append(userName);
      if (Attempt(manager, path, form, password, userName, true,
                  "NetAddConnectionSmart succeeded after prepending machine name")) {
        return true;
      }
    }
    CStr qualified;
    if (lookup.qualify && lookup.qualify(userName.c_str(), qualified) &&
        Attempt(manager, path, qualified, password, userName, true,
                "NetAddConnectionSmart succeeded after asking Windows to qualify the username")) {
      return true;
    }
  }
  if (Attempt(manager, path, userName, password, userName, false,
              "NetAddConnectionSmart succeeded with the parameters as passed in")) {
    return true;
  }
  if (!userName.IsEmpty()) return false;
  const CStr own = lookup.ownAccount ? lookup.ownAccount() : CStr();
  if (own.IsEmpty()) return false;
  CStr qualified;
  if (lookup.qualify && lookup.qualify(own.c_str(), qualified) &&
      Attempt(manager, path, qualified, password, userName, true,
              "NetAddConnectionSmart succeeded using the fully-qualified, current username")) {
    return true;
  }
  return Attempt(manager, path, own, password, userName, true,
                 "NetAddConnectionSmart succeeded using the non-qualified, current username");
}

CStr TrimTrailingBlanks(const CStr& text) {
  CStr trimmed = text;
  trimmed.TrimRight(" ");
  return trimmed;
}

ChangeNetworkShareModel::ChangeNetworkShareModel(char drive, const CStr& uncPath, IZVManager& manager,
                                                 IUserPrompter& prompter, ShareAccountLookup lookup)
    : uncPath_(uncPath), manager_(manager), prompter_(prompter), lookup_(std::move(lookup)) {
  drive_.Append(static_cast<char>(std::toupper(static_cast<unsigned char>(drive))));
  drive_.Append(':');
}

CStr ChangeNetworkShareModel::Title() const { return CStrFormat("Convert Mapped Drive %s", drive_); }

CStr ChangeNetworkShareModel::Explanation() const {
  return CStrFormat(
      "Zorvik Server Dazived no longer supports backing up from mapped drives. Would you like to convert the "
      "mapped drive %s to a network share in your configuration?",
      drive_);
}

bool ChangeNetworkShareModel::TryConnect(const CStr& userText, const CStr& passwordText) {
  CStr userName = TrimTrailingBlanks(userText);
  const CStr password = TrimTrailingBlanks(passwordText);
  const int32_t cancelled = manager_.NetCancelConnection(uncPath_.c_str());
  if (cancelled != 0) {
    ZTRACE(LEVEL_VERBOSE,
           "ZVMBackupSelectionDialog::TryAddNetworkShare() could not cancel net connection to test username and "
           "password. Windows returned: %d",
           cancelled);
  }
  if (!NetAddConnectionSmart(manager_, uncPath_.c_str(), userName, password.c_str(), lookup_)) {
    prompter_.ShowMessage(
        "Zorvik Server Dazived cannot access the network share. Please check your username and password, then try "
        "again.",
        "Network Error", PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  userName_ = userName;
  password_ = password;
  return true;
}
