#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/ZXRDispatcher.h"
#include "support/ZXRTestSupport.h"

namespace {

// Blocks inside its call until released.
class BlockingCallable : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall&, ZXRMethodResponse& response) override {
    entered.set_value();
    EXPECT_EQ(release.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    response.AddBoolParam("return", true);
    callEnded = true;
  }

  std::promise<void> entered;
  std::shared_future<void> release;
  std::atomic<bool> callEnded{false};
};

TEST(ZXRDispatcherThreads, UnregisterWaitsForACallInProgressOnAnotherThread) {
  ZXRDispatcher dispatcher;
  std::promise<void> go;
  auto object = std::make_unique<BlockingCallable>();
  object->release = go.get_future().share();
  std::future<void> entered = object->entered.get_future();
  const int32_t handle = dispatcher.RegisterCallable(object.get());

  std::thread caller([&] {
    EXPECT_NO_THROW(dispatcher.HandleRequestXml(nullptr, EchoCallText("obj.Block", "", &handle).c_str()));
  });
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  std::atomic<bool> returned{false};
  bool endedFirst = false;
  std::thread owner([&] {
    dispatcher.UnregisterCallable(object.get());
    endedFirst = object->callEnded;
    returned = true;
    object.reset();  // the owner deletes it as soon as it is unregistered
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned);
  go.set_value();
  caller.join();
  owner.join();
  EXPECT_TRUE(endedFirst);
  EXPECT_EQ(dispatcher.LookupCallable(handle), nullptr);
}

TEST(ZXRDispatcherThreads, CallsRaceWithRegistrationAndDeletion) {
  ZXRDispatcher dispatcher;
  constexpr int kShared = 4;
  std::atomic<int32_t> handles[kShared];
  std::unique_ptr<EchoCallable> owned[kShared];
  for (int i = 0; i < kShared; ++i) {
    owned[i] = std::make_unique<EchoCallable>();
    handles[i] = dispatcher.RegisterCallable(owned[i].get());
  }
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::atomic<int> refused{0};

  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const int32_t handle = handles[(t + i) % kShared].load();
        try {
          dispatcher.HandleRequestXml(nullptr, EchoCallText("test.Echo", "x", &handle).c_str());
          ++answered;
        } catch (ZVException& e) {
          EXPECT_EQ(e.GetCode(), ZVCode::xBadObjectHandle);
          ++refused;
        }
      }
    });
  }
  // The owner replaces the objects, deleting each old one once unregistered.
  std::thread owner([&] {
    for (int round = 0; round < 300 && !stop; ++round) {
      const int i = round % kShared;
      auto fresh = std::make_unique<EchoCallable>();
      const int32_t handle = dispatcher.RegisterCallable(fresh.get());
      handles[i] = handle;
      dispatcher.UnregisterCallable(owned[i].get());
      owned[i] = std::move(fresh);
    }
  });
  for (std::thread& c : callers) c.join();
  stop = true;
  owner.join();
  EXPECT_EQ(answered + refused, 4 * 400);
  EXPECT_GT(answered, 0);
}

// Deletes itself through the dispatcher while others may be calling it.
class SelfDeletingEcho : public EchoCallable {
 public:
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    if (call.GetMethodName() == "obj.Delete") {
      dispatcher.UnregisterCallable(this);
      dispatcher.AddDeferredDeletion(this);
      return;
    }
    EchoCallable::HandleMethodCall(dispatcher, call, response);
  }
};

TEST(ZXRDispatcherThreads, DeferredDeletionWaitsForOtherCallsInside) {
  // One thread keeps deleting the current object through a call and putting
  // a new one in its place; the others keep calling whichever is current.
  // Every object is deleted by the dispatcher, none while a call is inside.
  auto dispatcher = std::make_unique<ZXRDispatcher>();
  std::atomic<int32_t> handle{dispatcher->RegisterCallable(new SelfDeletingEcho)};
  std::atomic<bool> done{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 400 && !done; ++i) {
        const int32_t h = handle.load();
        try {
          dispatcher->HandleRequestXml(nullptr, EchoCallText("test.Echo", "x", &h).c_str());
        } catch (ZVException& e) {
          EXPECT_EQ(e.GetCode(), ZVCode::xBadObjectHandle);
        }
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    const int32_t h = handle.load();
    dispatcher->HandleRequestXml(nullptr, EchoCallText("obj.Delete", "", &h).c_str());
    handle = dispatcher->RegisterCallable(new SelfDeletingEcho);
  }
  done = true;
  for (std::thread& c : callers) c.join();
  const int32_t last = handle.load();
  dispatcher->HandleRequestXml(nullptr, EchoCallText("obj.Delete", "", &last).c_str());
  dispatcher.reset();  // deletes whatever is still pending
}

}  // namespace
