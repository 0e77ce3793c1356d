// ZVMAsyncServiceConnection: the monitor's connection thread. It says
// "Hello" to the service when asked, then polls the service's events, and
// tells the GUI thread what happened through posted notifications
// (IServiceConnectionHost::PostConnectionEvent); it never touches a window.
//
// "Hello" comes after a password-authenticated key exchange with the
// service (ProvenHello, ZVHelloProof.h) over the link's service key (the
// local endpoint's token, or the relay link's account verifier) and, when
// the service asks for the monitor password, the password's verifier: the
// monitor's confirmation travels with "Hello", and the connection counts
// only once the service's own confirmation in the answer held; otherwise
// it fails as 1 "xFailed" "The service could not prove its identity.".
// The password itself is never kept or sent, and nothing sent tests a
// guess of it offline. A confirmation the service did not check yet (its
// answer asks to wait, ZVHelloProof::NotCheckedWait) is no failure: the
// thread posts PasswordCheckWaiting, waits that long (an exit request cuts
// it short) and says "Hello" again with a fresh nonce.
//
// States: 0 idle (looks again every second), 1 send "Hello" (then back to
// 0), 2 poll (a "GetEvents" every poll interval; the wake-up semaphore cuts a
// wait short).
//
// Invariants:
//   1. The kept exception is written by the thread only before it posts
//      ConnectToServiceFailed, and read by the GUI thread while the thread
//      idles in state 0.
//   2. State, poll interval, last poll time and last wait are atomics; the
//      service key, the verifier and the account are under keyLock_.
//   3. The thread never calls into a window: the poll target is the host's.
//
// Tests step the thread's body by hand (Options::manualStepping): Start then
// starts no thread, and Step runs one pass of the loop.
#ifndef ZORVIK_MONITOR_MODEL_ZVMASYNCSERVICECONNECTION_H
#define ZORVIK_MONITOR_MODEL_ZVMASYNCSERVICECONNECTION_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZVException.h"

class ZVMServiceConnection;
class ZXRTransport;

class ZVMAsyncServiceConnection : public AsyncThread {
 public:
  static constexpr int32_t kStateIdle = 0;
  static constexpr int32_t kStateHello = 1;
  static constexpr int32_t kStatePoll = 2;
  static constexpr int32_t kIdleWait = 1000;        // ms
  static constexpr int32_t kInitialInterval = 1000;  // ms
  static constexpr int32_t kHelloTimeout = 60;      // s
  static constexpr const char* kProductName = "Zorvik Server Dazived";
  static constexpr int32_t kMajor = 3;
  static constexpr int32_t kMinor = 97;

  using Verifier = std::array<uint8_t, 32>;

  struct Options {
    // Unix seconds; null reads the system clock.
    std::function<int64_t()> clock;
    // Start marks the thread running without creating one; Step is then
    // driven by the caller.
    bool manualStepping = false;
  };

  // What one pass asks to wait before the next.
  struct StepWait {
    bool onSemaphore = false;  // the poll wait (cut short by Wake)
    int32_t milliseconds = 0;  // 0: go on at once
  };

  ZVMAsyncServiceConnection(ZVMServiceConnection& owner, Options options);
  ~ZVMAsyncServiceConnection() override;

  // Starts the thread unless it runs (a body that ended is joined first).
  bool Launch();
  // Requests exit, wakes and joins the thread.
  void Halt();
  // Running (or, when stepping by hand, launched and not halted).
  bool IsActive() const;

  // 1 "xFailed" when the thread is not running; traced at level 4.
  // Entering state 2 sets the last poll time to now. Does not wake the thread.
  void SetState(int32_t state);
  int32_t GetState() const { return state_.load(); }

  void SetPollInterval(uint32_t milliseconds) { pollInterval_.store(milliseconds); }
  uint32_t GetPollInterval() const { return pollInterval_.load(); }
  uint32_t GetLastWait() const { return lastWait_.load(); }
  int64_t GetLastPollTime() const { return lastPollTime_.load(); }
  // Releases the wake-up semaphore once.
  void Wake();

  // The key the service's proof is checked with (empty: the service cannot
  // prove itself and no "Hello" is sent).
  void SetServiceKey(const CStr& key);
  // Through the relay the key depends on the account the service names in
  // its "GetHelloNonce" answer: when set, this makes the key from that
  // account and replaces the fixed one; a ZVException from it (a service of
  // another account) fails the connection before "Hello".
  using ServiceKeyForAccount = std::function<CStr(const CStr& account)>;
  void SetServiceKeyForAccount(ServiceKeyForAccount keyForAccount);
  // The password's verifier for the account the service names, when the
  // service asks for the password; none: "Hello" goes without it.
  using VerifierForAccount = std::function<std::optional<Verifier>(const CStr& account)>;
  // Says "Hello" to the service behind transport after the password
  // exchange (ZVHelloProof.h): "GetHelloNonce" with a fresh "clientNonce",
  // then "Hello" with the monitor's share and confirmation, made with the
  // key keyFor makes from the account the service names and, when the
  // service asks for the password, the verifier verifierFor gives. Returns
  // once the service's own confirmation held; a missing or wrong one (or a
  // service that gave no share) raises 1 "xFailed" "The service could not
  // prove its identity."; what keyFor raises and the service's refusals
  // pass through. The gateway login proves the chosen service with it
  // before the application hears of the choice.
  static void ProvenHello(ZXRTransport& transport, const ServiceKeyForAccount& keyFor,
                          const VerifierForAccount& verifierFor);
  // The monitor password's verifier for the next "Hello"s; none: no proof.
  void SetVerifier(const std::optional<Verifier>& verifier);
  // The account the service named in its last "GetHelloNonce" answer.
  CStr GetAccount() const;

  // The seconds the service last asked to wait before it checks the
  // password (0: none asked since the last "Hello" began).
  int32_t GetPasswordCheckWait() const { return passwordCheckWait_.load(); }
  // A copy of the exception of the last failed "Hello" (none before one).
  std::unique_ptr<ZVException> CopyKeptException() const;

  // One pass of the loop's body (idle look, "Hello" or poll); what to wait
  // before the next. The thread runs it; tests call it directly.
  StepWait Step();

  void RequestExit() override;

 protected:
  void ExecuteAsyncThread() override;

 private:
  int64_t Now() const;
  // The exit request of the thread, or of the stepping by hand.
  bool ExitRequested() const;
  // One "Hello"; the milliseconds to wait before the next when the service
  // asked to wait (the state stays kStateHello), else 0.
  int32_t SayHello();
  void Poll();
  void Wait(const StepWait& wait);

  ZVMServiceConnection& owner_;
  Options options_;
  std::atomic<bool> manualRunning_{false};
  std::atomic<bool> manualExit_{false};

  std::atomic<int32_t> state_{kStateIdle};
  std::atomic<int64_t> lastPollTime_{0};
  std::atomic<uint32_t> pollInterval_{kInitialInterval};
  std::atomic<uint32_t> lastWait_{kInitialInterval};
  std::atomic<int32_t> passwordCheckWait_{0};

  // The wake-up semaphore and the exit wake-up.
  std::mutex waitLock_;
  std::condition_variable waitSignal_;
  int64_t semaphoreCount_ = 0;

  mutable std::mutex keyLock_;
  CStr serviceKey_;
  std::optional<Verifier> verifier_;
  CStr account_;
  ServiceKeyForAccount keyForAccount_;
  std::unique_ptr<ZVException> keptException_;
};

#endif  // ZORVIK_MONITOR_MODEL_ZVMASYNCSERVICECONNECTION_H
