// ZXRDispatcher: handle slots, calls in progress, deferred deletion and the
// three ways a request arrives.
#include "core/ZXRDispatcher.h"

#include <cstring>
#include <ctime>
#include <utility>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRCallable.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikTrace.h"

namespace {

// Every parse failure of a request is reported from HandleRequest, whichever
// way the request arrived. The rejected text is named by its length only: a
// request may carry passwords ("SetConfig"), and the exception is traced.
[[noreturn]] void ParseError(int line, const char* message, const char* text) {
  throw ZVException(ZVCode::xXMLParseFailed, __FILE__, line, "ZXRDispatcher::HandleRequest", "xXMLParseFailed",
                    "Parse Error: %s (%d bytes)", message, static_cast<int>(strlen(text)));
}

constexpr uint32_t kNoSlot = 255;

// The limits a new dispatcher starts with.
std::atomic<int64_t> defaultMaxRequestBytes{ZXRDispatcher::Limits().maxRequestBytes};
std::atomic<int64_t> defaultMaxHeldBytes{ZXRDispatcher::Limits().maxHeldBytes};
std::atomic<int32_t> defaultRoomWaitMs{ZXRDispatcher::Limits().roomWaitMs};

constexpr const char* kBudgetFull = "the calls in progress hold the most memory the service gives them";

[[noreturn]] void RefuseOverLimit(int line, const char* what, int64_t limit) {
  throw ZVException(ZVCode::xOperationAborted, __FILE__, line, "ZXRDispatcher::HandleRequest",
                    "xOperationAborted", "Call refused: %s (%lld bytes)", what, static_cast<long long>(limit));
}

uint32_t SlotOf(int32_t handle) { return static_cast<uint32_t>(handle) & 0xFF; }

}  // namespace

ZXRDispatcher::ZXRDispatcher(Clock clock)
    : clock_(std::move(clock)),
      maxRequestBytes_(defaultMaxRequestBytes.load()),
      roomWaitMs_(defaultRoomWaitMs.load()),
      budget_(defaultMaxHeldBytes.load()),
      deferredDeletions_(false) {}

void ZXRDispatcher::SetDefaultLimits(const Limits& limits) {
  defaultMaxRequestBytes.store(limits.maxRequestBytes);
  defaultMaxHeldBytes.store(limits.maxHeldBytes);
  defaultRoomWaitMs.store(limits.roomWaitMs);
}

ZXRDispatcher::Limits ZXRDispatcher::GetDefaultLimits() {
  return Limits{defaultMaxRequestBytes.load(), defaultMaxHeldBytes.load(), defaultRoomWaitMs.load()};
}

void ZXRDispatcher::SetLimits(const Limits& limits) {
  maxRequestBytes_.store(limits.maxRequestBytes);
  budget_.SetLimit(limits.maxHeldBytes);
  roomWaitMs_.store(limits.roomWaitMs);
}

ZXRDispatcher::Limits ZXRDispatcher::GetLimits() const {
  return Limits{maxRequestBytes_.load(), budget_.GetLimit(), roomWaitMs_.load()};
}

ZXRDispatcher::~ZXRDispatcher() { deferredDeletions_.RemoveAll(true); }

int64_t ZXRDispatcher::Now() const { return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr)); }

// --- slots -------------------------------------------------------------------------

int32_t ZXRDispatcher::RegisterCallable(ZXRCallable* callable, bool pinned) {
  if (callable == nullptr) return -1;
  ZXRCallable* displaced = nullptr;
  int32_t handle = 0;
  {
    ZFastMutexLock hold(slotLock_);
    const int64_t now = Now();
    int32_t s = -1;
    for (int32_t i = 0; i < kSlotCount && s < 0; ++i) {
      if (slots_[i].callable == nullptr) s = i;
    }
    if (s < 0) {
      for (int32_t i = 0; i < kSlotCount; ++i) {
        if (!slots_[i].pinned && (s < 0 || slots_[i].lastUse < slots_[s].lastUse)) s = i;
      }
      if (s < 0) return -1;
      displaced = slots_[s].callable;
    }
    handle = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(now) * 256 + static_cast<uint64_t>(s)));
    slots_[s].callable = callable;
    slots_[s].handle = handle;
    slots_[s].lastUse = now;
    slots_[s].pinned = pinned;
  }
  if (displaced != nullptr) {
    ZTRACE(3, "All callable slots in-use, reusing oldest");
    // Nobody can reach the displaced object any more: it goes like one that
    // asked to (invariant 4), unless it still holds another slot.
    bool stillRegistered = false;
    {
      ZFastMutexLock hold(slotLock_);
      for (const Slot& slot : slots_) stillRegistered = stillRegistered || slot.callable == displaced;
    }
    if (!stillRegistered) AddDeferredDeletion(displaced);
  }
  return handle;
}

