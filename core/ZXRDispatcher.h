// ZXRDispatcher: routes received ZXR calls to the objects that answer them.
//
// The service answers calls for several objects at once: its own proxy
// object (the default target, not registered), the manager, and objects made
// on request. Each registered object is reachable by an integer handle that
// a call names in its parameter "objectHandle". The dispatcher parses the
// request text, hands the call to its target's HandleMethodCall and returns
// the finished response text; the caller (the local HTTP server, the relay
// connection) turns an exception into a fault.
//
// Handles: registering in slot s (0 to 254) at time t (seconds since 1970)
// gives the handle t * 256 + s, kept as its low 32 bits. The low byte of a
// handle is its slot; a low byte of 255 names no slot. When all 255 slots are
// in use, a registration takes over the unpinned slot used longest ago (the
// lowest slot among equal times): its previous object loses its handle and is
// deleted like an object that asked for it (AddDeferredDeletion), once no
// call is inside it. A pinned registration (the manager's) is never taken
// over, so created objects cannot push it out, and it can always be made.
//
// Request bodies are outside input: a body read piece by piece is bounded
// after any inflation (Limits::maxRequestBytes), and what all calls in
// progress really hold of their bodies and parsed documents (the arena, the
// text waiting for the parser, the parser's buffers) draws on one memory
// budget (Limits::maxHeldBytes), each call through a share of its own
// (ZorvikMemoryBudget.h): a small call (its first sixty-fourth of the
// budget) is never queued behind large ones. A larger call that would pass
// the budget but fits it on its own waits up to Limits::roomWaitMs in all
// for room; a call over either limit (or whose wait ran out, or that gave
// up so that older waiting calls can finish) is refused with 37
// "xOperationAborted" naming the limit. The parser gets the body in feeds
// that double with the bytes fed so far (ZXMLDocument::ParseBuffered), so a
// token that spans many pieces (a huge attribute or comment) is scanned a
// bounded number of times in all: parse time stays linear in the body's size.
//
// Invariants:
//   1. A slot holds an object exactly when its handle is set; a call that
//      names a handle reaches the slot's object only while the slot still
//      holds that exact handle, never the default target.
//   2. Once UnregisterCallable or UnregisterHandle has returned, no call on
//      another thread is inside the object it removed (calls in progress are
//      waited for), so the owner may delete it. A call may unregister its
//      own target.
//   3. An object put on the deferred-deletion list is deleted once, after a
//      response is complete and when no call is inside it.
//   4. A pinned slot is freed only by Unregister*; a displaced object is on
//      the deferred-deletion list, so created objects stay bounded by the
//      slot count (plus those whose calls are still running).
//
// Threads: requests may arrive on several threads at once. The slot lock
// guards the slots, the lookups and the record of calls in progress; the
// deferred-deletion list has its own lock, taken before the slot lock. An
// object must not unregister another object from inside a call while that
// object, in a call of its own, unregisters the first (each would wait for
// the other). Do not hold a lock across Unregister* that the removed object's
// HandleMethodCall takes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikArray.h"
#include "core/ZorvikList.h"
#include "core/ZorvikMemoryBudget.h"

class ZXRCallable;
class ZXRMethodCall;

class ZXRDispatcher {
 public:
  static constexpr int32_t kSlotCount = 255;
  // Largest piece the stream reader is asked for.
  static constexpr int32_t kReadPieceSize = 4095;

  // Bounds on what calls may hold (0: no bound).
  struct Limits {
    // One request's text, after inflation.
    int64_t maxRequestBytes = int64_t{64} << 20;
    // Bodies and parsed documents of all calls in progress together (the
    // calls' small parts may use an eighth more).
    int64_t maxHeldBytes = int64_t{256} << 20;
    // The longest a call waits for room in the budget, in all.
    int32_t roomWaitMs = 20000;
  };
  // The limits new dispatchers start with (the service's settings may change
  // them before the service starts).
  static void SetDefaultLimits(const Limits& limits);
  static Limits GetDefaultLimits();

  // Seconds since 1970; the default reads the system clock.
  using Clock = std::function<int64_t()>;
  // Fills buffer with the next piece of the request body (at most maximum
  // bytes, count set to the bytes written); false at the end.
  using Reader = bool (*)(char* buffer, int32_t* count, int32_t maximum, void* context);

  explicit ZXRDispatcher(Clock clock = nullptr);
  // Deletes the objects still waiting for deferred deletion.
  virtual ~ZXRDispatcher();
  ZXRDispatcher(const ZXRDispatcher&) = delete;
  ZXRDispatcher& operator=(const ZXRDispatcher&) = delete;

