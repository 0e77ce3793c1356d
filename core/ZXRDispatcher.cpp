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

uint32_t SlotOf(int32_t handle) { return static_cast<uint32_t>(handle) & 0xFF; }

}  // namespace

ZXRDispatcher::ZXRDispatcher(Clock clock) : clock_(std::move(clock)), deferredDeletions_(false) {}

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
  ZXRMethodCall call;
  ZXMLDocument& document = call.GetDocument();
  if (document.Parse(text, false) != 1) {
    ParseError(__LINE__, ZXMLDocument::GetErrorString(document.GetLastError()), text);
  }
  return HandleRequest(defaultTarget, call);
}

CStr ZXRDispatcher::HandleRequestStream(ZXRCallable* defaultTarget, Reader reader, void* context) {
  ZV_ASSERT(reader != nullptr);
  ZXRMethodCall call;
  ZXMLDocument& document = call.GetDocument();
  if (!document.BeginParse(true)) ParseError(__LINE__, ZXMLDocument::GetErrorString(document.GetLastError()), "");
  char piece[kReadPieceSize + 1];
  piece[0] = 0;
  for (;;) {
    int32_t count = 0;
    const bool more = reader(piece, &count, kReadPieceSize, context);
    if (!more && count <= 0) break;
    if (count < 0) count = 0;
    if (count > kReadPieceSize) count = kReadPieceSize;
    piece[count] = 0;
    if (document.ParsePiece(piece, false) != 1) {
      ParseError(__LINE__, ZXMLDocument::GetErrorString(document.GetLastError()), piece);
    }
    if (!more) break;
  }
  if (document.ParsePiece("", true) != 1) {
    ParseError(__LINE__, ZXMLDocument::GetErrorString(document.GetLastError()), piece);
  }
  return HandleRequest(defaultTarget, call);
}
