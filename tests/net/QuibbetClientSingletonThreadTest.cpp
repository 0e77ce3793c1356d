// Polling and delivery of the change-notification client against the events
// stand-in. The poll thread's waits run on a virtual clock that the test
// advances; the request dates (virtual time) show when each poll happened.
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MakerTestServers.h"
#include "NetTestServers.h"
#include "core/ZorvikUtil.h"
#include "net/QuibbetClientSingleton.h"
#include "net/ZorvikOnlineCheck.h"
#include "support/RecordingEventSink.h"
#include "support/ThreadCreationProbe.h"
#include "support/ThreadWaits.h"
#include "support/TestTimeScale.h"

namespace {

constexpr int64_t kStart = 1700000000;

// Time for the poll thread: its sleeps use up what the test allowed, then
// wait (in real time, bounded) for more, or for the client's stop.
class VirtualClock {
 public:
  explicit VirtualClock(const AsyncThread& thread) : thread_(thread) {}

  QuibbetTiming Timing() {
    return {[this] { return Now(); }, [this](uint32_t ms) { Sleep(ms); }};
  }
  int64_t Now() {
    std::lock_guard<std::mutex> hold(lock_);
    return kStart + elapsedMs_ / 1000;
  }
  // Lets ms of virtual time pass and waits until the poll thread has used
  // them up and sleeps again (so every request it made meanwhile is done).
  bool Advance(int64_t ms, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      budgetMs_ += ms;
    }
    changed_.notify_all();
    return WaitFor(
        [this] {
          std::lock_guard<std::mutex> hold(lock_);
          return budgetMs_ == 0 && sleeping_;
        },
        limit);
  }

 private:
  void Sleep(uint32_t ms) {
    std::unique_lock<std::mutex> hold(lock_);
    sleeping_ = true;
    const auto limit = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(30));
    while (budgetMs_ < ms && !thread_.IsExitRequested() && std::chrono::steady_clock::now() < limit) {
      changed_.wait_for(hold, std::chrono::milliseconds(1));
    }
    sleeping_ = false;
    if (budgetMs_ >= ms) {
      budgetMs_ -= ms;
      elapsedMs_ += ms;
    }
  }

  const AsyncThread& thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  int64_t budgetMs_ = 0;
  int64_t elapsedMs_ = 0;
  bool sleeping_ = false;
};

std::string ThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

class RecordingObserver : public IQuibbetObserver {
 public:
  struct Event {
    std::string message;
    std::string channel;
    std::string thread;
  };
  void OnQuibbetEvent(const CStr& message, const CStr& channel) override {
    if (gate != nullptr) gate->Pass();
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back({message.c_str(), channel.c_str(), ThreadName()});
    if (throwOnEvent) ZV_THROW(xFailed, "%s", "observer failed");
  }
  void OnQuibbetError(ZVException error) override {
    std::lock_guard<std::mutex> hold(lock_);
    errors_.push_back(error);
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  std::vector<ZVException> Errors() {
    std::lock_guard<std::mutex> hold(lock_);
    return errors_;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const Event& e : Events()) out.push_back(e.message);
    return out;
  }

  Gate* gate = nullptr;
  bool throwOnEvent = false;

 private:
  std::mutex lock_;
  std::vector<Event> events_;
  std::vector<ZVException> errors_;
};

class QuibbetPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    REQUIRE_MAKER_SERVERS();
  }
  void TearDown() override {
    if (client) client->Stop();
    ZorvikOnlineCheck::GetShared().Stop();
  }
  void Serve(const std::string& stateJson) {
    events = std::make_unique<MakerSession>("events", R"({"key": "poll-key", )" + stateJson);
    QuibbetClientSingleton::SetEventServerHost(events->Host());
    QuibbetClientSingleton::SetEventServiceKey("poll-key");
    client = std::make_unique<QuibbetClientSingleton>();
    clock = std::make_unique<VirtualClock>(*client);
    client->SetTiming(clock->Timing());
  }
  // The polls so far: path and virtual seconds since the start.
  std::vector<std::pair<std::string, int64_t>> Polls() {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const RecordedRequest& r : events->Requests()) {
      if (r.method == "GET") out.emplace_back(r.path, ParseHTTPDate(r.Header("Date").c_str()) - kStart);
    }
    return out;
  }

  std::unique_ptr<MakerSession> events;
  std::unique_ptr<QuibbetClientSingleton> client;
  std::unique_ptr<VirtualClock> clock;
};