void ZXRDispatcher::UnregisterCallable(ZXRCallable* callable) {
  if (callable == nullptr) return;
  SlotLockable lockable{&slotLock_};
  std::unique_lock<SlotLockable> hold(lockable);
  for (Slot& slot : slots_) {
    if (slot.callable == callable) {
      slot = Slot();
      break;
    }
  }
  WaitUntilUnused(callable, hold);
}

void ZXRDispatcher::UnregisterHandle(int32_t handle) {
  SlotLockable lockable{&slotLock_};
  std::unique_lock<SlotLockable> hold(lockable);
  for (Slot& slot : slots_) {
    if (slot.callable != nullptr && slot.handle == handle) {
      ZXRCallable* callable = slot.callable;
      slot = Slot();
      WaitUntilUnused(callable, hold);
      return;
    }
  }
}

ZXRCallable* ZXRDispatcher::FindSlotCallable(int32_t handle) {
  const uint32_t s = SlotOf(handle);
  if (s == kNoSlot) return nullptr;
  Slot& slot = slots_[s];
  if (slot.callable == nullptr || slot.handle != handle) return nullptr;
  slot.lastUse = Now();
  return slot.callable;
}

ZXRCallable* ZXRDispatcher::LookupCallable(int32_t handle) {
  ZFastMutexLock hold(slotLock_);
  return FindSlotCallable(handle);
}

// --- calls in progress ---------------------------------------------------------------

bool ZXRDispatcher::IsInUse(const ZXRCallable* callable) const {
  for (const InFlight* f = inFlight_.GetHead(); f != nullptr; f = f->next) {
    if (f->callable == callable) return true;
  }
  return false;
}

bool ZXRDispatcher::IsInUseElsewhere(const ZXRCallable* callable) const {
  const std::thread::id self = std::this_thread::get_id();
  for (const InFlight* f = inFlight_.GetHead(); f != nullptr; f = f->next) {
    if (f->callable == callable && f->thread != self) return true;
  }
  return false;
}

void ZXRDispatcher::WaitUntilUnused(const ZXRCallable* callable, std::unique_lock<SlotLockable>& hold) {
  callEnded_.wait(hold, [&] { return !IsInUseElsewhere(callable); });
}

void ZXRDispatcher::EndCall(InFlight& call) {
  if (call.callable == nullptr) return;
  {
    ZFastMutexLock hold(slotLock_);
    inFlight_.Remove(&call);
    call.callable = nullptr;
  }
  callEnded_.notify_all();
}

// --- deferred deletion ---------------------------------------------------------------

void ZXRDispatcher::AddDeferredDeletion(ZXRCallable* callable) {
  if (callable == nullptr) return;
  ZFastMutexLock hold(deferredDeletions_.GetLock());
  for (int32_t i = 0; i < deferredDeletions_.GetCount(); ++i) {
    if (deferredDeletions_.GetAt(i) == callable) return;
  }
  deferredDeletions_.Add(callable);
}

void ZXRDispatcher::DeleteDeferred() {
  if (deferredDeletions_.GetCount() == 0) return;
  ZorvikArray<ZXRCallable> doomed(false, 10);
  {
    ZFastMutexLock holdList(deferredDeletions_.GetLock());
    ZFastMutexLock holdSlots(slotLock_);
    int32_t i = 0;
    while (i < deferredDeletions_.GetCount()) {
      ZXRCallable* callable = deferredDeletions_.GetAt(i);
      if (IsInUse(callable)) {
        ++i;
        continue;
      }
      deferredDeletions_.RemoveAt(i);
      // An object deleted while still registered must not stay reachable.
      for (Slot& slot : slots_) {
        if (slot.callable == callable) slot = Slot();
      }
      doomed.Add(callable);
    }
  }
  doomed.RemoveAll(true);
}

// --- requests ------------------------------------------------------------------------

