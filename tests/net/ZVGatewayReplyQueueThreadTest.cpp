// The reply queue of a relay party: its own thread posts, guests' replies
// first; strangers get a few turns each and a few places; a failing post
// does not stop the ones after it; the end drops what waits. Posts are a
// recording function held at a gate; the clock is injected.
#include "net/ZVGatewayReplyQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ZVException.h"
#include "net/ZVGatewayMessage.h"
#include "support/ThreadWaits.h"

namespace {

ZVGatewayAddress SenderNumbered(uint32_t n) {
  ZVGatewayAddress address;
  address.bytes[0] = 0x5a;
  address.bytes[12] = static_cast<uint8_t>(n >> 24);
  address.bytes[13] = static_cast<uint8_t>(n >> 16);
  address.bytes[14] = static_cast<uint8_t>(n >> 8);
  address.bytes[15] = static_cast<uint8_t>(n);
  return address;
}

ZVGatewayReplyQueue::Reply ReplyText(const char* text, uint32_t id = 1, uint32_t sender = 1) {
  return {SenderNumbered(sender), ZVGatewayProtocolText, ZVGatewayKindResponse, id, CStr(text)};
}

// Records the posts; the first one waits at the gate.
struct RecordingPoster {
  ZVGatewayReplyQueue::Post Post() {
    return [this](ZVGatewayMessage& message) {
      if (posts.fetch_add(1) == 0) gate.Pass();
      std::lock_guard<std::mutex> hold(lock);
      texts.emplace_back(message.contents.c_str());
      ids.push_back(message.messageId);
      if (texts.back() == "fails") ZV_THROW(xGatewayTransport, "%s", "Gateway refused a message frame.");
    };
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(lock);
    return texts;
  }
  Gate gate;
  std::atomic<int> posts{0};
  std::mutex lock;
  std::vector<std::string> texts;
  std::vector<uint32_t> ids;
};

TEST(RelayReplyQueue, GuestsRepliesGoFirstAndStrangersHaveFewPlaces) {
  RecordingPoster poster;
  std::atomic<int64_t> now{0};
  ZVGatewayReplyQueue queue(poster.Post(), "test", [&] { return now.load(); });
  // The first post is held; meanwhile strangers (each a new sender) and a
  // guest queue replies.
  ASSERT_TRUE(queue.Queue(ReplyText("held", 7), true));
  ASSERT_TRUE(WaitFor([&] { return poster.gate.arrived.load() == 1; }));
  int taken = 0;
  for (uint32_t i = 0; i < ZVGatewayReplyQueue::kMaxOtherReplies + 5; ++i) {
    if (!queue.AdmitOther(SenderNumbered(100 + i))) continue;
    EXPECT_TRUE(queue.Queue(ReplyText(("stranger " + std::to_string(taken)).c_str(), 100 + i, 100 + i), false));
    ++taken;
  }
  EXPECT_EQ(taken, static_cast<int>(ZVGatewayReplyQueue::kMaxOtherReplies));
  EXPECT_FALSE(queue.Queue(ReplyText("one too many", 9), false));  // the places are taken
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(queue.Queue(ReplyText(("guest " + std::to_string(i)).c_str(), i), true));
  EXPECT_EQ(queue.GetDroppedCount(), 6u);
  EXPECT_EQ(queue.GetWaitingCount(), ZVGatewayReplyQueue::kMaxOtherReplies + 3);

  poster.gate.open.store(true);
  const size_t all = 1 + 3 + ZVGatewayReplyQueue::kMaxOtherReplies;
  ASSERT_TRUE(WaitFor([&] { return queue.GetPostedCount() == all; }));
  std::vector<std::string> expected = {"held", "guest 0", "guest 1", "guest 2"};
  for (size_t i = 0; i < ZVGatewayReplyQueue::kMaxOtherReplies; ++i) expected.push_back("stranger " + std::to_string(i));
  EXPECT_EQ(poster.Texts(), expected);
  EXPECT_EQ(poster.ids.front(), 7u);  // each reply keeps its request's id
  EXPECT_EQ(queue.GetWaitingCount(), 0u);
}

TEST(RelayReplyQueue, AStrangerGetsItsTurnsAtItsRateOthersTheirOwn) {
  RecordingPoster poster;
  poster.gate.open.store(true);
  std::atomic<int64_t> now{0};
  ZVGatewayReplyQueue queue(poster.Post(), "test", [&] { return now.load(); });
  const ZVGatewayAddress hammer = SenderNumbered(1);
  int turns = 0;
  for (int i = 0; i < 50; ++i) turns += queue.AdmitOther(hammer) ? 1 : 0;
  EXPECT_EQ(turns, ZVGatewayReplyQueue::kOtherBurst);
  EXPECT_TRUE(queue.AdmitOther(SenderNumbered(2)));  // another sender is not held up
  now += 1000 / ZVGatewayReplyQueue::kOtherPerSecond - 1;
  EXPECT_FALSE(queue.AdmitOther(hammer));
  now += 1;
  EXPECT_TRUE(queue.AdmitOther(hammer));  // one turn back
  EXPECT_FALSE(queue.AdmitOther(hammer));
  // A long pause gives back the burst, no more.
  now += 3600 * 1000;
  turns = 0;
  for (int i = 0; i < 50; ++i) turns += queue.AdmitOther(hammer) ? 1 : 0;
  EXPECT_EQ(turns, ZVGatewayReplyQueue::kOtherBurst);
  // The senders remembered are bounded: the oldest goes first, and comes
  // back with fresh turns.
  for (uint32_t i = 0; i < ZVGatewayReplyQueue::kTrackedOthers; ++i) queue.AdmitOther(SenderNumbered(1000 + i));
  EXPECT_TRUE(queue.AdmitOther(hammer));
}

TEST(RelayReplyQueue, AFailedPostIsReportedAndTheNextOnesStillGo) {
  RecordingPoster poster;
  poster.gate.open.store(true);
  ZVGatewayReplyQueue queue(poster.Post(), "test");
  EXPECT_TRUE(queue.Queue(ReplyText("fails"), true));
  EXPECT_TRUE(queue.Queue(ReplyText("after"), true));
  ASSERT_TRUE(WaitFor([&] { return queue.GetPostedCount() == 2; }));
  EXPECT_EQ(poster.Texts(), (std::vector<std::string>{"fails", "after"}));
}

// Three threads queue replies and ask for turns while the queue posts and
// is cleared (a link gone) now and then; at the end Stop drops what still
// waits and takes nothing more.
TEST(RelayReplyQueue, QueueingClearingAndStoppingRace) {
  RecordingPoster poster;
  poster.gate.open.store(true);
  std::atomic<int64_t> now{0};
  ZVGatewayReplyQueue queue(poster.Post(), "test", [&] { return now.fetch_add(7); });
  std::atomic<int> queued{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t i = 0; i < 300; ++i) {
        const bool guest = i % 3 == 0;
        if (!guest && !queue.AdmitOther(SenderNumbered(t * 1000 + i % 20))) continue;
        queued += queue.Queue(ReplyText("r", i, t * 1000 + i % 20), guest) ? 1 : 0;
        if (t == 0 && i % 50 == 0) queue.Clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(WaitFor([&] { return queue.GetWaitingCount() == 0; }));
  EXPECT_LE(queue.GetPostedCount(), static_cast<uint64_t>(queued.load()));
  queue.Stop();
  EXPECT_FALSE(queue.Queue(ReplyText("late"), true));
  EXPECT_FALSE(queue.AdmitOther(SenderNumbered(5)));
}

}  // namespace
