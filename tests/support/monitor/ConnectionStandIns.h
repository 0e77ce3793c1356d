// Stand-ins for the monitor's service connection tests: the service's side
// of the connection protocol written from its wire format ("GetHelloNonce"
// with the service's share of the password exchange, "Hello" with the
// monitor's confirmation answered by the service's, "ManagerRetain",
// "GetEvents"), whose manager calls reach a FakeManager through the
// manager's wire table, a transport that hands calls to it, and a host that
// records what the connection asks of the application and queues its
// notifications until the test pumps them. A handle made stale by a later
// retain is refused as the service refuses it.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_CONNECTIONSTANDINS_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_CONNECTIONSTANDINS_H

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZXRValue.h"
#include "monitor/model/ZVMServiceConnection.h"
#include "service/ZVHelloProof.h"
#include "support/ManagerEndpoint.h"
#include "support/RecordingManagerEvents.h"
#include "support/monitor/FakeManager.h"
#include "support/CStrText.h"

namespace connection_stand_ins {

constexpr const char* kServiceKey = "5eb1ce5eb1ce5eb1ce5eb1ce5eb1ce5eb1ce5eb1ce5eb1ce5eb1ce5eb1ce5eb1";
constexpr const char* kAccount = "admin";
constexpr const char* kPassword = "Typed-Secret-4711";


// The service's side of the protocol, from its wire format.
class StandInService : public ZXRCallable {
 public:
  explicit StandInService(FakeManager& manager) : endpoint_(manager) {}
  ~StandInService() override {
    if (handle_.load() >= 0) dispatcher_.UnregisterHandle(handle_.load());
  }

  // One call as the service answers it; a failure scripted for the method
  // comes first, as a transport failure would.
  void Answer(ZXRMethodCall& call, ZXRMethodResponse& response) {
    const std::string text(call.GetText().c_str(), call.GetText().Length());
    const std::string method = MethodOf(text);
    {
      std::lock_guard<std::mutex> hold(lock_);
      traffic_.push_back(text);
      methods_.push_back(method);
      auto failing = failures_.find(method);
      if (failing != failures_.end()) {
        const int32_t code = failing->second;
        throw ZVException(code, __FILE__, __LINE__, "StandInService", "xScripted", nullptr, CStr("scripted failure"));
      }
    }
    response.Deserialize(dispatcher_.HandleRequestXml(this, text.c_str()).c_str());
  }

  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    const CStr& method = call.GetMethodName();
    if (method == "GetHelloNonce") {
      nonce_ = ZVHelloProof::NewNonce();
      response.AddParam("nonce", nonce_.c_str());
      response.AddParam("account", kAccount);
      response.AddBoolParam(ZVHelloProof::kMonitorPassword, !password.empty());
      exchange_ = ZVHelloProof::Exchange();
      exchange_.nonce = nonce_;
      exchange_.clientNonce = call.GetStringParam(ZVHelloProof::kClientNonce);
      exchange_.account = kAccount;
      const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(password.c_str(), kAccount);
      exchange_.prs = ZVHelloProof::ExchangeSecret(CStr(key_.c_str()), password.empty() ? nullptr : &verifier);
      response.AddParam(ZVHelloProof::kServiceShare, ZVHelloProof::ServiceShare(secret_, exchange_).c_str());
    } else if (method == "Hello") {
      if (!helloFailures.empty()) {
        const int32_t code = helloFailures.front();
        helloFailures.pop_front();
        throw ZVException(code, __FILE__, __LINE__, "ServiceHello", "xScripted", nullptr, CStr("scripted hello"));
      }
      if (!helloWaits.empty()) {
        const int32_t seconds = helloWaits.front();
        helloWaits.pop_front();
        ZVHelloProof::ThrowNotChecked(seconds, "scripted");
      }
      if (onHello) onHello(call, secret_, exchange_);
      const bool confirming = call.ContainsParam(ZVHelloProof::kConfirmation);
      CStr serviceConfirmation;
      const CStr named = call.ContainsParam("nonce") ? call.GetStringParam("nonce") : CStr();
      const bool valid = confirming && named == nonce_ && !nonce_.IsEmpty() &&
                         ZVHelloProof::CheckMonitorConfirmation(secret_, exchange_, call, serviceConfirmation);
      nonce_ = CStr();
      // An impostor takes any "Hello"; the service refuses what it cannot
      // confirm.
      if (!impostor && ((confirming && !valid) || (!confirming && !password.empty()))) {
        throw ZVException(ZVCode::xSettingsPasswordInvalid, __FILE__, __LINE__, "ServiceHello",
                          "xSettingsPasswordInvalid", nullptr, CStr("Password required to connect monitor"));
      }
      if (forgeProof) serviceConfirmation = CStr(std::string(128, 'f').c_str());
      if (confirming) response.AddParam(ZVHelloProof::kServiceConfirmation, serviceConfirmation.c_str());
    } else if (method == "ManagerRetain") {
      const int32_t renewed = dispatcher.RegisterCallable(&endpoint_);
      const int32_t old = handle_.exchange(renewed);
      if (old >= 0) dispatcher.UnregisterHandle(old);
      response.AddIntParam("objectHandle", renewed);
    } else if (method == "GetEvents") {
      if (CurrentHandleOf(call) != handle_.load()) {
        throw ZVException(ZVCode::xBadObjectHandle, __FILE__, __LINE__, "ServiceEvents", "xBadObjectHandle", nullptr,
                          CStr("stale handle"));
      }
      response.AddParamRaw("events", events.c_str());
    }
  }

