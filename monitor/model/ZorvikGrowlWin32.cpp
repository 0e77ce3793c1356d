#include "monitor/model/ZorvikGrowlWin32.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "monitor/model/GntpClient.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZpmRecord.h"

ZorvikGrowlEnvironment ZorvikGrowlEnvironment::Default() {
  ZorvikGrowlEnvironment environment;
  environment.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
  environment.isGrowlRunning = [](const CStr& server) { return GntpProbeServer(server); };
  environment.iconPath = JoinPath(GetUserCacheDirectory(), ZorvikGrowlWin32::kIconName, true);
  const ZpmPicture logo = UnpackZpmRecord(ZVImages::logo_zpm);
  environment.iconBytes.assign(reinterpret_cast<const char*>(logo.bytes), logo.length);
  return environment;
}

ZorvikGrowlWin32::ZorvikGrowlWin32() : ZorvikGrowlWin32(ZorvikGrowlEnvironment::Default()) {}

ZorvikGrowlWin32::ZorvikGrowlWin32(ZorvikGrowlEnvironment environment) : environment_(std::move(environment)) {}

ZorvikGrowlWin32::~ZorvikGrowlWin32() {
  Stop();  // no delivery runs while the members go
  if (snarlRegistered_ && SnarlSend(snarl_, MakeSnarlGetVersionEx()) != kSnarlNotRunning) {
    snarl_.replyWindow = 0;
    SnarlSend(snarl_, MakeSnarlUnregisterApp(static_cast<int32_t>(::getpid())));
  }
}

void ZorvikGrowlWin32::EnsureIconFile() {
  const CStr& path = environment_.iconPath;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return;  // written before: used as it is
  const int failed = TryWriteFileAtomically(path, environment_.iconBytes.data(), environment_.iconBytes.size(), 0644);
  if (failed != 0) ZTRACE(4, "Cannot write the notification icon %!: %! (%d)", path, FormatSystemError(failed), failed);
}

void ZorvikGrowlWin32::SendNotification(CStr title, CStr text, CStr name) {
  EnsureIconFile();
  const CStr server = GntpGetServer();
  const int64_t now = environment_.now();
  if (!growlChecked_ || now >= nextGrowlCheck_) {
    growlRunning_ = environment_.isGrowlRunning(server);
    growlChecked_ = true;
    nextGrowlCheck_ = now + kGrowlCheckSeconds;
  }
  const CStr& icon = environment_.iconPath;
  if (growlRunning_ && GntpRegister(name, icon) == 0) GntpNotify(name, title, text, icon);

  if (SnarlSend(snarl_, MakeSnarlGetVersionEx()) == kSnarlNotRunning) return;
  if (!snarlRegistered_) {
    snarl_.replyWindow = 0;
    SnarlSend(snarl_, MakeSnarlRegisterApp(static_cast<int32_t>(::getpid()), snarl_.replyWindow, icon));
    snarlRegistered_ = true;
  }
  snarl_.lastMessageId = static_cast<int32_t>(SnarlSend(snarl_, MakeSnarlShowMessage(title, text, icon)));
}
