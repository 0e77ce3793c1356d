// The background lister of online disks against the fake manager.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "monitor/dialogs/BackgroundBucketLister.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// Receives the lister's events on the GUI thread and keeps their lists.
struct Receiver : wxEvtHandler {
  Receiver() {
    Bind(BucketListReadyEvent, [this](wxCommandEvent& e) {
      ++events;
      list.reset(static_cast<FoundBucketInfoList*>(e.GetClientData()));
    });
  }
  int events = 0;
  std::unique_ptr<FoundBucketInfoList> list;
};

std::unique_ptr<FoundBucketInfoList> ListOf(std::initializer_list<const char*> names) {
  auto list = std::make_unique<FoundBucketInfoList>();
  for (const char* name : names) {
    auto* record = new FoundBucketInfo;
    record->displayName = name;
    list->Append(record);
  }
  return list;
}

}  // namespace

TEST(BackgroundBucketLister, DeliversTheListSortedByName) {
  ZORVIK_REQUIRE_WX_APP();
  FakeManager manager;
  manager.QueueBucketList(ListOf({"photos", "Backups", "archive", "\xC3\xA9t\xC3\xA9"}));
  Receiver receiver;
  BackgroundBucketLister lister(&manager, &receiver);
  ASSERT_TRUE(lister.Start());
  ASSERT_TRUE(PumpUntil([&] { return receiver.events == 1; }));
  ASSERT_NE(nullptr, receiver.list);
  std::string names;
  for (FoundBucketInfo* r = receiver.list->GetHead(); r != nullptr; r = receiver.list->Next(r)) {
    names += r->displayName.c_str();
    names += "|";
  }
  EXPECT_EQ("Backups|archive|photos|\xC3\xA9t\xC3\xA9|", names);
}

TEST(BackgroundBucketLister, AFailedListingPostsTheEventWithoutAList) {
  ZORVIK_REQUIRE_WX_APP();
  RecordingEventSink sink;
  TraceLevelScope level(3);
  FakeManager manager;
  manager.FailMethod("GetBucketList", ZVCode::xServiceTransport);
  Receiver receiver;
  BackgroundBucketLister lister(&manager, &receiver);
  ASSERT_TRUE(lister.Start());
  ASSERT_TRUE(PumpUntil([&] { return receiver.events == 1; }));
  EXPECT_EQ(nullptr, receiver.list);
  bool traced = false;
  for (const auto& report : sink.reports()) {
    traced = traced || report.message.rfind("Some buckets will not be displayed: ", 0) == 0;
  }
  EXPECT_TRUE(traced);
}

TEST(BackgroundBucketLister, AListerDeletedBeforeTheAnswerPostsNothing) {
  ZORVIK_REQUIRE_WX_APP();
  FakeManager manager;
  manager.QueueBucketList(ListOf({"a", "b"}));
  std::mutex lock;
  std::condition_variable changed;
  bool called = false, released = false;
  manager.SetOnCall([&](const char*) {
    std::unique_lock<std::mutex> hold(lock);
    called = true;
    changed.notify_all();
    changed.wait(hold, [&] { return released; });
  });
  Receiver receiver;
  auto lister = std::make_unique<BackgroundBucketLister>(&manager, &receiver);
  ASSERT_TRUE(lister->Start());
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return called; });
  }
  lister->RequestExit();  // the owner lets go while the call runs
  {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
  }
  changed.notify_all();
  lister.reset();  // joins; the answer's list is freed (ASan holds the leak check)
  PumpPending();
  EXPECT_EQ(0, receiver.events);
}
