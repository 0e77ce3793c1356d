#include "core/SimpleEventQueue.h"
#include "support/CStrText.h"

#include <gtest/gtest.h>

#include <string>

namespace {


// The event text a content of n bytes makes with type "t": 22 bytes of frame.
std::string EventOf(const std::string& content) { return "<event type=\"t\">" + content + "</event>"; }

TEST(SimpleEventQueue, AppendFormatsTheTextAndDrainTakesOldestFirst) {
  SimpleEventQueue queue;
  EXPECT_EQ(Str(queue.Drain()), "");
  queue.Append("configurationChanged", "", false);
  queue.Append("debugPrint", "a &amp; b", false);
  EXPECT_EQ(queue.GetQueuedCount(), 2);
  EXPECT_EQ(Str(queue.Drain()),
            "<event type=\"configurationChanged\"></event><event type=\"debugPrint\">a &amp; b</event>");
  EXPECT_EQ(queue.GetQueuedCount(), 0);
  EXPECT_EQ(queue.GetQueuedBytes(), 0);
}

TEST(SimpleEventQueue, SkipDuplicateOnlyWhenAskedAndOnlyForEqualTexts) {
  SimpleEventQueue queue;
  queue.Append("mapDrive", "<mapping />", true);
  queue.Append("mapDrive", "<mapping />", true);
  queue.Append("debugPrint", "x", false);
  queue.Append("debugPrint", "x", false);
  queue.Append("mapDrive", "<mapping a=\"1\" />", true);
  EXPECT_EQ(queue.GetQueuedCount(), 4);
  // Once drained, the same text is queued again.
  queue.Drain();
  queue.Append("mapDrive", "<mapping />", true);
  EXPECT_EQ(queue.GetQueuedCount(), 1);
}

// Three events of 60000 bytes: two fit one reply, the third comes with the
// next; an event longer than a reply is delivered alone.
TEST(SimpleEventQueue, DrainKeepsEachReplyWithinTheBound) {
  SimpleEventQueue queue;
  const std::string content(60000 - 24, 'x');  // 60000 bytes with its frame ("<event type=\"t\">" is 16, "</event>" 8)
  for (int i = 0; i < 3; ++i) queue.Append("t", content.c_str(), false);
  EXPECT_EQ(queue.Drain().Length(), 120000u);
  EXPECT_EQ(queue.Drain().Length(), 60000u);

  const std::string big(SimpleEventQueue::kDrainLimit + 10, 'b');
  queue.Append("t", "small", false);
  queue.Append("t", big.c_str(), false);
  queue.Append("t", "after", false);
  EXPECT_EQ(Str(queue.Drain()), EventOf("small"));
  EXPECT_EQ(Str(queue.Drain()), EventOf(big));
  EXPECT_EQ(Str(queue.Drain()), EventOf("after"));
}

TEST(SimpleEventQueue, LimitDropsTheOldestAndAnEventThatAloneExceedsIt) {
  SimpleEventQueue queue(100);
  queue.Append("t", std::string(40 - 24, 'a').c_str(), false);  // 40 bytes each
  queue.Append("t", std::string(40 - 24, 'b').c_str(), false);
  EXPECT_EQ(queue.GetQueuedBytes(), 80);
  queue.Append("t", std::string(40 - 24, 'c').c_str(), false);  // 120 > 100: "a" goes
  EXPECT_EQ(queue.GetQueuedBytes(), 80);
  EXPECT_EQ(Str(queue.Drain()), EventOf(std::string(16, 'b')) + EventOf(std::string(16, 'c')));

  queue.Append("t", "kept", false);
  queue.Append("t", std::string(200, 'z').c_str(), false);  // drops everything, itself too
  EXPECT_EQ(queue.GetQueuedCount(), 0);
  EXPECT_EQ(queue.GetQueuedBytes(), 0);
}

// Taking from the front and appending at the back many times over keeps
// the order and the byte total (the array is compacted in between).
TEST(SimpleEventQueue, InterleavedAppendAndDrainKeepOrderAndTotal) {
  SimpleEventQueue queue;
  const std::string content(5000, 'p');
  int next = 0;
  int expected = 0;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 37; ++i) queue.Append("t", (std::to_string(next++) + content).c_str(), false);
    const std::string drained = Str(queue.Drain());
    size_t at = 0;
    while ((at = drained.find("<event type=\"t\">", at)) != std::string::npos) {
      at += 16;
      EXPECT_EQ(std::stoi(drained.substr(at, 6)), expected++);
    }
  }
  int64_t left = 0;
  for (int i = expected; i < next; ++i) left += 24 + static_cast<int64_t>(std::to_string(i).size()) + 5000;
  EXPECT_EQ(queue.GetQueuedBytes(), left);
  EXPECT_EQ(queue.GetQueuedCount(), next - expected);
}

}  // namespace

namespace {

// An event begun and written in place is the event Append makes, and counts
// towards the limit the same way.
TEST(SimpleEventQueue, BegunEventsEqualAppendedOnesAndKeepTheLimit) {
  SimpleEventQueue queue(100);
  CStr text = SimpleEventQueue::BeginEvent("t");
  text.Append("in place");
  queue.AppendBegun(text);
  EXPECT_EQ(queue.GetQueuedBytes(), static_cast<int64_t>(EventOf("in place").size()));
  CStr big = SimpleEventQueue::BeginEvent("t");
  big.Append(std::string(200, 'x').c_str());
  queue.AppendBegun(big);  // alone over the limit: dropped with the older one
  EXPECT_EQ(queue.GetQueuedCount(), 0);
  CStr again = SimpleEventQueue::BeginEvent("t");
  again.Append("again");
  queue.AppendBegun(again);
  EXPECT_EQ(Str(queue.Drain()), EventOf("again"));
}

}  // namespace