  // Answers a parsed call: finds "methodCall", "methodName" and "params"
  // (10 "xXMLParseFailed" when one is missing), lets defaultTarget admit or
  // refuse it (ZXRCallable::AdmitCall), picks the target (the object
  // of "objectHandle" when the call names one, else defaultTarget; none is
  // 110 "xBadObjectHandle"), lets it fill the response and returns the
  // response text. Exceptions propagate to the caller.
  virtual CStr HandleRequest(ZXRCallable* defaultTarget, ZXRMethodCall& call);
  // The same from a request text (parsed without namespaces); text that is
  // not well-formed is 10 "xXMLParseFailed", "Parse Error: %s (%d bytes)"
  // (the rejected text's length, never the text: requests carry secrets).
  virtual CStr HandleRequestXml(ZXRCallable* defaultTarget, const char* text);
  // The same from a request body read piece by piece (parsed with
  // namespaces, without the control-character repair of Parse).
  virtual CStr HandleRequestStream(ZXRCallable* defaultTarget, Reader reader, void* context);

  // The new handle of callable, -1 for null (and, for a full table of
  // pinned slots only, -1 too). The dispatcher owns an unpinned object from
  // here on in one case only: when its slot is taken over (see above). A
  // pinned object is never taken over and never deleted by the dispatcher.
  int32_t RegisterCallable(ZXRCallable* callable, bool pinned = false);
  // Frees the first slot holding callable, then waits until no call on
  // another thread is inside it (invariant 2).
  void UnregisterCallable(ZXRCallable* callable);
  // Frees the first slot holding handle, then waits as above for its object.
  void UnregisterHandle(int32_t handle);
  // The object of a handle, or null; refreshes the slot's last use. Read
  // under the slot lock; a caller that uses the object afterwards must know
  // its owner keeps it (calls through HandleRequest are protected by
  // invariant 2).
  ZXRCallable* LookupCallable(int32_t handle);

  void SetLimits(const Limits& limits);
  Limits GetLimits() const;
  // What the calls in progress hold (bodies and documents), and its peak.
  const ZorvikMemoryBudget& GetMemoryBudget() const { return budget_; }

  // Deletes callable after the current response is complete; for an object
  // that must go away as the result of the call it is answering (it
  // unregisters itself first). Adding an object twice deletes it once.
  void AddDeferredDeletion(ZXRCallable* callable);

 private:
  struct Slot {
    ZXRCallable* callable = nullptr;
    int32_t handle = 0;
    int64_t lastUse = 0;
    bool pinned = false;
  };

  // A call in progress inside a looked-up object, kept on the caller's stack.
  struct InFlight {
    ZXRCallable* callable = nullptr;
    std::thread::id thread;
    InFlight* next = nullptr;
    InFlight* prev = nullptr;
  };

  // The recursive slot lock as a BasicLockable for the condition variable.
  struct SlotLockable {
    ZFastMutex* mutex;
    void lock() { mutex->Lock(); }
    void unlock() { mutex->Unlock(); }
  };

  int64_t Now() const;
  // Looks handle up as LookupCallable does and, when found, records the call
  // in progress; caller holds the slot lock.
  ZXRCallable* FindSlotCallable(int32_t handle);
  // True when a call on a thread other than this one is inside callable;
  // caller holds the slot lock.
  bool IsInUseElsewhere(const ZXRCallable* callable) const;
  bool IsInUse(const ZXRCallable* callable) const;
  // Waits, holding the slot lock, until IsInUseElsewhere is false.
  void WaitUntilUnused(const ZXRCallable* callable, std::unique_lock<SlotLockable>& hold);
  void EndCall(InFlight& call);
  // Deletes the deferred objects no call is inside.
  void DeleteDeferred();

  // HandleRequestStream's body reading and parsing; the call's document
  // draws on the budget through its share.
  void ParseStream(ZXRMethodCall& call, Reader reader, void* context);

  Clock clock_;
  std::atomic<int64_t> maxRequestBytes_;
  std::atomic<int32_t> roomWaitMs_;
  ZorvikMemoryBudget budget_;
  ZorvikArray<ZXRCallable, ZFastMutex> deferredDeletions_;
  ZFastMutex slotLock_;
  Slot slots_[kSlotCount];
  ZorvikList<InFlight, ZNullMutex> inFlight_;
  std::condition_variable_any callEnded_;
};
