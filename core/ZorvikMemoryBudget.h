// ZorvikMemoryBudget: a number of bytes that several owners draw on at once.
//
// The service bounds the memory that outside input can make it hold across
// all calls in progress (request bodies and their parsed documents): each
// call draws what it really holds from one budget through a share of its own
// (ZorvikMemoryShare) and gives it back when it ends.
//
// Small calls (the monitor's polls and settings) never wait behind large
// ones: the first SmallShareBytes() of every share (a sixty-fourth of the
// limit: 4 MiB of the service's 256) are taken at once whenever the budget
// holds less than its ceiling, which is the limit plus SmallRoomBytes() (an
// eighth of it) that only those first bytes may use. A share that never
// holds more is never queued and never refused unless small shares alone
// fill that room.
//
// Larger calls wait for room rather than fail, within a bounded time:
//   - A share enters (ZorvikMemoryShare::Enter) when it first needs more
//     than its small part, not before: a call whose body is still on the
//     way holds little and keeps nobody out. Shares enter in the order they
//     asked, and only when none is in progress, or nobody waits for room
//     and the budget has room for one more share of what the larger of the
//     recent ones needed at their peak, counting each share in progress at
//     that need (or at what it holds, when more); so calls that together
//     cannot fit do not all start and then block each other half-way. That
//     expected need halves every kExpectedHalfLifeMs of the budget's clock:
//     one large call long ago keeps no one out now.
//   - A share whose next piece would pass the limit waits for room when it
//     would fit the limit on its own, and is refused otherwise (or when its
//     wait runs out).
//   - When every share that entered waits for room, none could give room
//     back: the newest of those holding more than an equal part of the
//     budget (or the newest, when none does) gives up, its call is refused
//     and what it held goes back, so the others finish.
//
// Invariants:
//   1. held is the sum of what was taken and not yet given back; with a
//      limit set, TryTake never makes it pass the limit, and a share's
//      small part never makes it pass the ceiling.
//   2. peak is the largest value held has had since construction or
//      ResetPeak.
//   3. A share holds exactly what it took and did not give back, and gives
//      it all back when it ends. A share waits only for what passes its
//      small part, only while another share that entered does not wait, and
//      never longer than its wait allowance in all (entry included).
//
// Threads: every operation is atomic; owners on any thread share a budget.
// A share belongs to one thread at a time. The wait lock guards the shares'
// counts, the queues and the recent peaks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class ZorvikMemoryShare;

class ZorvikMemoryBudget {
 public:
  static constexpr int64_t kExpectedHalfLifeMs = 10000;

  // Milliseconds of a steady clock.
  using Clock = std::function<int64_t()>;

  // limit: the most bytes held at once, small parts aside; 0 for no limit.
  // clock: null reads the steady clock.
  explicit ZorvikMemoryBudget(int64_t limit = 0, Clock clock = nullptr);
  ZorvikMemoryBudget(const ZorvikMemoryBudget&) = delete;
  ZorvikMemoryBudget& operator=(const ZorvikMemoryBudget&) = delete;

  void SetLimit(int64_t limit);
  int64_t GetLimit() const { return limit_.load(); }

  // What a share takes at once, whatever larger ones hold (limit / 64), and
  // the room past the limit those small parts share (limit / 8).
  int64_t SmallShareBytes() const { return limit_.load() / 64; }
  int64_t SmallRoomBytes() const { return limit_.load() / 8; }
  // The most held can reach: the limit and the small parts' room.
  int64_t GetCeiling() const { return limit_.load() + SmallRoomBytes(); }

  // Takes bytes (not negative); false, and nothing taken, when that would
  // pass the limit. Never waits.
  bool TryTake(int64_t bytes);
  // Gives back bytes taken before; wakes the shares waiting for room.
  void Give(int64_t bytes);

