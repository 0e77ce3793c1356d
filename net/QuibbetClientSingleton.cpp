#include "net/QuibbetClientSingleton.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>

#include "core/ZXMLDocument.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/S3RequestSigner.h"
#include "net/SystemTiming.h"

namespace {

struct Settings {
  std::mutex lock;
  CStr host = QuibbetClientSingleton::kDefaultEventServerHost;
  CStr key = QuibbetClientSingleton::kDefaultEventServiceKey;
};

Settings& TheSettings() {
  static Settings settings;
  return settings;
}

// The Base64 HMAC-SHA1 of text under key.
CStr SignText(const CStr& text, const CStr& key) {
  uint8_t digest[20];
  HmacSha1(text.c_str(), key.c_str(), digest);
  return Base64Encode(digest, sizeof digest);
}

// The message inside a CDATA section: a "]]>" in it would end the section,
// so the section is closed after "]]" and a new one opened for the ">".
CStr CDataOf(const CStr& message) {
  const std::string_view text = message.View();
  CStr out;
  size_t from = 0;
  for (size_t close = text.find("]]>"); close != std::string_view::npos; close = text.find("]]>", close + 2)) {
    out.Append(text.data() + from, static_cast<uint32_t>(close + 2 - from));
    out.Append("]]><![CDATA[");
    from = close + 2;
  }
  out.Append(text.data() + from, static_cast<uint32_t>(text.size() - from));
  return out;
}

}  // namespace

// --- settings -----------------------------------------------------------------------------

void QuibbetClientSingleton::SetEventServerHost(const CStr& host) {
  std::lock_guard<std::mutex> hold(TheSettings().lock);
  TheSettings().host = host;
}

CStr QuibbetClientSingleton::GetEventServerHost() {
  std::lock_guard<std::mutex> hold(TheSettings().lock);
  return TheSettings().host;
}

void QuibbetClientSingleton::SetEventServiceKey(const CStr& key) {
  std::lock_guard<std::mutex> hold(TheSettings().lock);
  TheSettings().key = key;
}

CStr QuibbetClientSingleton::GetEventServiceKey() {
  std::lock_guard<std::mutex> hold(TheSettings().lock);
  return TheSettings().key;
}

// --- life ---------------------------------------------------------------------------------

QuibbetClientSingleton::QuibbetClientSingleton()
    : AsyncThread("QuibbetClient"),
      notifier_(*this),
      clientID_(GetMachineKey()),
      timing_{SystemNowSeconds, SystemSleepMs} {
  pollClient_.allowExpectContinue = false;
}

QuibbetClientSingleton::~QuibbetClientSingleton() {
  Stop();
  // The notifier's deliveries use the members below: it ends first.
  notifier_.Stop();
}

QuibbetClientSingleton& QuibbetClientSingleton::Get() {
  static QuibbetClientSingleton client;
  return client;
}

void QuibbetClientSingleton::SetTiming(const QuibbetTiming& timing) {
  if (timing.nowSeconds) timing_.nowSeconds = timing.nowSeconds;
  if (timing.sleepMs) timing_.sleepMs = timing.sleepMs;
}

void QuibbetClientSingleton::StartThreads() {
  std::lock_guard<std::mutex> hold(startLock_);
  if (threadsStarted_ || stopped_) return;
  threadsStarted_ = true;
  notifier_.Start(false);
  Start(true);
}

void QuibbetClientSingleton::Stop() {
  {
    std::lock_guard<std::mutex> hold(startLock_);
    stopped_ = true;
  }
  AsyncThread::Stop();
  {
    ZFastMutexLock hold(observerLock_);
    observers_.clear();
  }
  ZFastMutexLock hold(deliveryLock_);
  registrations_.clear();
}

// --- observers ------------------------------------------------------------------------------

void QuibbetClientSingleton::AddObserver(IQuibbetObserver* observer, const CStr& channel) {
  ZV_ASSERT(observer != NULL);
  {
    ZFastMutexLock hold(deliveryLock_);
    registrations_.emplace(observer, channel);
  }
  {
    ZFastMutexLock hold(observerLock_);
    std::vector<IQuibbetObserver*>& list = observers_[channel];
    std::erase(list, observer);
    list.push_back(observer);
  }
  StartThreads();
}