CStr ZXRDispatcher::HandleRequest(ZXRCallable* defaultTarget, ZXRMethodCall& call) {
  ZXRMethodResponse response;
  response.BeginParams();

  ZXMLElement* root = call.GetDocument().FindElement(nullptr, "methodCall");
  if (root == nullptr) ZV_THROW_PLAIN(xXMLParseFailed);
  const ZXMLElement* methodName = root->FindChild("methodName");
  if (methodName == nullptr) ZV_THROW_PLAIN(xXMLParseFailed);
  ZXMLElement* params = root->FindChild("params");
  if (params == nullptr) ZV_THROW_PLAIN(xXMLParseFailed);
  const CStr name = methodName->GetText();
  call.SetMethodName(name.c_str());
  call.SetXmlParamSource(params);

  // The call in progress is recorded under the same lock hold as the
  // lookup, so an unregistration either comes first (the handle is no
  // longer found) or waits for the call to end.
  struct CallGuard {
    ZXRDispatcher* dispatcher;
    InFlight entry;
    ~CallGuard() { dispatcher->EndCall(entry); }
  } guard{this, {}};
  if (defaultTarget != nullptr) defaultTarget->AdmitCall(call);
  ZXRCallable* target = defaultTarget;
  if (call.ContainsParam("objectHandle")) {
    const int32_t handle = ZXRValue::IntFromValueXml(call.GetElementForParamByName("objectHandle"));
    ZFastMutexLock hold(slotLock_);
    target = FindSlotCallable(handle);
    if (target != nullptr) {
      guard.entry.callable = target;
      guard.entry.thread = std::this_thread::get_id();
      inFlight_.Append(&guard.entry);
    }
  }
  if (target == nullptr) ZV_THROW(xBadObjectHandle, "Unable to find target object methodCall (%s)", name.c_str());

  target->HandleMethodCall(*this, call, response);
  EndCall(guard.entry);
  response.Finish();
  DeleteDeferred();
  return response.GetText();
}

CStr ZXRDispatcher::HandleRequestXml(ZXRCallable* defaultTarget, const char* text) {
  ZV_ASSERT(text != nullptr);
  const int64_t maxRequest = maxRequestBytes_.load();
  if (maxRequest > 0 && static_cast<int64_t>(std::strlen(text)) > maxRequest) {
    RefuseOverLimit(__LINE__, "the request is larger than the service accepts", maxRequest);
  }
  // Declared before the call: the document gives its memory back first. The
  // share enters the budget's queue only once the call holds more than a
  // small call does.
  ZorvikMemoryShare share(budget_, roomWaitMs_.load());
  ZXRMethodCall call;
  ZXMLDocument& document = call.GetDocument();
  document.SetMemoryShare(&share);
  if (document.Parse(text, false) != 1) {
    if (document.WasOutOfMemory()) {
      RefuseOverLimit(__LINE__, kBudgetFull,
                      budget_.GetLimit());
    }
    ParseError(__LINE__, ZXMLDocument::GetErrorString(document.GetLastError()), text);
  }
  return HandleRequest(defaultTarget, call);
}

CStr ZXRDispatcher::HandleRequestStream(ZXRCallable* defaultTarget, Reader reader, void* context) {
  ZV_ASSERT(reader != nullptr);
  // What the call holds goes back to the budget when the call ends,
  // whichever way (the document before its share). The share enters the
  // budget's queue when the call first holds more than a small call does,
  // not while its body is on the way: a slow body keeps nobody waiting.
  ZorvikMemoryShare share(budget_, roomWaitMs_.load());
  ZXRMethodCall call;
  call.GetDocument().SetMemoryShare(&share);
  ParseStream(call, reader, context);
  return HandleRequest(defaultTarget, call);
}

void ZXRDispatcher::ParseStream(ZXRMethodCall& call, Reader reader, void* context) {
  ZXMLDocument& document = call.GetDocument();
  if (!document.BeginParse(true)) ParseError(__LINE__, ZXMLDocument::GetErrorString(document.GetLastError()), "");
  const int64_t maxRequest = maxRequestBytes_.load();
  const auto check = [&](int status) {
    if (status == 1) return;
    // A document the budget refused is a call over the memory limit, not a
    // malformed one.
    if (document.WasOutOfMemory()) {
      RefuseOverLimit(__LINE__, kBudgetFull,
                      budget_.GetLimit());
    }
    throw ZVException(ZVCode::xXMLParseFailed, __FILE__, __LINE__, "ZXRDispatcher::HandleRequest",
                      "xXMLParseFailed", "Parse Error: %s (%lld bytes)",
                      ZXMLDocument::GetErrorString(document.GetLastError()),
                      static_cast<long long>(document.GetLastFeedBytes()));
  };
  char piece[kReadPieceSize + 1];
  int64_t read = 0;
  for (;;) {
    int32_t count = 0;
    const bool more = reader(piece, &count, kReadPieceSize, context);
    if (!more && count <= 0) break;
    if (count < 0) count = 0;
    if (count > kReadPieceSize) count = kReadPieceSize;
    piece[count] = 0;
    // A piece counts up to its first NUL, as when each piece was parsed as a
    // text of its own.
    const int64_t length = static_cast<int64_t>(std::strlen(piece));
    read += length;
    if (maxRequest > 0 && read > maxRequest) {
      RefuseOverLimit(__LINE__, "the request is larger than the service accepts", maxRequest);
    }
    check(document.ParseBuffered(piece, false));
    if (!more) break;
  }
  check(document.ParseBuffered(nullptr, true));
}
