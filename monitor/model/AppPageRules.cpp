#include "monitor/model/AppPageRules.h"

#include <cstring>
#include <memory>

#include "core/ZVException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZXRValue.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "onlinedisk/DirectoryList.h"

namespace {

struct LogDurationChoice {
  const char* text;
  int32_t days;
};

constexpr LogDurationChoice kLogDurations[kLogDurationChoiceCount] = {
    {"(Disabled)", 0}, {"7 days", 7}, {"30 days", 30}, {"1 year", 365}, {"Forever", 2147483647},
};
constexpr int kDefaultLogDurationChoice = 2;

}  // namespace

const char* LogDurationChoiceText(int index) {
  return index >= 0 && index < kLogDurationChoiceCount ? kLogDurations[index].text : "";
}

int LogDurationChoiceOf(int32_t days) {
  for (int i = 0; i < kLogDurationChoiceCount; ++i) {
    if (kLogDurations[i].days == days) return i;
  }
  return kDefaultLogDurationChoice;
}

int32_t LogDurationDaysOf(int index) {
  if (index < 0 || index >= kLogDurationChoiceCount) return kLogDurations[kDefaultLogDurationChoice].days;
  return kLogDurations[index].days;
}

int32_t ManagerCacheFolderHost::Platform() { return manager_.GetPlatform(); }

bool ManagerCacheFolderHost::FolderExists(const CStr& path) { return manager_.DirectoryExistsUTF8(path.c_str()); }

bool ManagerCacheFolderHost::CreateFolder(const CStr& path) { return manager_.CreateLocalDirectory(path.c_str()); }

bool ManagerCacheFolderHost::HoldsEntries(const CStr& path) {
  try {
    std::unique_ptr<DirectoryList> entries(manager_.GetLocalDirectoryListing(path.c_str(), true));
    return entries != nullptr && entries->GetCount() > 0;
  } catch (ZVException&) {
    return false;  // a folder that cannot be listed counts as empty
  }
}

CacheFolderCheck CheckCacheFolder(const CStr& typed, const CStr& current, ICacheFolderHost& host) {
  CacheFolderCheck check;
  CStr path = typed;
  if (!path.EndsWith('/') && !path.EndsWith('\\')) path += strchr(path.c_str(), '\\') != nullptr ? '\\' : '/';
  if (host.Platform() == 2 && path.c_str()[0] != '/') {
    check.refusal = kCacheNotFullPathText;
    return check;
  }
  if (!host.FolderExists(path)) host.CreateFolder(path);
  if (host.HoldsEntries(path) && !(path == current)) {
    check.refusal = kCacheNotEmptyText;
    return check;
  }
  check.accepted = true;
  check.path = path;
  return check;
}

CStr AccountRemovalMessage(int accounts, int disks) {
  const char* noun = accounts > 1 ? "these accounts" : "this account";
  const CStr question = CStrFormat("Are you sure you want to remove %s?", noun);
  if (disks <= 0) return question;
  const CStr middle =
      disks == 1 ? CStr("an online disk configuration and any backup job configurations for that disk")
                 : CStrFormat("%d online disk configurations and any backup job configurations for each disk", disks);
  return CStrFormat("Removing %s will also remove %s. %s", noun, middle.c_str(), question.c_str());
}

CStr GetLastConfigFileName() {
  try {
    ZXRMethodCall call("GetLastConfigFileName");
    call.Finish();
    ZXRMethodResponse response;
    GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
    if (!response.ContainsParam("return")) return CStr();
    return ZXRValue::StringFromValueXml(response.GetElementForParamByName("return"));
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Unable to get the name of the configuration file");
    return CStr(kNoConfigFileNameText);
  }
}