void QuibbetClientSingleton::RemoveObserver(IQuibbetObserver* observer, const CStr& channel) {
  {
    ZFastMutexLock hold(observerLock_);
    auto found = observers_.find(channel);
    if (found == observers_.end()) return;
    std::vector<IQuibbetObserver*>& list = found->second;
    auto at = std::find(list.begin(), list.end(), observer);
    if (at == list.end()) return;
    if (list.size() == 1) {
      observers_.erase(found);
    } else {
      list.erase(at);
    }
  }
  // Waits for a delivery that is running; queued ones are dropped from now on.
  ZFastMutexLock hold(deliveryLock_);
  registrations_.erase({observer, channel});
}

int64_t QuibbetClientSingleton::GetSequenceNumber(const CStr& channel) {
  ZFastMutexLock hold(observerLock_);
  auto found = sequenceNumbers_.find(channel);
  return found == sequenceNumbers_.end() ? 0 : found->second;
}

int32_t QuibbetClientSingleton::GetObserverCount(const CStr& channel) {
  ZFastMutexLock hold(observerLock_);
  auto found = observers_.find(channel);
  return found == observers_.end() ? 0 : static_cast<int32_t>(found->second.size());
}

// --- requests -------------------------------------------------------------------------------

void QuibbetClientSingleton::SetProxyServer(const char* proxyURL) {
  ZFastMutexLock hold(proxyLock_);
  proxyURL_ = proxyURL == nullptr ? "" : proxyURL;
}

CStr QuibbetClientSingleton::TakeProxyURL() {
  ZFastMutexLock hold(proxyLock_);
  return proxyURL_;
}

CStr QuibbetClientSingleton::BuildRequestHeaders(const CStr& channel) {
  char date[kHTTPDateBufferSize];
  FormatHTTPDate(timing_.nowSeconds(), date);
  const CStr userAgent = CStrFormat("%s/%s (%!)", kClientProductName, kClientVersion, clientID_);
  const CStr toSign = CStrFormat("%!\n%s\n%!", channel, date, userAgent);
  return CStrFormat(
      "Date: %s\r\nUser-Agent: %!\r\nAuthorization: HMAC-SHA1 %!\r\nX-API-Version: 2010-08-02\r\n"
      "Content-Type: text/xml\r\n",
      date, userAgent, SignText(toSign, GetEventServiceKey()));
}

void QuibbetClientSingleton::Post(const CStr& message, const CStr& channel) {
  const CStr path = CStrFormat("/%!", channel);
  const CStr body = CStrFormat("<Event><Message><![CDATA[%!]]></Message></Event>", CDataOf(message));
  ZTRACE(5, "EventServer: Broadcasting event: %!", message);
  // A client for this call alone: posts from several threads share nothing.
  ZorvikHTTP http;
  http.allowExpectContinue = false;
  for (int32_t attempt = 1;; ++attempt) {
    try {
      http.SetProxyURL(TakeProxyURL().c_str());
      const CStr host = GetEventServerHost();
      ZorvikHTTPResult result;
      http.MakeRequestFromBuffer(result, true, host.c_str(), path.c_str(), BuildRequestHeaders(channel).c_str(), body,
                                 nullptr, nullptr, kPostTimeout);
      if (result.status != 200) {
        ZTRACE(4, "EventServer: Could not broadcast event: %! (%d)", result.body, result.status);
      }
      return;
    } catch (ZVException& e) {
      if (attempt == kPostAttempts) ZV_RETHROW(e);
      timing_.sleepMs(kPostPauseMs);
    }
  }
}

// --- polling --------------------------------------------------------------------------------

void QuibbetClientSingleton::ExecuteAsyncThread() {
  while (WaitForNextPoll()) PollPass();
}