  // Another monitor's "ManagerRetain": the handle this monitor holds is stale.
  void RetainForAnotherMonitor() {
    ZXRMethodCall call("ManagerRetain");
    call.Finish();
    dispatcher_.HandleRequestXml(this, call.GetText().c_str());
  }

  void SetKey(const std::string& key) { key_ = key; }
  void FailMethod(const std::string& method, int32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    failures_[method] = code;
  }
  void ClearFailures() {
    std::lock_guard<std::mutex> hold(lock_);
    failures_.clear();
  }
  std::vector<std::string> Methods() {
    std::lock_guard<std::mutex> hold(lock_);
    return methods_;
  }
  void ForgetMethods() {
    std::lock_guard<std::mutex> hold(lock_);
    methods_.clear();
  }
  std::string Traffic() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string all;
    for (const std::string& t : traffic_) all += t;
    return all;
  }
  int Count(const std::string& method) {
    int n = 0;
    for (const std::string& m : Methods()) n += m == method ? 1 : 0;
    return n;
  }

  std::deque<int32_t> helloFailures;
  std::deque<int32_t> helloWaits;  // each: one "Hello" refused unchecked, asking to wait that many seconds
  std::string password;  // non-empty: "Hello" needs the password in the exchange
  bool forgeProof = false;  // the service's confirmation is forged
  bool impostor = false;    // takes any "Hello" (without the key it confirms nothing)
  // Sees each "Hello" with what the service knows of its exchange.
  std::function<void(ZXRMethodCall& call, const ZVHelloProof::ScalarSecret& secret,
                     const ZVHelloProof::Exchange& exchange)>
      onHello;
  std::string events;  // the "events" value's content

 private:
  static std::string MethodOf(const std::string& text) {
    const size_t from = text.find("<methodName>") + 12;
    return text.substr(from, text.find("</methodName>") - from);
  }
  static int32_t CurrentHandleOf(ZXRMethodCall& call) {
    return ZXRValue::IntFromValueXml(call.GetElementForParamByName("optionalManagerHandle"));
  }

  ManagerEndpoint endpoint_;
  ZXRDispatcher dispatcher_;
  std::atomic<int32_t> handle_{-1};  // another monitor's retain may come from the test's thread
  std::string key_ = kServiceKey;
  CStr nonce_;
  const ZVHelloProof::ScalarSecret secret_ = ZVHelloProof::NewScalarSecret();
  ZVHelloProof::Exchange exchange_;
  std::mutex lock_;
  std::map<std::string, int32_t> failures_;
  std::vector<std::string> methods_;
  std::vector<std::string> traffic_;
};

