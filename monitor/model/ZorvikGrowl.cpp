#include "monitor/model/ZorvikGrowl.h"

#include "monitor/model/ZorvikGrowlWin32.h"

namespace {
std::atomic<bool> instanceMade{false};
}  // namespace

ZorvikGrowl* ZorvikGrowl::GetInstance() {
  static ZorvikGrowlWin32 instance;
  instanceMade.store(true);
  return &instance;
}

void ZorvikGrowl::StopInstance() {
  if (instanceMade.load()) GetInstance()->Stop();
}

ZorvikGrowl::~ZorvikGrowl() { Stop(); }

void ZorvikGrowl::Notify(CStr title, CStr text, CStr name, int /*priority*/) {
  if (!enabled_.load()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (waiting_.size() >= kMaxWaiting) waiting_.pop_front();
    waiting_.push_back(Pending{std::move(title), std::move(text), std::move(name)});
  }
  wake_.notify_one();
  worker_.Start();
}

void ZorvikGrowl::Stop() {
  worker_.Stop();
  std::lock_guard<std::mutex> hold(lock_);
  waiting_.clear();
}

void ZorvikGrowl::Worker::RequestExit() {
  AsyncThread::RequestExit();
  // Taking the lock after the flag is set: the worker either sees the flag
  // or is already waiting when the wake-up comes.
  { std::lock_guard<std::mutex> hold(owner_.lock_); }
  owner_.wake_.notify_all();
}

void ZorvikGrowl::Worker::ExecuteAsyncThread() {
  for (;;) {
    Pending next;
    {
      std::unique_lock<std::mutex> hold(owner_.lock_);
      owner_.wake_.wait(hold, [&] { return IsExitRequested() || !owner_.waiting_.empty(); });
      if (IsExitRequested()) return;
      next = std::move(owner_.waiting_.front());
      owner_.waiting_.pop_front();
    }
    owner_.SendNotification(next.title, next.text, next.name);
  }
}
