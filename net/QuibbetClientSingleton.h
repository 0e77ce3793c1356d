// QuibbetClientSingleton: the process's client of the maker's
// change-notification service, a message board of named channels.
//
// Any part of the program posts a message on a channel (Post); observers
// registered for a channel (AddObserver) are told of the messages that arrive
// on it. Folder sync posts each computer's directory changes on its online
// disk's channel and observes that channel, so the other computers learn of
// them; the manager observes too and sets the proxy on every change of the
// configuration; the program's exit path calls Stop.
//
// Every request goes over HTTPS to the change-notification host (a setting)
// and is signed: HMAC-SHA1, under the event-service key (a setting), of the
// channel, the date and the user agent (BuildRequestHeaders).
//
// Two threads, both started by the first AddObserver (never during static
// initialisation): the poll thread "QuibbetClient" asks the service for each
// observed channel's new events every 90 s, or every 15 s for 600 s after a
// pass that brought events; the notifier thread "QuibbetObserverNotifier"
// delivers the messages to the observers (OnQuibbetEvent), one at a time in
// the order they arrived. Polling failures reach the observers through
// OnQuibbetError on the poll thread.
//
// Invariants:
//   1. A channel's sequence number only grows; it survives the removal of the
//      channel's observers, so a channel observed again continues from there.
//      Each poll of a channel asks for the events after its number.
//   2. An observer is registered at most once per channel.
//   3. Once RemoveObserver (or Stop) has returned, the observer is not called
//      for that channel any more: messages still queued for it are dropped,
//      and a delivery to it that was running has ended.
//   4. OnQuibbetEvent runs on the notifier thread only, never under the
//      observer lock; OnQuibbetError runs on the poll thread under it.
//
// Threads: AddObserver, RemoveObserver, Post, SetProxyServer and Stop may be
// called from any thread. The observer lock is held for a whole poll pass, so
// AddObserver, RemoveObserver and Stop wait for a pass to end; observers must
// not call them from OnQuibbetError. From OnQuibbetEvent they may. Post uses
// a client of its own for each call and never waits for a pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZBackgroundWorker.h"
#include "core/ZFastMutex.h"
#include "core/ZVException.h"
#include "net/ZorvikHTTP.h"

// Who is told of the messages of a channel.
class IQuibbetObserver {
 public:
  // A message arrived on the channel. Called on the notifier thread.
  virtual void OnQuibbetEvent(const CStr& message, const CStr& channel) = 0;
  // Polling failed; the observer owns its copy. Called on the poll thread.
  virtual void OnQuibbetError(ZVException error) { (void)error; }

 protected:
  ~IQuibbetObserver() = default;
};

// How the client sees time; tests replace it.
struct QuibbetTiming {
  std::function<int64_t()> nowSeconds;       // Unix seconds: request dates, the fast-poll window
  std::function<void(uint32_t ms)> sleepMs;  // the poll wait's steps and Post's pauses
};

class QuibbetClientSingleton : public AsyncThread {
 public:
  static constexpr const char* kDefaultEventServerHost = "events.zorvik.com";
  static constexpr const char* kDefaultEventServiceKey = "6f1c2a9e-4b7d-4e38-9a05-d3c8e1b27f64";
  static constexpr const char* kClientProductName = "ZorvikDesktop";
  static constexpr const char* kClientVersion = "3.23.0.0";
  static constexpr int32_t kSlowPollSeconds = 90;
  static constexpr int32_t kFastPollSeconds = 15;
  static constexpr int64_t kFastPollWindowSeconds = 600;
  static constexpr uint32_t kWaitStepMs = 500;  // the poll wait checks for a stop this often
  static constexpr int32_t kPollTimeout = 20;   // stall limits, seconds
  static constexpr int32_t kPostTimeout = 30;
  static constexpr int32_t kPostAttempts = 4;
  static constexpr uint32_t kPostPauseMs = 2000;

  // One queued delivery.
  struct ObserverNotification {
    IQuibbetObserver* observer = nullptr;
    CStr message;
    CStr channel;
    ObserverNotification* prev = nullptr;
    ObserverNotification* next = nullptr;
  };

