// ZVProofThrottle: how fast the protocol front checks password proofs.
//
// A proof ("Hello" with "proof", "CheckConfigPassword" with "proof") is a
// password guess. Each failed one makes later attempts wait longer, of the
// same caller and of every caller: a caller's own failures past
// kFreeCallerFailures double its wait from kCallerBaseMs up to kCallerMaxMs
// (counted from its last failure), and the failures of all callers in the
// last kWindowMs past kFreeFailures space the checks apart by a wait that
// doubles from kSpacingBaseMs up to kSpacingMaxMs. A check whose turn is
// more than kMaxWaitMs away is refused at once, without being checked, so
// no caller holds a worker for long; one that is nearer waits its turn
// first. The waits are bounded and fade with the window: a person who
// typed the password wrong a few times waits seconds, never minutes.
//
// The clock and the sleep are seams: tests read the waits asked for and
// move the clock instead of waiting.
//
// Invariants:
//   1. Every check starts no earlier than its caller's own wait after its
//      last failure and than the spacing reserved by the check before it.
//   2. Only failures count; a refused attempt (its turn too far) changes
//      nothing, so hammering does not push the administrator's turn away.
//   3. A caller's record goes with Forget (the caller is gone) or with its
//      next success; at most kMaxFailureTimes failure times are kept across
//      callers.
//
// Threads: any; lock_ guards the records and is never held while sleeping.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class ZVProofThrottle {
 public:
  static constexpr int32_t kFreeCallerFailures = 3;
  static constexpr int64_t kCallerBaseMs = 1000;
  static constexpr int64_t kCallerMaxMs = 30000;
  static constexpr int32_t kFreeFailures = 10;
  static constexpr int64_t kSpacingBaseMs = 250;
  static constexpr int64_t kSpacingMaxMs = 4000;
  static constexpr int64_t kWindowMs = 60000;
  static constexpr int64_t kMaxWaitMs = 8000;
  static constexpr size_t kMaxFailureTimes = 256;

  // Milliseconds of a steady clock; and a sleep of that many milliseconds.
  using Clock = std::function<int64_t()>;
  using Sleep = std::function<void(int64_t)>;

  ZVProofThrottle();
  // Null keeps the real one.
  void SetSeams(Clock clock, Sleep sleep);

  // Waits for the turn of caller's next check. False, at once, when that
  // turn is more than kMaxWaitMs away; retryMs is then how long until it
  // comes (nothing was reserved).
  bool Wait(const void* caller, int64_t& retryMs);
  void Failed(const void* caller);
  void Succeeded(const void* caller);
  void Forget(const void* caller);

 private:
  struct CallerState {
    int32_t failures = 0;
    int64_t lastFailure = 0;
  };

  int64_t NowLocked();
  // The spacing the failures of the window ask for.
  int64_t SpacingLocked(int64_t now);

  std::mutex lock_;  // guards everything below
  Clock clock_;
  Sleep sleep_;
  std::map<const void*, CallerState> callers_;
  std::deque<int64_t> failureTimes_;  // oldest first
  int64_t nextTurn_ = 0;
};