bool QuibbetClientSingleton::WaitForNextPoll() {
  for (int32_t seconds = 0;; ++seconds) {
    const bool fast = fastPollDeadline_.load() > timing_.nowSeconds();
    if (seconds >= (fast ? kFastPollSeconds : kSlowPollSeconds)) return true;
    for (int step = 0; step < 2; ++step) {
      timing_.sleepMs(kWaitStepMs);
      if (IsExitRequested()) return false;
    }
  }
}

void QuibbetClientSingleton::PollPass() {
  ZFastMutexLock hold(observerLock_);
  // Copies: the lists may change under an observer's call.
  const std::map<CStr, std::vector<IQuibbetObserver*>> channels = observers_;
  for (const auto& [channel, observers] : channels) {
    if (IsExitRequested()) return;
    try {
      if (!PollChannel(channel, observers)) return;
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "QuibbetClientSingleton::ExecuteAsyncThread");
      ZREPORT(4, 1, e, "EventServer: Invalid event or connection error");
      std::vector<IQuibbetObserver*> everyone;
      for (const auto& entry : channels) everyone.insert(everyone.end(), entry.second.begin(), entry.second.end());
      TellError(everyone, e);
      return;
    }
  }
}

bool QuibbetClientSingleton::PollChannel(const CStr& channel, const std::vector<IQuibbetObserver*>& observers) {
  auto known = sequenceNumbers_.find(channel);
  int64_t sequence = known == sequenceNumbers_.end() ? 0 : known->second;
  const CStr path = CStrFormat("/%!?lastKnownSequenceNumber=%lld", channel, static_cast<long long>(sequence));
  pollClient_.SetProxyURL(TakeProxyURL().c_str());
  const CStr host = GetEventServerHost();
  ZorvikHTTPResult result;
  pollClient_.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), path.c_str(),
                          BuildRequestHeaders(channel).c_str(), kPollTimeout);
  if (IsExitRequested()) return false;

  ZXMLDocument document;
  if (document.Parse(result.body.c_str(), false) != 1 || document.GetRoot() == nullptr) {
    ZTRACE(3, "EventServer: Received an incorrectly-formatted event.");
    const ZVException error(ZVCode::xXMLParseFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xXMLParseFailed", nullptr,
                            CStr("Received an incorrectly-formatted event."));
    TellError(observers, error);
    return true;
  }
  const ZXMLElement* root = document.GetRoot();
  if (strcasecmp(root->GetName(), "Events") != 0) return true;
  for (const ZXMLElement* event = root->GetFirstChild(); event != nullptr && !IsExitRequested();
       event = event->GetNextSibling()) {
    const ZXMLElement* number = event->FindChild("SequenceNumber");
    if (number != nullptr) {
      const int64_t n = std::strtoll(number->GetTextData(), nullptr, 10);
      if (n > sequence) {
        sequence = n;
        sequenceNumbers_[channel] = n;
      }
    }
    const ZXMLElement* message = event->FindChild("Message");
    if (message == nullptr) continue;
    for (IQuibbetObserver* observer : observers) {
      auto* job = new ObserverNotification;
      job->observer = observer;
      job->message = message->GetText();
      job->channel = channel;
      notifier_.QueueJob(job);
    }
  }
  if (root->GetChildCount() > 0) fastPollDeadline_.store(timing_.nowSeconds() + kFastPollWindowSeconds);
  return true;
}

void QuibbetClientSingleton::TellError(const std::vector<IQuibbetObserver*>& observers, const ZVException& error) {
  for (IQuibbetObserver* observer : observers) {
    try {
      observer->OnQuibbetError(error);
    } catch (ZVException& e) {
      ZREPORT(2, 2, e, "Error");
      return;
    }
  }
}

// --- delivery -------------------------------------------------------------------------------

void QuibbetClientSingleton::ObserverNotifier::DoWork(ObserverNotification* job) {
  try {
    client_.Deliver(*job);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "QuibbetClientSingleton::ObserverNotifier::DoWork");
    ZREPORT(2, 2, e, "Error");
  }
}

void QuibbetClientSingleton::Deliver(const ObserverNotification& job) {
  ZFastMutexLock hold(deliveryLock_);
  if (registrations_.count({job.observer, job.channel}) == 0) return;
  job.observer->OnQuibbetEvent(job.message, job.channel);
}
