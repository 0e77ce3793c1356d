// ZVMGatewayLoginModel: the window-free rules of the gateway login window:
// what the login form collects and remembers, and how the relay connection is
// tried and its failure reported.
//
// Connecting: one attempt connects the relay link and joins every account
// channel; a failed attempt is repeated after kRetryPauseMs, six attempts in
// all. The sixth failure is kept and reported once: further failures stay
// quiet until a connection succeeds or the user starts a new login
// (BeginUserLogin), so a failed second login is reported again and the form
// comes back.
//
// The typed password is kept only in memory for the life of the login (the
// service proves itself with a key derived from it before "Hello") and is
// overwritten by Forget.
//
// Threads: the GUI thread collects the login and starts a job; the worker
// thread runs ConnectWithRetries. connectFailureReported is atomic; the kept
// failure is written by the worker before it posts its event and read by the
// GUI thread in that event's handler.
#ifndef ZORVIK_MONITOR_MODEL_ZVMGATEWAYLOGINMODEL_H
#define ZORVIK_MONITOR_MODEL_ZVMGATEWAYLOGINMODEL_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/CStr.h"
#include "core/ZVException.h"
#include "monitor/model/ZVMGatewayChooserModel.h"

class GenericConfiguration;

inline constexpr const char* kGatewayUserNameKey = "gateway.username";

// What the login form holds after CollectLogin.
struct ZVMGatewayLogin {
  CStr userName;  // trimmed, UTF-8
  CStr password;  // trimmed, UTF-8
  CStr domain;    // always empty: the form has no domain field

  bool IsComplete() const { return !userName.IsEmpty() && !password.IsEmpty(); }
  // Overwrites the password's bytes and empties it.
  void Forget();
};

// The remembered e-mail address: the field's text and whether Remember is
// ticked.
struct ZVMRememberedLogin {
  CStr userName;
  bool remember = false;
};
ZVMRememberedLogin LoadRememberedLogin(const GenericConfiguration& settings);

// The fields trimmed at both ends; "gateway.username" is the user name when
// remember is ticked, else the empty text.
ZVMGatewayLogin CollectLogin(const CStr& userNameField, const CStr& passwordField, bool remember,
                             GenericConfiguration& settings);

// The key a service reached through the relay proves itself with, made from
// the login for the account the service names: only a service of the login's
// own account (the name compared ignoring case) is accepted; another raises
// 1 "xFailed" "This service belongs to another account.".
CStr GatewayServiceKey(const ZVMGatewayLogin& login, const CStr& account);
inline constexpr const char* kAnotherAccountMessage = "This service belongs to another account.";

class ZVMGatewayConnectRetry {
 public:
  static constexpr int32_t kAttempts = 6;
  static constexpr int32_t kRetryPauseMs = 500;

  enum class Outcome {
    kConnected,      // channels hold the joined channels
    kFailedReport,   // report GetLastFailure to the user
    kFailedQuietly,  // already reported since the last success
  };

  // Connects and joins; answers the joined channels or raises ZVException.
  using Attempt = std::function<std::vector<ZVMGatewayChannelRef>()>;
  using Sleep = std::function<void(int32_t milliseconds)>;

  // A login the user started: the next failure is reported again.
  void BeginUserLogin() { connectFailureReported_.store(false); }

  // Worker thread: up to kAttempts attempts, pausing in between.
  Outcome Connect(const Attempt& attempt, const Sleep& sleep, std::vector<ZVMGatewayChannelRef>& channels);

  const ZVException* GetLastFailure() const { return lastFailure_.get(); }

 private:
  std::atomic<bool> connectFailureReported_{false};
  std::unique_ptr<ZVException> lastFailure_;
};

#endif  // ZORVIK_MONITOR_MODEL_ZVMGATEWAYLOGINMODEL_H
