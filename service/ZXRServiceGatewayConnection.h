// ZXRServiceGatewayConnection: the service's relay link. It logs in with the
// configured account, joins the account's channels ("acct:" and each public
// key), answers the matchmaker handshake (ZVMatchmaker) and runs the ZXR
// calls of the monitors it admitted through its own protocol front, each
// guest a caller of its own. The service makes this front its front proxy.
//
// Relay messages (all replies go to the sender, with the received protocol
// and message id):
//   protocol 3, kind 8 hello     -> kind 9  {"name", "hostname" "", "ip" "", "signThis"}
//   protocol 3, kind 10 response -> kind 11 {"name", "hostname", "ip", "verified"}
//                                   (host details only when verified)
//   protocol 3, any other kind   -> kind 3  {"name", "hostname" "", "ip" ""}
//   protocol 2, a ZXR call       -> kind 3  the reply; outside the guest list
//                                   the fault 136 "Not in the guest list."
//
// Invariants:
//   1. A ZXR call is run only for a sender the matchmaker lists as a guest,
//      and under that guest's own caller id.
//   2. Every guest the matchmaker drops (idle, new key set, reconnect) is
//      dropped at the front too, so its "Hello" no longer counts.
//   3. A connection refused with 134 drops the login ticket: the next
//      attempt logs in again.
//   4. Only guests' messages are reassembled beyond the connection's small
//      budget for strangers (which the relay's own zero address shares) or
//      inflated; a stranger's messages of several frames or deflated are
//      dropped unread, so a ZXR call of a stranger gets the fault 136 only
//      when it came in one plain frame. A link that ends drops every guest.
//   5. Once EndAttempts was called no attempt connects or waits for the
//      relay, and IsConnected is false.
//   6. The receive thread never posts: replies go out from the reply queue
//      (ZVGatewayReplyQueue), guests' first; a message from a sender that
//      is no guest is read and answered only while the queue gives that
//      sender a turn, so strangers cannot hold up a guest's calls behind
//      the relay's round trips. A link that ends drops the waiting replies.
//
// Threads: AttemptToConnect runs on the service loop, OnGatewayMessage on
// the receive thread (one message at a time), the posts of replies on the
// reply queue's thread, OnConfigurationChanged on the manager's threads.
// The matchmaker has its own lock; nameLock_ guards the service name; no
// lock is held while sending. The receive thread never
// waits for the thread that makes an attempt: the configuration seam it
// reads the service name through must not take a lock held across an
// attempt. A handshake message that cannot be answered is traced (level 4),
// not reported, unless it comes from a guest: anyone on the relay can send
// one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CStr.h"
#include "net/ZVGatewayConnectionObserver.h"
#include "net/ZVGatewayMessageHandler.h"
#include "net/ZVGatewayReplyQueue.h"
#include "service/ZVMatchmaker.h"
#include "service/ZVServiceGatewayConnection.h"
#include "service/ZVServiceProxy.h"

class GlobalConfig;
class ZXRStruct;

// What a login gives the link.
struct ZVRelayLogin {
  CStr ticket;                // empty: no login
  std::vector<CStr> keys;     // the account's public key texts
  CStr proxyURL;              // empty: none
  CStr relayHost;             // the relay's "host[:port]"
  CStr serviceProofKey;       // the account's service key (ZVHelloProof); empty: none
};

