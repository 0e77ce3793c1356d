// SimpleEventQueue: a queue of event texts waiting for a monitor to fetch
// them. The service's protocol front keeps the manager's events in one
// (bounded), the remote backup-selection view its view calls (unbounded).
//
// Each event is the text <event type="TYPE">CONTENT</event>, with type and
// content inserted as given: callers encode what they put in. Drain hands
// the oldest events over as one text of at most kDrainLimit bytes (an
// event longer than that alone, when it comes first).
//
// Invariants (hold whenever the lock is free):
//   1. texts[head..count) are the queued events, oldest first; slots before
//      head are empty and are dropped in one move once they are at least
//      half of the array, so taking from the front is amortised constant.
//   2. total is the sum of the lengths of the queued events.
//   3. With a limit above 0, total <= limit after every Append.
//
// Threads: Append and Drain may be called from any thread; the queue's lock
// serialises them, and a Drain sees whole events only.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikStringArray.h"

class SimpleEventQueue {
 public:
  // Bytes one Drain returns at most (unless a single longer event is first).
  static constexpr int32_t kDrainLimit = 0x1FFFF;
  // The bound of the protocol front's queue.
  static constexpr int32_t kServiceQueueLimit = 0xA00000;

  // limit: the most bytes of event text kept; 0 keeps everything.
  explicit SimpleEventQueue(int32_t limit = 0) : limit_(limit) {}
  SimpleEventQueue(const SimpleEventQueue&) = delete;
  SimpleEventQueue& operator=(const SimpleEventQueue&) = delete;

  // Queues <event type="type">content</event>. With skipDuplicate nothing
  // happens when an identical text is queued. Then, while the limit is
  // exceeded, the oldest events are dropped (the new one too, when it alone
  // exceeds the limit).
  void Append(const char* type, const char* content, bool skipDuplicate);
  // For large contents written straight into the event text (no copy of
  // the content): BeginEvent gives the opening of an event of that type, the
  // caller appends the content to it, and AppendBegun closes and queues it
  // as Append does without skipDuplicate.
  static CStr BeginEvent(const char* type);
  void AppendBegun(CStr& text);
  // Takes the oldest events, concatenated, up to kDrainLimit bytes; empty
  // when none is queued. A first event longer than that is handed over as
  // it is (shared, not copied).
  CStr Drain();

  int32_t GetLimit() const { return limit_; }
  // Events queued and the bytes they hold.
  int32_t GetQueuedCount();
  int64_t GetQueuedBytes();

 private:
  // Drops the emptied slots before head when they are at least half of the
  // array. Caller holds the lock.
  void Compact();
  // Adds a whole event text, then drops for the limit. Caller holds the lock.
  void Queue(const CStr& text);
  // Removes the oldest queued event. Caller holds the lock.
  void DropOldest();

  ZorvikStringArray texts_;
  int32_t head_ = 0;
  ZFastMutex lock_;
  const int32_t limit_;
  // 64 bits: an unbounded queue may outgrow the 32-bit range.
  int64_t total_ = 0;
};