  int64_t GetHeld() const { return held_.load(); }
  int64_t GetPeak() const { return peak_.load(); }
  void ResetPeak() { peak_.store(held_.load()); }
  // Waits for room or entry so far, and the shares that gave up or ran out
  // of time.
  int64_t GetWaits() const { return waits_.load(); }
  int64_t GetGiveUps() const { return giveUps_.load(); }

 private:
  friend class ZorvikMemoryShare;

  // Takes bytes when held stays within cap (0: no bound).
  bool TryTakeWithin(int64_t bytes, int64_t cap);
  // Wakes the waiters (after room was given back or a share came or went).
  void WakeWaiters();
  int64_t Now() const;
  // The recent shares' need, faded to now. Caller holds the wait lock.
  int64_t ExpectedLocked() const;
  // A share that entered ended having needed need; caller holds the lock.
  void NoteNeedLocked(int64_t need);
  bool MayEnterLocked(uint64_t ticket) const;
  // Room for one more share at the expected need (see above).
  bool RoomForOneMoreLocked() const;
  // The share that gives up when every share that entered waits.
  uint64_t GiverLocked() const;

  std::atomic<int64_t> limit_;
  std::atomic<int64_t> held_{0};
  std::atomic<int64_t> peak_{0};
  std::atomic<int64_t> waits_{0};
  std::atomic<int64_t> giveUps_{0};
  std::mutex waitLock_;
  std::condition_variable roomMade_;
  uint64_t nextTicket_ = 0;
  // Shares that entered, those waiting for room, those waiting to enter.
  std::vector<ZorvikMemoryShare*> entered_;
  std::vector<ZorvikMemoryShare*> waiting_;
  std::deque<uint64_t> entryQueue_;
  std::atomic<int32_t> waiterCount_{0};
  Clock clock_;
  // What the larger of the recent shares needed at their peak: the largest
  // need of a share that ended, as of expectedAt_ (clock ms); it halves every
  // kExpectedHalfLifeMs from there.
  int64_t expected_ = 0;
  int64_t expectedAt_ = 0;
};

// One owner's draw on a budget (a call in progress): what it holds, given
// back whole when it ends.
class ZorvikMemoryShare {
 public:
  // waitMs: the longest this share waits, for entry and room together
  // (0: never waits).
  ZorvikMemoryShare(ZorvikMemoryBudget& budget, int32_t waitMs);
  ~ZorvikMemoryShare();
  ZorvikMemoryShare(const ZorvikMemoryShare&) = delete;
  ZorvikMemoryShare& operator=(const ZorvikMemoryShare&) = delete;

  // Waits for the share's turn to draw more than its small part (see
  // above); false when its wait ran out. Take enters when it needs to.
  bool Enter();
  // Takes bytes; past the small part, enters first and, when the budget has
  // no room, waits for it as described above. False, and nothing taken,
  // when refused.
  bool Take(int64_t bytes);
  // Takes bytes only when there is room now (past the small part, only for
  // a share that entered or may enter at once).
  bool TryTake(int64_t bytes);
  void Give(int64_t bytes);

  int64_t GetHeld() const { return held_.load(); }
  int64_t GetPeak() const { return peak_; }
  // The most it held or asked to hold.
  int64_t GetNeed() const { return need_; }
  uint64_t GetTicket() const { return ticket_; }
  ZorvikMemoryBudget& GetBudget() const { return budget_; }
  bool HasEntered() const { return entered_; }

 private:
  // Enters now when the share's turn has come and there is room, else false
  // at once.
  bool TryEnter();
  // Whether bytes more stay within the share's small part.
  bool IsSmallPart(int64_t bytes) const;
  // Takes bytes when there is room now, entered or not (small parts up to
  // the ceiling, the rest up to the limit).
  bool TakeNow(int64_t bytes);

  ZorvikMemoryBudget& budget_;
  // Read by other shares' give-up choice under the wait lock.
  std::atomic<int64_t> held_{0};
  int64_t peak_ = 0;
  int64_t need_ = 0;
  int64_t waitLeftMs_;
  uint64_t ticket_ = 0;
  bool entered_ = false;
};