  // The thread that delivers messages to observers.
  class ObserverNotifier : public ZBackgroundWorker<ObserverNotification> {
   public:
    explicit ObserverNotifier(QuibbetClientSingleton& client)
        : ZBackgroundWorker<ObserverNotification>("QuibbetObserverNotifier"), client_(client) {}
    ~ObserverNotifier() override { Stop(); }

   protected:
    void DoWork(ObserverNotification* job) override;

   private:
    QuibbetClientSingleton& client_;
  };

  // Takes the machine key as client id; starts no thread.
  QuibbetClientSingleton();
  // Stop, then stops the notifier; messages still queued are dropped.
  ~QuibbetClientSingleton() override;

  // The process's instance, made on first use.
  static QuibbetClientSingleton& Get();

  // The change-notification host ("name" or "name:port") and the
  // event-service key; process-wide settings.
  static void SetEventServerHost(const CStr& host);
  static CStr GetEventServerHost();
  static void SetEventServiceKey(const CStr& key);
  static CStr GetEventServiceKey();

  // Registers the observer (not null: 89 "xAssertFailed") for the channel,
  // at the end of its list; an observer already there is moved to the end.
  // The first call starts both threads.
  void AddObserver(IQuibbetObserver* observer, const CStr& channel);
  // Unregisters the observer from the channel; the channel's entry goes with
  // its last observer, its sequence number stays. Waits for a delivery to the
  // observer that is running.
  void RemoveObserver(IQuibbetObserver* observer, const CStr& channel);

  // Posts the message on the channel: four attempts, 2 s apart, on
  // exceptions; the last exception is thrown. A status other than 200 is
  // only traced.
  void Post(const CStr& message, const CStr& channel);

  // The proxy URL of every later request; empty: none.
  void SetProxyServer(const char* proxyURL);

  // Stops the poll thread (joining it) and forgets every observer. The
  // notifier runs on until the destructor. Polling does not start again.
  void Stop();

  // The header lines of a request on the channel, dated now and signed.
  CStr BuildRequestHeaders(const CStr& channel);

  // The highest sequence number seen on the channel; 0 for a new channel.
  int64_t GetSequenceNumber(const CStr& channel);
  int32_t GetObserverCount(const CStr& channel);

  // Replaces the clock and the sleep (null members keep the current ones).
  // Call before the first AddObserver.
  void SetTiming(const QuibbetTiming& timing);

 protected:
  // The poll loop.
  void ExecuteAsyncThread() override;

 private:
  // One poll pass over every observed channel; under the observer lock.
  void PollPass();
  // Polls one channel with its observers; false when exit was requested
  // meanwhile.
  bool PollChannel(const CStr& channel, const std::vector<IQuibbetObserver*>& observers);
  // Calls OnQuibbetError of each observer with a copy of error; an exception
  // from one ends the calls.
  static void TellError(const std::vector<IQuibbetObserver*>& observers, const ZVException& error);
  // The poll wait: false when exit was requested during it.
  bool WaitForNextPoll();
  // Runs one delivery if the observer is still registered for the channel.
  void Deliver(const ObserverNotification& job);
  void StartThreads();
  CStr TakeProxyURL();

  ObserverNotifier notifier_;
  // Observers in registration order and sequence numbers, per channel.
  std::map<CStr, std::vector<IQuibbetObserver*>> observers_;
  std::map<CStr, int64_t> sequenceNumbers_;
  ZFastMutex observerLock_;  // guards both maps and each poll pass
  ZFastMutex proxyLock_;     // guards proxyURL_
  CStr proxyURL_;
  ZorvikHTTP pollClient_;  // used by the poll thread only
  CStr clientID_;
  QuibbetTiming timing_;
  std::atomic<int64_t> fastPollDeadline_{0};
  std::mutex startLock_;  // guards the two flags below
  bool threadsStarted_ = false;
  bool stopped_ = false;
  // The (observer, channel) pairs messages may still be delivered to, and
  // the lock held around each delivery; never taken with observerLock_ held.
  ZFastMutex deliveryLock_;
  std::set<std::pair<IQuibbetObserver*, CStr>> registrations_;
};
