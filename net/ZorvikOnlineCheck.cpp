#include "net/ZorvikOnlineCheck.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "core/ZorvikTrace.h"
#include "net/SystemTiming.h"
#include "net/ZorvikTextSetting.h"

namespace {

const char* const kOnlineCheckThreadName = "ZV_ONLINE_CHECK_THREAD";

ZorvikTextSetting& HostSetting() {
  static ZorvikTextSetting host(ZorvikOnlineCheck::kDefaultOnlineCheckHost);
  return host;
}

// The instance whose background thread this is, if any: only that thread's
// probes end early when a stop is requested.
thread_local const ZorvikOnlineCheck* backgroundOwner = nullptr;

}  // namespace

ZorvikOnlineCheck::ZorvikOnlineCheck() : AsyncThread(kOnlineCheckThreadName), timing_{SystemNowSeconds, SystemSleepMs} {
  http_.marksOffline = false;
  // The probes read the host setting until the check is gone: made first,
  // it is destroyed after the shared check at exit.
  HostSetting();
}

ZorvikOnlineCheck::~ZorvikOnlineCheck() { Stop(); }

ZorvikOnlineCheck& ZorvikOnlineCheck::GetShared() {
  static ZorvikOnlineCheck shared;
  return shared;
}

void ZorvikOnlineCheck::SetOnlineCheckHost(const CStr& host) { HostSetting().Set(host); }

CStr ZorvikOnlineCheck::GetOnlineCheckHost() { return HostSetting().Get(); }

void ZorvikOnlineCheck::SetProxyServer(const char* proxyURL) {
  ZFastMutexLock hold(proxyLock_);
  proxyURL_ = proxyURL;
}

CStr ZorvikOnlineCheck::GetProxyServer() {
  ZFastMutexLock hold(proxyLock_);
  return proxyURL_;
}

void ZorvikOnlineCheck::SetTiming(const ZorvikOnlineCheckTiming& timing) {
  if (timing.nowSeconds) timing_.nowSeconds = timing.nowSeconds;
  if (timing.sleepMs) timing_.sleepMs = timing.sleepMs;
}

void ZorvikOnlineCheck::OnProbeIdle(void* self) {
  const auto* check = static_cast<ZorvikOnlineCheck*>(self);
  if (backgroundOwner == check && check->IsExitRequested()) ZV_THROW_PLAIN(xOperationAborted);
}

bool ZorvikOnlineCheck::CheckOnlineStatus(const char* proxyURL, std::unique_ptr<ZVException>* error) {
  ZFastMutexLock probe(*this);
  http_.SetProxyURL(proxyURL == nullptr ? "" : proxyURL);
  try {
    const CStr host = GetOnlineCheckHost();
    ZorvikHTTPResult result;
    probeFinished_.store(false);
    http_.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), kCheckDocument, nullptr, kProbeTimeout, nullptr,
                      nullptr, nullptr, nullptr, -1, nullptr, false, nullptr, nullptr, OnProbeIdle, this);
    probeFinished_.store(true);
    if (result.status == 200 && std::strncmp(result.body.c_str(), "OK", 2) == 0) return true;
    ZV_THROW(xInvalidOnlineCheckResult, "Online check returned [%d]: %!", result.status, result.body);
  } catch (ZVException& e) {
    ZTRACE(4, "Online check failed: %!", e.GetCodeString());
    if (error != nullptr) error->reset(e.Clone());
    return false;
  }
}

void ZorvikOnlineCheck::StartProber() {
  if (!IsRunning()) Start(true);
}

bool ZorvikOnlineCheck::IsOnline(bool useCache, std::unique_ptr<ZVException>* error) {
  if (!probeFinished_.load()) timing_.sleepMs(kBusyProbePauseMs);
  if (useCache) {
    if (!online_.load()) {
      StartProber();
      return false;
    }
    const int64_t last = lastOnlineTime_.load();
    if (last != 0 && timing_.nowSeconds() - last <= kOnlineTrustSeconds) return true;
  } else if (!online_.load() && IsRunning()) {
    const bool online = CheckOnlineStatus(GetProxyServer().c_str(), error);
    online_.store(online);
    return online;
  }
  const bool online = CheckOnlineStatus(GetProxyServer().c_str(), error);
  online_.store(online);
  if (online) {
    lastOnlineTime_.store(timing_.nowSeconds());
    return true;
  }
  StartProber();
  return false;
}

bool ZorvikOnlineCheck::CheckNow(const char* proxyURL, std::unique_ptr<ZVException>* error) {
  ZorvikOnlineCheck once;
  return once.CheckOnlineStatus(proxyURL, error);
}

void ZorvikOnlineCheck::MarkOffline() {
  online_.store(false);
  lastOnlineTime_.store(0);
  StartProber();
}

std::unique_ptr<ZVException> ZorvikOnlineCheck::CopyLastOnlineException() {
  std::lock_guard<std::mutex> hold(errorLock_);
  return lastError_ ? std::unique_ptr<ZVException>(lastError_->Clone()) : nullptr;
}

void ZorvikOnlineCheck::ExecuteAsyncThread() {
  backgroundOwner = this;
  while (!IsExitRequested() && !online_.load()) {
    const int64_t start = timing_.nowSeconds();
    std::unique_ptr<ZVException> failure;
    const bool online = CheckOnlineStatus(GetProxyServer().c_str(), &failure);
    if (failure) {
      std::lock_guard<std::mutex> hold(errorLock_);
      lastError_ = std::move(failure);
    }
    online_.store(online);
    if (online) break;
    const int64_t waitSeconds = std::max<int64_t>(0, kProbeIntervalSeconds - (timing_.nowSeconds() - start));
    for (int64_t waited = 0; waited < waitSeconds * 1000; waited += kWaitStepMs) {
      timing_.sleepMs(kWaitStepMs);
      if (IsExitRequested()) return;
    }
  }
}
