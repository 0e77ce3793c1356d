// ZVProofThrottle: how fast the protocol front checks password proofs.
//
// A proof ("Hello" with "proof", "CheckConfigPassword" with "proof") is a
// password guess. The front never waits for a turn: a check whose turn has
// not come is refused at once, unchecked, with the milliseconds until it
// comes, and its caller tries again then. So no thread that serves other
// callers (the relay link's receive thread, a worker of the local endpoint)
// is ever held by a guess.
//
// Two limits decide a turn:
//   - across all callers of a link (the local endpoint, the relay), checks
//     draw from the link's bucket of kBurst checks that refills by one
//     every kRefillMs; a check that passes gives its draw back. Wrong
//     guesses therefore come at most about one a second in the long run
//     over both links, however many callers or addresses send them, and a
//     flood on one link takes no turn of the other;
//   - each caller past its kFreeCallerFailures own failures waits from its
//     last failure, kCallerBaseMs doubling up to kCallerMaxMs.
// When guessing stops the next check comes within kRefillMs, and a caller
// of its own (the owner's monitor) is checked then.
//
// Callers that change their address for every guess cannot be told from
// the owner's monitor on the same link: while such a flood takes every
// turn the owner's proof waits with the others. Then guessing stays slow,
// nobody's other calls are touched, and the guessing is written to the
// system log: one line a minute while wrong or refused proofs come, with
// their count by link, written once the minute since the first of them has
// passed (ReportDue, which the service's think loop calls every second), so
// a burst shorter than a minute, or one lone wrong password, has its line
// then and not whenever the next proof comes.
//
// The clock is a seam: tests move it instead of waiting.
//
// Invariants:
//   1. Over any span of T ms at most kBurst + T / kRefillMs checks fail on
//      each link.
//   2. A refused attempt checks nothing and moves no turn: hammering does
//      not push anybody's turn away.
//   3. A caller's record goes with Forget (the caller is gone) or with its
//      next success; at most kMaxCallers are kept (the one whose last
//      failure is oldest goes first).
//   4. At most one report line is written per kReportMs, counting every
//      wrong or refused proof since the last one; a proof counted is in a
//      line kReportMs after the first of its line at the latest (plus the
//      caller's tick).
//
// Threads: any; lock_ guards everything; the report is written without it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "core/CStr.h"

class ZVProofThrottle {
 public:
  static constexpr int64_t kBurst = 3;
  static constexpr int64_t kRefillMs = 2000;
  static constexpr int32_t kFreeCallerFailures = 3;
  static constexpr int64_t kCallerBaseMs = 1000;
  static constexpr int64_t kCallerMaxMs = 30000;
  static constexpr size_t kMaxCallers = 1024;
  static constexpr int64_t kReportMs = 60000;

  // Which link a proof came through, for the report.
  enum class Link { Local, Relay };

  // Milliseconds of a steady clock.
  using Clock = std::function<int64_t()>;
  // Where the report line goes; default: the service's event log (warning).
  using Report = std::function<void(const CStr& line)>;

  ZVProofThrottle();
  // Null keeps the real one.
  void SetClock(Clock clock);
  void SetReport(Report report);

  // Whether caller's check may run now; it then draws its turn. False, at
  // once and with nothing drawn, when its turn has not come: retryMs is
  // then how long until it comes (at least 1).
  bool TryTurn(const void* caller, Link link, int64_t& retryMs);
  // The outcome of a check that TryTurn let run.
  void Failed(const void* caller, Link link);
  void Succeeded(const void* caller, Link link);
  // A turn TryTurn gave that was not used for a check: its draw goes back.
  void GiveBack(Link link);
  void Forget(const void* caller);
  // Writes the report line when its minute has passed; the timer's tick.
  void ReportDue();

 private:
  struct CallerState {
    int32_t failures = 0;
    int64_t lastFailure = 0;
  };
  struct Counts {
    int64_t failed = 0;
    int64_t refused = 0;
  };

  struct Bucket {
    int64_t credit = kBurst * kRefillMs;  // ms of checks in the bucket
    int64_t refilledAt = -1;              // clock of the last refill; -1 before the first
  };

  // Refills link's bucket up to now.
  void RefillLocked(Bucket& bucket, int64_t now);
  // Counts one wrong or refused proof; the report line when one is due.
  CStr CountLocked(int64_t now, Link link, bool failed);
  // The line of the counts so far once their minute has passed (and the
  // counts start again), else empty.
  CStr DueLineLocked(int64_t now);

  std::mutex lock_;  // guards everything below
  Clock clock_;
  Report report_;
  std::map<const void*, CallerState> callers_;
  Bucket buckets_[2];         // by Link
  Counts counts_[2];          // by Link since reportStart_
  int64_t reportStart_ = -1;            // -1: nothing counted since the last line
};
