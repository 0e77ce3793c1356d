#include "net/ZVGatewayReplyQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "net/ZVGatewayMessage.h"

ZVGatewayReplyQueue::ZVGatewayReplyQueue(Post post, const char* frame, Clock clock)
    : AsyncThread("ZVGatewayReplies"), post_(std::move(post)), frame_(frame), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

ZVGatewayReplyQueue::~ZVGatewayReplyQueue() { Stop(); }

int64_t ZVGatewayReplyQueue::Now() const { return clock_(); }

void ZVGatewayReplyQueue::DropLocked(const char* why) {
  ++dropped_;
  if (dropped_ == 1 || dropped_ % 1000 == 0) {
    ZTRACE(4, "Relay replies: %llu dropped so far (%s)", static_cast<unsigned long long>(dropped_), why);
  }
}

bool ZVGatewayReplyQueue::AddressLess::operator()(const ZVGatewayAddress& a, const ZVGatewayAddress& b) const {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) < 0;
}

bool ZVGatewayReplyQueue::AdmitOther(const ZVGatewayAddress& sender) {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_ || others_.size() >= kMaxOtherReplies) {
    DropLocked("too many replies to senders not admitted wait");
    return false;
  }
  const int64_t now = Now();
  auto found = otherTurns_.find(sender);
  if (found == otherTurns_.end()) {
    if (otherTurns_.size() >= kTrackedOthers) {
      otherTurns_.erase(othersByAge_.begin()->second);
      othersByAge_.erase(othersByAge_.begin());
    }
    Turns fresh;
    fresh.refilledAt = now;
    fresh.order = nextOrder_++;
    othersByAge_.emplace(fresh.order, sender);
    found = otherTurns_.emplace(sender, fresh).first;
  }
  Turns& turns = found->second;
  if (now > turns.refilledAt) {
    turns.credit = std::min(kOtherBurst * 1000, turns.credit + (now - turns.refilledAt) * kOtherPerSecond);
    turns.refilledAt = now;
  }
  if (turns.credit < 1000) {
    DropLocked("a sender not admitted beyond its rate");
    return false;
  }
  turns.credit -= 1000;
  return true;
}

bool ZVGatewayReplyQueue::Queue(Reply reply, bool admitted) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    std::deque<Reply>& queue = admitted ? admitted_ : others_;
    if (closed_ || queue.size() >= (admitted ? kMaxAdmittedReplies : kMaxOtherReplies)) {
      DropLocked(closed_ ? "ended" : "queue full");
      return false;
    }
    queue.push_back(std::move(reply));
    wake_.notify_one();
  }
  // The thread starts with the first reply (and only once: a queue that
  // was stopped took nothing above).
  if (!started_.exchange(true)) Start();
  return true;
}

void ZVGatewayReplyQueue::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  ClearLocked("link gone");
}

void ZVGatewayReplyQueue::ClearLocked(const char* why) {
  for (size_t n = admitted_.size() + others_.size(); n > 0; --n) DropLocked(why);
  admitted_.clear();
  others_.clear();
}

void ZVGatewayReplyQueue::RequestExit() {
  AsyncThread::RequestExit();
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  wake_.notify_all();
}

size_t ZVGatewayReplyQueue::GetWaitingCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return admitted_.size() + others_.size();
}

uint64_t ZVGatewayReplyQueue::GetPostedCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return posted_;
}

uint64_t ZVGatewayReplyQueue::GetDroppedCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return dropped_;
}

void ZVGatewayReplyQueue::Send(Reply& reply) {
  try {
    ZVGatewayMessage message(reply.to, reply.protocol, reply.kind, reply.text);
    message.messageId = reply.messageId;
    post_(message);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, frame_);
    ZREPORT(3, 2, e, "%s", "Error sending response to gateway message!");
  }
}

void ZVGatewayReplyQueue::ExecuteAsyncThread() {
  for (;;) {
    Reply reply;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return closed_ || !admitted_.empty() || !others_.empty(); });
      if (closed_) {
        ClearLocked("ended");
        return;
      }
      std::deque<Reply>& queue = !admitted_.empty() ? admitted_ : others_;  // invariant 2
      reply = std::move(queue.front());
      queue.pop_front();
    }
    Send(reply);
    std::lock_guard<std::mutex> hold(lock_);
    ++posted_;
  }
}