class StandInTransport : public ZXRTransport {
 public:
  explicit StandInTransport(StandInService& service) : service_(service) {}
  void Perform(ZXRMethodCall& call, ZXRMethodResponse& response, int32_t) override { service_.Answer(call, response); }

 private:
  StandInService& service_;
};

// The application's side: records what the connection asks of it and
// queues the posted notifications until the test pumps them.
class RecordingHost : public IServiceConnectionHost {
 public:
  void PostConnectionEvent(ConnectionEvent event) override {
    std::lock_guard<std::mutex> hold(lock_);
    posted_.push_back(event);
  }
  ConnectionPollTarget GetPollTarget() override { return {nullptr, hasFrame ? &loggerTime : nullptr}; }
  ZorvikManagerEvents* GetManagerEventSink() override { return &sink; }
  bool ConfigureUnconfiguredService() override {
    log.push_back("ConfigureUnconfiguredService");
    return configure ? configure() : true;
  }
  void CreateMainFrame() override {
    if (!hasFrame) log.push_back("CreateMainFrame");
    hasFrame = true;
  }
  bool HasMainFrame() override { return hasFrame; }
  void OnFrameConnectionLost() override { log.push_back("FrameConnectionLost"); }
  void RequestCloseMainFrame() override { log.push_back("RequestCloseMainFrame"); }
  bool StartupApp() override {
    log.push_back("StartupApp");
    return true;
  }
  void ShutdownApp(bool exit) override {
    log.push_back(exit ? "ShutdownApp(exit)" : "ShutdownApp(login)");
    connection->SetExiting(exit);
    connection->StopThread();
  }
  void SetTaskBarState(int32_t state) override { log.push_back("SetTaskBarState(" + std::to_string(state) + ")"); }
  void ReportErrorToUser(int severity, const ZVException& e, const CStr& headline) override {
    log.push_back("ReportErrorToUser(" + std::to_string(severity) + "," + std::to_string(e.GetCode()) + "," +
                  Str(headline) + ")");
    reportedDetails = Str(e.GetErrorDetails());
  }
  void ShowPasswordCheckWait(int32_t seconds) override {
    log.push_back("ShowPasswordCheckWait(" + std::to_string(seconds) + ")");
  }
  MonitorPasswordAnswer AskMonitorPassword() override {
    log.push_back("AskMonitorPassword");
    if (passwordAnswers.empty()) {
      ADD_FAILURE() << "an unexpected password prompt";
      return {};
    }
    MonitorPasswordAnswer answer = passwordAnswers.front();
    passwordAnswers.pop_front();
    return answer;
  }

  // Handles the posted notifications as the application's handlers do.
  void Pump() {
    for (int bound = 0; bound < 20; ++bound) {
      ConnectionEvent event;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (posted_.empty()) return;
        event = posted_.front();
        posted_.pop_front();
      }
      connection->HandleEvent(event);
    }
    ADD_FAILURE() << "notifications kept coming";
  }

  ZVMServiceConnection* connection = nullptr;
  // First-time setup's work, when the test gives it.
  std::function<bool()> configure;
  RecordingManagerEvents sink;
  std::atomic<int64_t> loggerTime{0};
  bool hasFrame = false;
  std::vector<std::string> log;
  std::string reportedDetails;
  std::deque<MonitorPasswordAnswer> passwordAnswers;

 private:
  std::mutex lock_;
  std::deque<ConnectionEvent> posted_;
};

}  // namespace connection_stand_ins

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_CONNECTIONSTANDINS_H
