// ZProxiedEventQueue: the manager proxy's queue of received events, filled
// by the connection thread from each "GetEvents" reply and emptied by the GUI
// thread, which hands every event to the application's ZorvikManagerEvents.
//
// Reading: every child element of the reply's "events" value is one event,
// named by its "type" attribute (compared exactly with the known names; an
// unknown name is traced at level 4 and skipped). An event lacking a part its
// type needs ("exception" without "type", "exception" or "description";
// "mapDrive" without "mapping", and so on) or whose part does not read is
// skipped with a trace line at level 2, and reading goes on with the next
// element.
//
// Invariants:
//   1. The list holds the events in arrival order, oldest first, and never
//      more than kMaxEvents: beyond that the oldest are dropped, with one
//      trace line per reading.
//   2. After a dispatch pass the list is empty: every event was handed to
//      the sink once (a "configurationChanged" only once per pass) and then
//      deleted, whatever the sink threw.
//   3. dispatching is true only while a pass runs; a nested Dispatch on the
//      thread of that pass returns at once.
//
// Threads: the list's lock (ZFastMutex, recursive) is taken for each append
// and held by Dispatch for the whole pass, sink calls included, so an append
// of the connection thread waits until the pass ends. A sink must therefore
// never wait for the connection thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"
#include "service/ZProxiedEvent.h"

class ZXMLElement;
class ZorvikManagerEvents;

class ZProxiedEventQueue {
 public:
  // The most undispatched events kept.
  static constexpr int32_t kMaxEvents = 10000;

  ZProxiedEventQueue() = default;
  // Deletes the events never dispatched.
  ~ZProxiedEventQueue();
  ZProxiedEventQueue(const ZProxiedEventQueue&) = delete;
  ZProxiedEventQueue& operator=(const ZProxiedEventQueue&) = delete;

  // Appends the events of an "events" value element (null reads nothing).
  // True when the queue holds at least one event afterwards, events of
  // earlier readings included.
  bool ReadEvents(const ZXMLElement* events);
  // One event read from its element; null when the type is unknown or the
  // element lacks what its type needs (traced as described above).
  static ZProxiedEvent* ReadEvent(const ZXMLElement& element);

  // Hands every queued event to sink (not null) in order and deletes them
  // all (invariant 2).
  void Dispatch(ZorvikManagerEvents& sink);

  int32_t GetCount() const { return events_.GetCount(); }

 private:
  void DeliverOne(ZorvikManagerEvents& sink, ZProxiedEvent& event, bool& configurationPassed);

  ZorvikList<ZProxiedEvent, ZFastMutex> events_;
  std::atomic<bool> dispatching_{false};
};