TEST_F(QuibbetPollTest, EventsAreDeliveredInOrderOnTheNotifierAndTheNextPollAsksFromTheHighest) {
  Serve(R"("channels": {"chan": [[5, "five"], [3, "three"], [7, "seven <&>"]]}})");
  RecordingObserver first;
  RecordingObserver second;
  client->AddObserver(&first, "chan");
  client->AddObserver(&second, "chan");
  ASSERT_TRUE(clock->Advance(90000));
  ASSERT_TRUE(WaitFor([&] { return second.Events().size() == 3; }));
  for (RecordingObserver* observer : {&first, &second}) {
    EXPECT_EQ(observer->Messages(), (std::vector<std::string>{"five", "three", "seven <&>"}));
    for (const auto& e : observer->Events()) {
      EXPECT_EQ(e.thread, "QuibbetObserver");  // the notifier's name, cut to 15 bytes
      EXPECT_EQ(e.channel, "chan");
    }
  }
  EXPECT_EQ(client->GetSequenceNumber("chan"), 7);
  ASSERT_TRUE(clock->Advance(15000));  // events came: the next poll is 15 s later
  const auto polls = Polls();
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[0], std::make_pair(std::string("/chan?lastKnownSequenceNumber=0"), int64_t{90}));
  EXPECT_EQ(polls[1], std::make_pair(std::string("/chan?lastKnownSequenceNumber=7"), int64_t{105}));
  EXPECT_EQ(first.Events().size(), 3u);  // nothing delivered twice
}

TEST_F(QuibbetPollTest, PollsComeEvery15SecondsFor600SecondsAfterEventsThenEvery90) {
  Serve(R"("channels": {"chan": [[1, "one"]]}})");
  RecordingObserver observer;
  client->AddObserver(&observer, "chan");
  ASSERT_TRUE(clock->Advance(900000, std::chrono::seconds(120)));  // 42 polls, slow under sanitizers
  std::vector<int64_t> expected;
  for (int64_t t = 90; t <= 675; t += 15) expected.push_back(t);
  expected.push_back(765);
  expected.push_back(855);
  std::vector<int64_t> times;
  for (const auto& poll : Polls()) times.push_back(poll.second);
  EXPECT_EQ(times, expected);
}

TEST_F(QuibbetPollTest, ABodyThatIsNotXMLIsAnErrorForThatChannelOnly) {
  Serve(R"("channels": {"good": [[1, "fine"]]}, "raw": {"bad": "this is not XML", "empty": "",)"
        R"( "refused": "<Error><Code>Nope</Code></Error>"}})");
  RecordingObserver bad, empty, good, refused;
  client->AddObserver(&bad, "bad");
  client->AddObserver(&empty, "empty");
  client->AddObserver(&good, "good");
  client->AddObserver(&refused, "refused");
  ASSERT_TRUE(clock->Advance(90000));
  ASSERT_TRUE(WaitFor([&] { return good.Events().size() == 1; }));
  for (RecordingObserver* failed : {&bad, &empty}) {
    const auto errors = failed->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].GetCode(), ZVCode::xXMLParseFailed);
    EXPECT_EQ(errors[0].GetErrorDetails(), "Received an incorrectly-formatted event.");
  }
  EXPECT_TRUE(good.Errors().empty());
  EXPECT_TRUE(refused.Errors().empty());  // another root is neither an event nor an error
  EXPECT_TRUE(refused.Events().empty());
  EXPECT_EQ(Polls().size(), 4u);
}

TEST_F(QuibbetPollTest, ARootOtherThanEventsDoesNotSpeedUpPolling) {
  Serve(R"("raw": {"refused": "<Error><Code>Nope</Code></Error>"}})");
  RecordingObserver observer;
  client->AddObserver(&observer, "refused");
  ASSERT_TRUE(clock->Advance(90000 + 15000));
  EXPECT_EQ(Polls().size(), 1u);
  ASSERT_TRUE(clock->Advance(75000));
  EXPECT_EQ(Polls().size(), 2u);
}

TEST_F(QuibbetPollTest, ATransportFailureIsAnErrorForEveryObserverAndEndsThePass) {
  Serve(R"("channels": {"a": [[1, "for a"]], "b": [[1, "for b"]]}, "faults": [{"hangup": true}]})");
  RecordingObserver a, b;
  client->AddObserver(&a, "a");
  client->AddObserver(&b, "b");
  ScopedRecordingEvents recording(4);
  ASSERT_TRUE(clock->Advance(90000));
  for (RecordingObserver* observer : {&a, &b}) {
    const auto errors = observer->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].IsNetworkError());
  }
  EXPECT_EQ(Polls().size(), 1u);  // "b" waits for the next pass
  bool reported = false;
  for (const auto& r : recording.events().Reports()) {
    reported |= r.message == "EventServer: Invalid event or connection error" &&
                r.frames.back() == "QuibbetClientSingleton::ExecuteAsyncThread";
  }
  EXPECT_TRUE(reported);
  ASSERT_TRUE(clock->Advance(90000));
  ASSERT_TRUE(WaitFor([&] { return a.Events().size() == 1 && b.Events().size() == 1; }));
}

