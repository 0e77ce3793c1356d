// ZVGatewayReplyQueue: the replies a party's message handler sends, posted
// on a thread of their own ("ZVGatewayReplies"), so that the thread that
// receives messages never waits for the relay: a post is a round trip to
// it, and up to its stall limit and tries when the relay is slow.
//
// Replies come in two classes: to admitted senders (the owner's guests) and
// to everyone else. An admitted sender's reply goes out before any reply to
// another sender that waits. Others cannot grow the queue: a reply to a
// sender that is not admitted is taken only while that sender's rate allows
// (kOtherBurst at once, refilled at kOtherPerSecond) and while fewer than
// kMaxOtherReplies of theirs wait; beyond that it is dropped, and the
// handler is told before it does the work of an answer (AdmitOther). So one
// address that hammers gets a few answers a second, and many addresses
// together get what the relay carries after the admitted senders' replies,
// each with a chance at the free places (a monitor's handshake among them).
//
// Invariants:
//   1. At most kMaxAdmittedReplies replies to admitted senders and
//      kMaxOtherReplies to others wait; a reply beyond that is dropped.
//   2. No reply to another sender is posted while one to an admitted sender
//      waits; replies of one class go out in the order they were queued.
//   3. Over any span of T ms a sender that is not admitted gets at most
//      kOtherBurst + T * kOtherPerSecond / 1000 turns (AdmitOther), while
//      it is one of the kTrackedOthers senders that asked last.
//   4. Every reply queued is posted once or dropped (a full queue, Clear,
//      the end of the thread); a failed post is reported, not tried again.
//
// Threads: any thread queues (the receive thread does); the queue's own
// thread posts, started with the first reply. lock_ guards the queues, the
// turns and the counts; it is never held while posting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "net/ZVGatewayAddress.h"

class ZVGatewayMessage;

class ZVGatewayReplyQueue : public AsyncThread {
 public:
  static constexpr size_t kMaxAdmittedReplies = 256;
  static constexpr size_t kMaxOtherReplies = 16;
  static constexpr int64_t kOtherPerSecond = 2;
  static constexpr int64_t kOtherBurst = 8;
  static constexpr size_t kTrackedOthers = 1024;

  // One reply: to the sender of a request, with its protocol and message id.
  struct Reply {
    ZVGatewayAddress to;
    uint8_t protocol = 0;
    uint16_t kind = 0;
    uint32_t messageId = 0;
    CStr text;
  };

  // Posts one message; throws ZVException when that fails.
  using Post = std::function<void(ZVGatewayMessage& message)>;
  // Milliseconds of a steady clock; null reads steady_clock.
  using Clock = std::function<int64_t()>;

  // frame: the function a failed post's report names.
  ZVGatewayReplyQueue(Post post, const char* frame, Clock clock = nullptr);
  // Ends the thread; what still waits is dropped.
  ~ZVGatewayReplyQueue() override;

  // Whether a reply to that sender, which is not admitted, may be queued
  // now; it then takes its turn. False (the reply counted as dropped): the
  // caller answers nothing.
  bool AdmitOther(const ZVGatewayAddress& sender);
  // Queues the reply (admitted: to an admitted sender); false when it was
  // dropped (invariant 1, or the queue was stopped).
  bool Queue(Reply reply, bool admitted);
  // Drops every waiting reply (the link they were for is gone).
  void Clear();
  // Extends the base: wakes the thread, which ends after the post in
  // progress; later replies are dropped.
  void RequestExit() override;

  size_t GetWaitingCount();
  uint64_t GetPostedCount();
  uint64_t GetDroppedCount();

 protected:
  void ExecuteAsyncThread() override;

 private:
  int64_t Now() const;
  // Counts one dropped reply and traces the first and every thousandth.
  void DropLocked(const char* why);
  void ClearLocked(const char* why);
  void Send(Reply& reply);

  Post post_;
  const char* frame_;
  Clock clock_;
  std::atomic<bool> started_{false};

  std::mutex lock_;  // guards everything below
  std::condition_variable wake_;
  bool closed_ = false;  // RequestExit came: nothing more is queued
  std::deque<Reply> admitted_;
  std::deque<Reply> others_;
  struct AddressLess {
    bool operator()(const ZVGatewayAddress& a, const ZVGatewayAddress& b) const;
  };
  struct Turns {
    int64_t credit = kOtherBurst * 1000;  // turns times 1000
    int64_t refilledAt = 0;
    uint64_t order = 0;  // key of othersByAge_
  };
  std::map<ZVGatewayAddress, Turns, AddressLess> otherTurns_;
  std::map<uint64_t, ZVGatewayAddress> othersByAge_;  // first seen, oldest first
  uint64_t nextOrder_ = 0;
  uint64_t posted_ = 0;
  uint64_t dropped_ = 0;
};