// What tests replace. Empty members get the real ones.
struct ZVRelayLinkEnvironment {
  // A copy of the service's active configuration; null when there is none.
  std::function<std::unique_ptr<GlobalConfig>()> configuration;
  // The login: true with the ticket, keys and proxy URL filled. Default: the
  // configured account through ZVWebServices::GetLoginTicket.
  std::function<bool(const GlobalConfig& configuration, ZVRelayLogin& out)> login;
  // The relay's host, through the proxy URL. Default: the server-side
  // setting "gatewayserver".
  std::function<CStr(const CStr& proxyURL)> relayHost;
  // The pause between join attempts.
  std::function<void(uint32_t ms)> sleepMs;
  // Monotonic milliseconds for nonces and guests.
  ZVMatchmaker::Clock clockMs;
  // Monotonic milliseconds for the turns of strangers' replies.
  ZVGatewayReplyQueue::Clock replyClockMs;
  // Unix seconds for the front.
  ZVServiceProxy::Clock frontClock;
  ZVServiceGatewayConnection::RetryDelays retryDelays;
  // The retry delay after an attempt that could not log in (no
  // configuration yet, a refused login), as without a ticket.
  int32_t noLoginRetrySeconds = ZVServiceGatewayConnection::kNoTicketRetrySeconds;
  // This host's name and dotted address for verdicts. Default: gethostname
  // and its resolution.
  std::function<void(CStr& hostName, CStr& ip)> hostDetails;
};

class ZXRServiceGatewayConnection : public ZVServiceGatewayConnection,
                                    public ZVServiceProxy,
                                    public ZVGatewayMessageHandler {
 public:
  static constexpr int32_t kJoinRetries = 5;
  static constexpr uint32_t kJoinRetryPauseMs = 500;
  static constexpr const char* kNotGuest = "Not in the guest list.";

  explicit ZXRServiceGatewayConnection(ZXRDispatcher& dispatcher, ZVRelayLinkEnvironment environment = {});
  ~ZXRServiceGatewayConnection() override;

  // Logs in when no ticket is held (false, and the delay for no login, when
  // that is not possible),
  // connects and joins every account channel: a failed join starts the joins
  // again from the first key after 500 ms, up to 5 times; the sixth failure
  // is rethrown.
  bool AttemptToConnect(int32_t& retryDelay) override;

  void OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) override;
  bool IsGuest(const ZVGatewayMessage& message) const { return matchmaker_.IsGuest(message.address); }

  // EndAttempts, then ends the receive thread and the reply queue's (the
  // destructor does it too); the owner calls it before the things the
  // link's callbacks use go.
  void Shutdown();
  // From now on no attempt connects: one in progress stops waiting for the
  // relay and fails, later ones return false at once, and the link counts
  // as down. Does not wait for any thread; any thread (a stop signal's too).
  void EndAttempts();

  // The name the handshake announces: the configuration's "computerName",
  // else this computer's name. Computed again by every call.
  CStr GetServiceName();
  // Queues "configurationChanged"; the next handshake message computes the
  // service name again (not here: the manager may be reporting under its
  // own lock, which the configuration copy takes).
  void OnConfigurationChanged() override;

  ZVMatchmaker& GetMatchmaker() { return matchmaker_; }
  ZVGatewayReplyQueue& GetReplies() { return replies_; }
  // The ZorvikManagerEvents part, for the service's manager.
  ZVServiceProxy& GetFront() { return *this; }

 private:
  class LinkObserver : public ZVGatewayConnectionObserver {
   public:
    explicit LinkObserver(ZXRServiceGatewayConnection& link) : link_(link) {}
    void OnConnectionLost() override {
      link_.DropGuests();
      link_.replies_.Clear();
    }
    void OnConnected() override {}

   private:
    ZXRServiceGatewayConnection& link_;
  };

  bool Login();
  void JoinAccountChannels();
  void DropGuests();
  void DropAtFront(const std::vector<ZVGuestCaller>& dropped);
  CStr CachedServiceName();
  CStr HandleMatchmaker(const ZVGatewayMessage& message, uint16_t& replyKind);
  CStr HandleCall(const ZVGatewayMessage& message);
  void SendReply(const ZVGatewayMessage& request, uint16_t kind, const CStr& text);

  ZVRelayLinkEnvironment environment_;
  ZVMatchmaker matchmaker_;
  ZVGatewayReplyQueue replies_;
  LinkObserver observer_{*this};

  std::mutex nameLock_;  // guards serviceName_ and serviceNameKnown_
  CStr serviceName_;     // may be empty when configured so
  bool serviceNameKnown_ = false;
  std::atomic<bool> attemptsEnded_{false};
};
