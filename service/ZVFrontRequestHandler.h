// ZVFrontRequestHandler: the local endpoint's handler when the protocol
// front answers its calls, and the sessions of the monitors that use it.
//
// Each connection is its own caller until its client holds a session: a
// successful "Hello" binds the connection to a new session and answers the
// session's random value ("session"). A monitor's transport opens a second
// connection when two of its calls overlap and a new one after the endpoint
// closed an idle one; presenting the value in the header kSessionHeader
// makes such a connection that same caller, so one monitor says "Hello" once
// while another monitor, or a connection whose own "Hello" was refused, is
// admitted to nothing.
//
// Before its "Hello" a client asks for a nonce ("GetHelloNonce"), and its
// "Hello" may come on another connection: the nonce proves itself
// (ZVHelloNonces), so nothing is kept between the two. The session a
// successful "Hello" makes is bound to the connection that proved it.
//
// Invariants:
//   1. A connection is bound to at most one session, from the request that
//      bound it until it closes (or the session is dropped); a value nobody
//      was handed binds nothing.
//   2. A session that an open connection is bound to, or whose caller
//      proved the password (the front's record), is never dropped to make
//      room. Making one more (only a successful "Hello" does) when
//      kMaxSessions are known drops the newest of the others first, so a
//      caller's own free "Hello"s replace each other and push out no older
//      session; only protected sessions can make the table pass
//      kMaxSessions (each holds an open connection or a proved password).
//      A session unused for kSessionIdleSeconds with no open connection is
//      dropped when the next one is made; its client says "Hello" again.
//   3. The front's record of a session (its "Hello" and proofs) is dropped
//      when the object goes, which is after the last request that uses it
//      has ended, so no record outlives its object and none can pass to a
//      later one at the same address.
//
// Threads: calls arrive on the server's worker threads; lock_ guards the
// sessions and bindings and is never held while the front runs a call (the
// front asks SessionFor from inside a call, which takes lock_, then the
// front's caller lock after it). Lock order: lock_, then the front's caller
// lock (PruneLocked asks the front which sessions proved the password).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/CStr.h"
#include "service/ZVServiceProxy.h"
#include "service/ZVServiceRequestHandler.h"

class ZVFrontRequestHandler : public ZVServiceRequestHandler, public ZVSessionBinder {
 public:
  static constexpr const char* kSessionHeader = "X-Zorvik-Session";
  static constexpr int32_t kMaxSessions = 64;
  static constexpr int64_t kSessionIdleSeconds = 3600;

  // Unix seconds; null reads the system clock.
  using Clock = std::function<int64_t()>;

  // front is not owned and outlives the server.
  explicit ZVFrontRequestHandler(ZVServiceProxy& front, Clock clock = nullptr);
  ~ZVFrontRequestHandler() override;

  CStr HandleCall(ZVServiceClient& caller, ZXRDispatcher::Reader reader, void* context) override;
  void OnCallerClosed(ZVServiceClient& caller) override;

  // ZVSessionBinder.
  std::pair<CStr, ZVCaller> SessionFor(ZVCaller caller) override;

  int32_t GetSessionCount();
  // Open connections bound to a session.
  int32_t GetBoundConnectionCount();

 private:
  struct Session {
    Session(ZVServiceProxy& owner, CStr sessionValue, int64_t now, uint64_t order)
        : front(owner), value(std::move(sessionValue)), lastUse(now), made(order) {}
    ~Session() { front.DropCaller(this); }  // invariant 3
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ZVServiceProxy& front;
    const CStr value;
    int64_t lastUse;     // clock seconds, for the idle bound
    const uint64_t made;  // sessions made before this one: newer is larger
  };
  using SessionPtr = std::shared_ptr<Session>;

  using Table = std::map<CStr, SessionPtr>;  // by value

  int64_t Now() const;
  // The session of a request of connection that presents value (may be
  // empty), or null; binds the connection to a known one (invariant 1).
  SessionPtr Resolve(const void* connection, const CStr& value);
  // The entry of table whose object is caller, or end.
  static Table::iterator FindCaller(Table& table, ZVCaller caller);
  // A new session for the connection caller, bound to it, after the bounds
  // made room (invariant 2); caller holds lock_.
  SessionPtr MakeLocked(ZVCaller caller, std::vector<SessionPtr>& gone);
  // Drops the sessions over the bounds before one more is made (invariant
  // 2). Caller holds lock_; the dropped objects go into gone, to be let go
  // without it.
  void PruneLocked(std::vector<SessionPtr>& gone);
  void DropLocked(const SessionPtr& session, std::vector<SessionPtr>& gone);

  ZVServiceProxy& front_;
  Clock clock_;
  std::mutex lock_;
  Table sessions_;                              // admitted by "Hello"
  std::map<const void*, SessionPtr> bindings_;  // connection -> session
  uint64_t made_ = 0;                           // sessions made so far
};