TEST_F(QuibbetPollTest, ObserversAreRegisteredOnceAndAChannelKeepsItsNumberWhenLeft) {
  Serve(R"("channels": {"chan": [[4, "four"]]}})");
  RecordingObserver observer;
  client->AddObserver(&observer, "chan");
  client->AddObserver(&observer, "chan");
  EXPECT_EQ(client->GetObserverCount("chan"), 1);
  ASSERT_TRUE(clock->Advance(90000));
  ASSERT_TRUE(WaitFor([&] { return observer.Events().size() == 1; }));

  client->RemoveObserver(&observer, "chan");
  EXPECT_EQ(client->GetObserverCount("chan"), 0);
  EXPECT_EQ(client->GetSequenceNumber("chan"), 4);
  ASSERT_TRUE(clock->Advance(700000));
  EXPECT_EQ(Polls().size(), 1u);  // no channel observed: no request

  events->AddEvents("chan", R"([[9, "nine"]])");
  client->AddObserver(&observer, "chan");
  ASSERT_TRUE(clock->Advance(90000));
  ASSERT_TRUE(WaitFor([&] { return observer.Events().size() == 2; }));
  EXPECT_EQ(Polls().at(1).first, "/chan?lastKnownSequenceNumber=4");  // the first poll after joining again
  EXPECT_EQ(observer.Messages().back(), "nine");
}

TEST_F(QuibbetPollTest, AnObserverThatThrowsDoesNotStopTheDeliveries) {
  Serve(R"("channels": {"chan": [[1, "one"], [2, "two"]]}})");
  RecordingObserver throwing, quiet;
  throwing.throwOnEvent = true;
  client->AddObserver(&throwing, "chan");
  client->AddObserver(&quiet, "chan");
  ScopedRecordingEvents recording(2);
  ASSERT_TRUE(clock->Advance(90000));
  ASSERT_TRUE(WaitFor([&] { return quiet.Events().size() == 2; }));
  EXPECT_EQ(throwing.Events().size(), 2u);
  ASSERT_TRUE(WaitFor([&] { return recording.events().Reports().size() == 2; }));
  const auto report = recording.events().Reports().front();
  EXPECT_EQ(report.message, "Error");
  EXPECT_EQ(report.frames.back(), "QuibbetClientSingleton::ObserverNotifier::DoWork");
}

TEST_F(QuibbetPollTest, OnceRemovedAnObserverIsNotCalledAgain) {
  Serve(R"("channels": {"chan": [[1, "one"], [2, "two"], [3, "three"]]}})");
  Gate gate;
  RecordingObserver observer;
  RecordingObserver witness;  // its deliveries follow the observer's in the queue
  observer.gate = &gate;
  client->AddObserver(&observer, "chan");
  client->AddObserver(&witness, "chan");
  ASSERT_TRUE(clock->Advance(90000));
  ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));  // the first delivery is running

  std::atomic<bool> removed{false};
  size_t deliveredBeforeReturn = 0;
  std::thread remover([&] {
    client->RemoveObserver(&observer, "chan");
    deliveredBeforeReturn = observer.Events().size();
    removed.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(removed.load());  // it waits for the running delivery
  gate.open.store(true);
  remover.join();
  ASSERT_TRUE(WaitFor([&] { return witness.Events().size() == 3; }));  // every queued delivery was handled
  EXPECT_GE(deliveredBeforeReturn, 1u);
  EXPECT_EQ(observer.Events().size(), deliveredBeforeReturn);
}

TEST(QuibbetThreads, TheFirstObserverStartsBothThreadsAndStopEndsPollingWithinOneStep) {
  ThreadCreationProbe probe;
  QuibbetClientSingleton client;
  std::vector<uint32_t> sleeps;
  client.SetTiming({[] { return kStart; },
                    [&](uint32_t ms) {
                      sleeps.push_back(ms);
                      if (sleeps.size() == 3) client.RequestExit();
                    }});
  RecordingObserver observer;
  EXPECT_EQ(probe.Attempts(), 0);
  client.AddObserver(&observer, "chan");
  EXPECT_EQ(probe.Created(), 2);
  ASSERT_TRUE(probe.WaitForEnded(1));  // the poll thread saw the stop after the sleep that asked for it
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{500, 500, 500}));
  client.Stop();
  client.AddObserver(&observer, "chan");
  EXPECT_EQ(probe.Created(), 2);  // polling does not start again
  EXPECT_THROW(client.AddObserver(nullptr, "chan"), ZVException);
}

}  // namespace
