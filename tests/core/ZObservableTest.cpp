#include "core/ZObservable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct Event {
  std::string path;
};

using Copies = std::vector<std::unique_ptr<Event>>;

// Logs each delivery as "name:id:path" and keeps the copy it was given.
class Recorder : public IObserver<Event> {
 public:
  Recorder(const char* name, std::vector<std::string>* log, Copies* copies)
      : name_(name), log_(log), copies_(copies) {}
  void OnEvent(int32_t id, Event* event) override {
    log_->push_back(name_ + ":" + std::to_string(id) + ":" + event->path);
    copies_->emplace_back(event);
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  Copies* copies_;
};

TEST(ZObservable, ObserversAreNotifiedOnceEachInRegistrationOrder) {
  std::vector<std::string> log;
  Copies copies;
  Recorder a("a", &log, &copies), b("b", &log, &copies), c("c", &log, &copies);
  ZObservable<Event> observable;
  const struct {
    const char* step;
    std::function<void()> change;
    std::vector<std::string> expected;
  } cases[] = {
      {"three added",
       [&] {
         observable.AddObserver(&a, 1);
         observable.AddObserver(&b, 2);
         observable.AddObserver(&c, 3);
       },
       {"a:1:x", "b:2:x", "c:3:x"}},
      {"re-adding moves to the end with the new id", [&] { observable.AddObserver(&a, 9); },
       {"b:2:x", "c:3:x", "a:9:x"}},
      {"remove", [&] { observable.RemoveObserver(&c); }, {"b:2:x", "a:9:x"}},
      {"removing an unknown observer changes nothing", [&] { observable.RemoveObserver(&c); },
       {"b:2:x", "a:9:x"}},
  };
  for (const auto& step : cases) {
    step.change();
    log.clear();
    copies.clear();
    observable.NotifyObservers(Event{"x"});
    EXPECT_EQ(log, step.expected) << step.step;
    std::set<const Event*> distinct;
    for (const auto& copy : copies) distinct.insert(copy.get());
    EXPECT_EQ(distinct.size(), step.expected.size()) << step.step;  // a copy of its own each
  }
  EXPECT_EQ(observable.GetObserverCount(), 2);
}

TEST(ZObservable, NullObserverIsRefusedAndDestructionDropsRegistrations) {
  std::vector<std::string> log;
  Copies copies;
  Recorder a("a", &log, &copies);
  auto* observable = new ZObservable<Event>;
  EXPECT_THROW(observable->AddObserver(nullptr, 1), ZVException);
  EXPECT_EQ(observable->GetObserverCount(), 0);
  observable->AddObserver(&a, 1);
  IObservable<Event>* asInterface = observable;
  asInterface->AddObserver(&a, 2);
  EXPECT_EQ(observable->GetObserverCount(), 1);
  delete observable;  // the registration goes with it (checked by the leak checker)
  EXPECT_TRUE(log.empty());
}

}  // namespace
