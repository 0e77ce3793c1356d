#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/ZObservable.h"

namespace {

struct Counted {
  int value = 0;
};

class Counter : public IObserver<Counted> {
 public:
  void OnEvent(int32_t, Counted* event) override {
    sum += event->value;
    delete event;
  }
  std::atomic<int> sum{0};
};

TEST(ZObservableThreads, RegistrationsAndNotificationsFromManyThreads) {
  ZObservable<Counted> observable;
  Counter steady;
  observable.AddObserver(&steady, 0);
  std::vector<Counter> churning(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        observable.AddObserver(&churning[t], i);
        observable.NotifyObservers(Counted{1});
        observable.RemoveObserver(&churning[t]);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(steady.sum.load(), 4 * 300);
  EXPECT_EQ(observable.GetObserverCount(), 1);
  for (auto& c : churning) EXPECT_GE(c.sum.load(), 300);  // at least its own notifications
}

}  // namespace
