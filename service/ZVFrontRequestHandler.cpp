#include "service/ZVFrontRequestHandler.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "service/ZVHelloProof.h"
#include "service/ZVServiceClient.h"

namespace {

// The session a request of this thread holds (HandleCall's), so that one
// made for it during the call lives as long as the call (invariant 3).
thread_local std::shared_ptr<void>* requestHold = nullptr;

}  // namespace

ZVFrontRequestHandler::ZVFrontRequestHandler(ZVServiceProxy& front, Clock clock)
    : front_(front), clock_(std::move(clock)) {}

ZVFrontRequestHandler::~ZVFrontRequestHandler() {
  Table sessions;
  std::map<const void*, SessionPtr> bindings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    sessions.swap(sessions_);
    bindings.swap(bindings_);
  }
}

int64_t ZVFrontRequestHandler::Now() const {
  return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr));
}

CStr ZVFrontRequestHandler::HandleCall(ZVServiceClient& caller, ZXRDispatcher::Reader reader, void* context) {
  const CStr value(caller.GetHeader(kSessionHeader, ""));
  std::shared_ptr<void> held = Resolve(&caller, value);
  const ZVCaller as = held != nullptr ? held.get() : static_cast<ZVCaller>(&caller);
  std::shared_ptr<void>* previous = requestHold;
  requestHold = &held;
  struct Restore {
    std::shared_ptr<void>* previous;
    ~Restore() { requestHold = previous; }
  } restore{previous};
  return front_.HandleRequestStream(as, reader, context, this);
}

void ZVFrontRequestHandler::OnCallerClosed(ZVServiceClient& caller) {
  SessionPtr unbound;
  bool bound = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto found = bindings_.find(&caller); found != bindings_.end()) {
      unbound = std::move(found->second);
      bindings_.erase(found);
      bound = true;
    }
  }
  // A session outlives its connections; an unbound connection was a caller
  // of its own.
  if (!bound) front_.DropCaller(&caller);
}

ZVFrontRequestHandler::SessionPtr ZVFrontRequestHandler::Resolve(const void* connection, const CStr& value) {
  std::lock_guard<std::mutex> hold(lock_);
  SessionPtr session;
  if (auto bound = bindings_.find(connection); bound != bindings_.end()) {
    session = bound->second;
  } else if (!value.IsEmpty()) {
    if (auto known = sessions_.find(value); known != sessions_.end()) {
      session = known->second;
      bindings_[connection] = session;
    }
  }
  if (session != nullptr) session->lastUse = Now();
  return session;
}

ZVFrontRequestHandler::Table::iterator ZVFrontRequestHandler::FindCaller(Table& table, ZVCaller caller) {
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (it->second.get() == caller) return it;
  }
  return table.end();
}

std::pair<CStr, ZVCaller> ZVFrontRequestHandler::SessionFor(ZVCaller caller) {
  std::vector<SessionPtr> gone;
  std::pair<CStr, ZVCaller> result;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto known = FindCaller(sessions_, caller); known != sessions_.end()) return {known->first, caller};
    // caller is the connection that proved the password: the new session is
    // bound to it.
    const SessionPtr made = MakeLocked(caller, gone);
    result = {made->value, made.get()};
  }
  gone.clear();  // objects no request holds go here, without lock_
  // What the connection's own record held (a refused "Hello" admits
  // nothing) is not carried over.
  front_.DropCaller(caller);
  return result;
}

ZVFrontRequestHandler::SessionPtr ZVFrontRequestHandler::MakeLocked(ZVCaller caller, std::vector<SessionPtr>& gone) {
  PruneLocked(gone);
  auto made = std::make_shared<Session>(front_, ZVHelloProof::NewNonce(), Now(), ++made_);
  sessions_[made->value] = made;
  bindings_[caller] = made;
  if (requestHold != nullptr) *requestHold = made;
  return made;
}

void ZVFrontRequestHandler::PruneLocked(std::vector<SessionPtr>& gone) {
  std::set<const Session*> connected;
  for (const auto& binding : bindings_) connected.insert(binding.second.get());
  const int64_t now = Now();
  std::vector<SessionPtr> idle;
  for (const auto& entry : sessions_) {
    const Session* session = entry.second.get();
    if (now - session->lastUse > kSessionIdleSeconds && connected.count(session) == 0) idle.push_back(entry.second);
  }
  for (const SessionPtr& session : idle) DropLocked(session, gone);
  if (static_cast<int32_t>(sessions_.size()) < kMaxSessions) return;
  // Invariant 2: the newest of those no open connection holds and whose
  // caller did not prove the password, as many as needed.
  std::vector<SessionPtr> droppable;
  for (const auto& entry : sessions_) {
    if (connected.count(entry.second.get()) == 0 && !front_.HasProvedLock(entry.second.get())) {
      droppable.push_back(entry.second);
    }
  }
  std::sort(droppable.begin(), droppable.end(),
            [](const SessionPtr& x, const SessionPtr& y) { return x->made > y->made; });
  for (const SessionPtr& session : droppable) {
    if (static_cast<int32_t>(sessions_.size()) < kMaxSessions) break;
    DropLocked(session, gone);
  }
}

void ZVFrontRequestHandler::DropLocked(const SessionPtr& session, std::vector<SessionPtr>& gone) {
  gone.push_back(session);
  for (auto it = bindings_.begin(); it != bindings_.end();) {
    it = it->second == session ? bindings_.erase(it) : std::next(it);
  }
  sessions_.erase(session->value);
}

int32_t ZVFrontRequestHandler::GetSessionCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int32_t>(sessions_.size());
}

int32_t ZVFrontRequestHandler::GetBoundConnectionCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int32_t>(bindings_.size());
}
