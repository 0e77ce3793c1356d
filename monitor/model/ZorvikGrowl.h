// ZorvikGrowl: the process-wide desktop notifier of the monitor.
//
// The main window announces state changes (online, offline, operations and
// backups started and finished, new errors) with Notify. Notify never waits
// for a notifier: it queues the notification for the notifier thread
// ("ZorvikGrowl"), which is started on the first notification and hands
// each one to SendNotification, the delivery of the subclass
// (ZorvikGrowlWin32). The application copies the "sendGrowlNotifications"
// setting into the enabled flag; while it is clear, Notify drops every call.
// Rate limits (one error notification a minute) stay with the callers.
//
// Invariants:
//   1. At most kMaxWaiting notifications wait; a new one beyond that drops
//      the oldest waiting one.
//   2. SendNotification runs on the notifier thread only, one call at a
//      time, in the order the notifications were queued.
//   3. After Stop returns no SendNotification runs and nothing waits; a
//      later Notify starts the thread again.
//
// Threads: Notify, SetEnabled and Stop from any thread (the GUI thread in
// the program). A subclass calls Stop in its destructor, before its own
// members go.
#ifndef ZORVIK_MONITOR_MODEL_ZORVIKGROWL_H
#define ZORVIK_MONITOR_MODEL_ZORVIKGROWL_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/AsyncThread.h"
#include "core/CStr.h"

class ZorvikGrowl {
 public:
  static constexpr size_t kMaxWaiting = 16;

  // The process-wide notifier, a ZorvikGrowlWin32 made on the first call and
  // kept until the process ends.
  static ZorvikGrowl* GetInstance();
  // Stops the process-wide notifier when it was made; makes none.
  static void StopInstance();

  ZorvikGrowl(const ZorvikGrowl&) = delete;
  ZorvikGrowl& operator=(const ZorvikGrowl&) = delete;
  virtual ~ZorvikGrowl();

  // Queues the notification when enabled (invariant 1); priority is kept
  // for callers, every one passes 0.
  virtual void Notify(CStr title, CStr text, CStr name, int priority);
  // The delivery; runs on the notifier thread.
  virtual void SendNotification(CStr title, CStr text, CStr name) = 0;

  void SetEnabled(bool enabled) { enabled_.store(enabled); }
  bool IsEnabled() const { return enabled_.load(); }
  // Drops what waits and joins the notifier thread (invariant 3).
  void Stop();

 protected:
  ZorvikGrowl() = default;

 private:
  struct Pending {
    CStr title;
    CStr text;
    CStr name;
  };
  class Worker : public AsyncThread {
   public:
    explicit Worker(ZorvikGrowl& owner) : AsyncThread("ZorvikGrowl"), owner_(owner) {}
    ~Worker() override { Stop(); }
    void RequestExit() override;

   protected:
    void ExecuteAsyncThread() override;

   private:
    ZorvikGrowl& owner_;
  };

  std::atomic<bool> enabled_{true};
  // Guards waiting_; the worker waits on wake_ under it.
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Pending> waiting_;
  Worker worker_{*this};
};

#endif  // ZORVIK_MONITOR_MODEL_ZORVIKGROWL_H
