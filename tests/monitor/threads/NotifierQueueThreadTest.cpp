// The notifier's queue with its real thread: the caller never waits for a
// delivery, at most 16 notifications wait (the oldest dropped), the enabled
// flag drops calls, and Stop joins the thread and drops what waits.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "monitor/model/ZorvikGrowl.h"
#include "support/ThreadCreationProbe.h"
#include "support/ThreadWaits.h"

namespace {

// Records each delivery; the first one waits at the gate.
class RecordingGrowl : public ZorvikGrowl {
 public:
  ~RecordingGrowl() override { Stop(); }
  void SendNotification(CStr title, CStr text, CStr name) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      delivered.push_back(std::string(title.View()) + "|" + std::string(text.View()) + "|" +
                          std::string(name.View()));
    }
    if (holdFirst.exchange(false)) gate.Pass();
  }
  std::vector<std::string> Delivered() {
    std::lock_guard<std::mutex> hold(lock);
    return delivered;
  }

  std::atomic<bool> holdFirst{false};
  Gate gate;

 private:
  std::mutex lock;
  std::vector<std::string> delivered;
};

}  // namespace

TEST(NotifierQueue, ABlockedDeliveryKeepsTheNewestSixteenInOrder) {
  RecordingGrowl growl;
  growl.holdFirst = true;
  growl.Notify("t", "first", "n", 0);
  ASSERT_TRUE(WaitFor([&] { return growl.gate.arrived.load() == 1; }));
  for (int i = 0; i < 20; ++i) growl.Notify("t", CStrFormat("%d", i), "n", 0);  // returns while the delivery waits
  growl.gate.open = true;
  ASSERT_TRUE(WaitFor([&] { return growl.Delivered().size() == 17; }));
  std::vector<std::string> expected{"t|first|n"};
  for (int i = 4; i < 20; ++i) expected.push_back("t|" + std::to_string(i) + "|n");
  EXPECT_EQ(expected, growl.Delivered());
}

TEST(NotifierQueue, DisabledDropsEveryCallAndStartsNoThread) {
  ThreadCreationProbe probe;
  RecordingGrowl growl;
  growl.SetEnabled(false);
  growl.Notify("t", "x", "n", 0);
  EXPECT_EQ(0, probe.Attempts());
  growl.SetEnabled(true);
  growl.Notify("t", "y", "n", 0);
  growl.Notify("t", "z", "n", 0);
  ASSERT_TRUE(WaitFor([&] { return growl.Delivered().size() == 2; }));
  EXPECT_EQ(1, probe.Created()) << "one notifier thread for every notification";
  EXPECT_EQ((std::vector<std::string>{"t|y|n", "t|z|n"}), growl.Delivered());
}

TEST(NotifierQueue, StopJoinsTheThreadDropsWhatWaitsAndALaterNotifyStartsAgain) {
  ThreadCreationProbe probe;
  RecordingGrowl growl;
  growl.holdFirst = true;
  growl.Notify("t", "held", "n", 0);
  ASSERT_TRUE(WaitFor([&] { return growl.gate.arrived.load() == 1; }));
  growl.Notify("t", "waiting", "n", 0);
  growl.gate.open = true;  // Stop below may come before or after the second delivery began
  growl.Stop();
  EXPECT_EQ(1, probe.Ended());
  const size_t afterStop = growl.Delivered().size();
  EXPECT_LE(afterStop, 2u);
  growl.Notify("t", "again", "n", 0);
  ASSERT_TRUE(WaitFor([&] { return growl.Delivered().size() == afterStop + 1; }));
  EXPECT_EQ("t|again|n", growl.Delivered().back());
}
