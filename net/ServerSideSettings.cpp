#include "net/ServerSideSettings.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "net/SystemTiming.h"
#include "net/ZorvikHTTP.h"
#include "net/ZorvikOnlineCheck.h"

ServerSideSettings::ServerSideSettings() : timing_{SystemNowSeconds, SystemSleepMs} {}

ServerSideSettings& ServerSideSettings::GetShared() {
  static ServerSideSettings shared;
  return shared;
}

void ServerSideSettings::SetTiming(const ServerSideSettingsTiming& timing) {
  ZFastMutexLock hold(lock_);
  if (timing.nowSeconds) timing_.nowSeconds = timing.nowSeconds;
  if (timing.sleepMs) timing_.sleepMs = timing.sleepMs;
}

int64_t ServerSideSettings::GetDocumentBytes() {
  ZFastMutexLock hold(lock_);
  return document_ ? document_->GetArena().GetTotalBytes() : 0;
}

int64_t ServerSideSettings::GetLoadTime() {
  ZFastMutexLock hold(lock_);
  return loadTime_;
}

CStr ServerSideSettings::GetSetting(const char* name, const char* defaultValue, const char* proxyURL) {
  ZFastMutexLock hold(lock_);
  if (loadTime_ == 0) LoadSettings(proxyURL);
  if (loadTime_ != 0 && document_) {
    const ZXMLElement* option = document_->FindElement(nullptr, CStrFormat("options\\%s", name).c_str());
    if (option != nullptr) return option->GetText();
  }
  return CStr(defaultValue);
}

void ServerSideSettings::LoadSettings(const char* proxyURL) {
  ZFastMutexLock hold(lock_);
  ZorvikHTTP http;
  if (proxyURL != nullptr) http.SetProxyURL(proxyURL);
  const CStr host = ZorvikOnlineCheck::GetOnlineCheckHost();
  try {
    for (int32_t attempt = 0;; ++attempt) {
      const bool lastAttempt = attempt == kAttempts - 1;
      ZorvikHTTPResult result;
      try {
        http.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), kOptionsDocument, nullptr, kStallTimeout);
      } catch (ZVException& e) {
        if (!e.IsNetworkError() || lastAttempt || result.bytesSent != 0 || result.bytesReceived != 0) throw;
        timing_.sleepMs(static_cast<uint32_t>(attempt) * kNetworkRetryStepMs);
        continue;
      }
      if (result.status >= 500 && result.status <= 599 && !lastAttempt && result.bytesSent == 0) continue;
      if (!IsHTTPSuccess(result.status)) {
        // The trace names the address; the status follows in the details.
        const CStr address = CStrFormat("https://%!%s", host, kOptionsDocument);
        ZV_THROW_SERVER_RESPONSE(xHTTPBadResult, address.c_str(), result.status, result.headers, result.body);
      }
      // A body that is not XML still counts as fetched: readers keep their
      // defaults and the document is not asked for again. A failed parse may
      // leave part of a tree, which no reader may see.
      auto fetched = std::make_unique<ZXMLDocument>();
      if (fetched->Parse(result.body.c_str(), true) == 1) {
        document_ = std::move(fetched);
      } else {
        document_.reset();
      }
      loadTime_ = timing_.nowSeconds();
      return;
    }
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(e.IsNetworkError() ? 5 : 4, 1, e, "Failed to load backend settings file");
  }
}
