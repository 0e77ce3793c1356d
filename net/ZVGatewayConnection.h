// ZVGatewayConnection: one party's link to the relay gateway.
//
// The relay is an HTTPS service that forwards binary messages between the
// parties connected to it; parties find each other through named channels.
// A background thread ("ZVGatewayConnection") keeps a long-poll download
// open on "/gateway/receive" and cuts the frames that stream in into
// messages; messages are sent by posting frames to "/gateway/send"; a sender
// can wait for the reply to one message; received messages go to the
// handlers registered for their protocol; observers hear when the link comes
// up or goes down. The service's relay link, the monitor's service finder and
// the relay transport (ZXRGatewayTransport) are built on it.
//
// States: idle (no thread) -> Connect -> connecting (thread started, waiting
// for the relay to answer the long poll) -> connected -> (error, relay gone)
// -> observers told, then connected false and the loop ended in one step
// (so a Connect by anyone who saw the link down starts a new link) -> the
// owner calls Connect again, which reuses the token, resets the packet
// numbers and re-joins the channels. RequestExit or the destructor cancels the long poll
// and ends the thread without telling the observers.
//
// Receiving (OnReceiveData, HandleReceivedMessage; receive thread only):
// blanks between frames are skipped; a header whose first four bytes are not
// the magic starts a resynchronisation that scans forward byte by byte,
// including the header bytes already collected; frames whose packet number
// goes backwards are dropped; messages of several frames are reassembled by
// message id and sender; deflated texts are inflated; responses go to the
// sender waiting for them, anything else to the message handlers.
//
// Invariants:
//   1. Any byte sequence, in pieces cut anywhere, gives the same messages;
//      it never crashes, and the messages it leaves behind are at most
//      kMaxPartialMessages partial ones, the frame being collected and one
//      response per waiting sender, each of at most kMaxMessageLength bytes.
//      When the owner names its admitted senders (SetSenderAdmission):
//      a stranger (neither admitted nor the relay's zero address) has only
//      messages of one plain frame handled, its longer or deflated ones are
//      dropped unread; nothing but an admitted sender's message is ever
//      inflated; the partial messages of everyone not admitted (the zero
//      address included) hold at most kUnadmittedPartialBytes together, and a
//      frame that would pass that drops them all; admitted and other
//      senders' partial messages are counted apart (kMaxPartialMessages
//      each), so neither displaces the other's. A cell goes back to the pool
//      with at most kMaxPooledContents bytes of room.
//   2. Every message cell is in exactly one place: the pool's free list, the
//      frame being collected, the partial list, the response list, or the
//      hands of the thread handling it.
//   3. A response is kept only while a sender waits for that message id from
//      that address (its destination; a request to the relay itself, the zero
//      address, takes its reply by id whatever address the relay writes on
//      it); it reaches that sender once. Replies from anyone else, after the
//      sender gave up, or beyond the first one, are dropped.
//   4. The frames of one message go out together, with consecutive packet
//      numbers and the same message id (the send lock is held for the whole
//      message).
//
// Threads: the receive thread parses frames, queues responses and calls the
// handlers. Any number of threads may send and wait at once. The pool, the
// response list, the partial list, the channels and the observers each have
// their own lock; handlers and observers are called without any of them, and
// no lock is held across a wait for the network except the send lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikArray.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikList.h"
#include "net/ZVGatewayAddress.h"
#include "net/ZVGatewayChannel.h"
#include "net/ZVGatewayConnectionObserver.h"
#include "net/ZVGatewayMessage.h"
#include "net/ZVGatewayMessageHandler.h"
#include "net/ZorvikHTTP.h"

class ZVException;

// The connection's view of time; tests shorten the waits and move the clock.
struct ZVGatewayTiming {
  std::function<int64_t()> nowMs;    // a monotonic clock in milliseconds
  uint32_t replyWaitStepMs = 1000;   // a waiting sender looks at the clock this often
  uint32_t connectWaitStepMs = 500;  // Connect looks at the thread this often
  int32_t receiveStallSeconds = 70;  // stall limit of the long poll
  int32_t sendStallSeconds = 10;     // stall limit of a frame post
  int32_t joinTimeoutSeconds = 15;   // wait for a join reply
};

class ZVGatewayConnection : public AsyncThread {
 public:
  static constexpr int32_t kHandlerSlots = 16;
  static constexpr int32_t kFirstPoolBlock = 10;
  static constexpr int32_t kMaxPartialMessages = 32;
  static constexpr int32_t kSendTries = 3;
  // The longest message contents accepted from the relay (before and after
  // inflating); longer ones are dropped.
  static constexpr uint32_t kMaxMessageLength = 64u << 20;
  // What partial messages from senders not admitted may hold together.
  static constexpr uint32_t kUnadmittedPartialBytes = 4u << 20;
  // The most room a message cell keeps when it goes back to the pool (one
  // frame's payload); a larger buffer is freed.
  static constexpr uint32_t kMaxPooledContents = 64u << 10;

  ZVGatewayConnection();
  // Deletes the channels, stops the thread (cancelling the long poll), then
  // frees the messages, the lists and the HTTP clients.
  ~ZVGatewayConnection() override;

  // --- set by the owner before Connect ------------------------------------------
  // The setters take the send lock, so a sender still posting on a link that
  // went down never sees them half-written (a service logs in again then).
  void SetRelayHost(const CStr& host);
  const CStr& GetRelayHost() const { return relayHost_; }
  void SetTicket(const CStr& ticket);
  CStr GetTicket() const;
  // A proxy URL for both HTTP clients; null or empty clears it.
  void SetProxy(const char* proxy);
  const CStr& GetProxy() const { return proxy_; }
  void SetTiming(const ZVGatewayTiming& timing);
  // Adds the (protocol, handler) pair to the first free slot of the 16; a
  // pair already there or a full table changes nothing. Not owned.
  void RegisterMessageHandler(int32_t protocol, ZVGatewayMessageHandler* handler);
  // Clears the slot of that pair and waits until no call of the receive
  // thread is inside a handler, so the handler may go afterwards. Not to be
  // called from a handler.
  void UnregisterMessageHandler(int32_t protocol, ZVGatewayMessageHandler* handler);
  // The senders whose messages may be reassembled without the budget of
  // kUnadmittedPartialBytes and inflated (invariant 1). Unset: everyone.
  // Set before Connect; asked on the receive thread.
  void SetSenderAdmission(std::function<bool(const ZVGatewayAddress&)> admitted);
  // Observers are not owned; an observer is removed before it goes.
  void AddObserver(ZVGatewayConnectionObserver* observer);
  void RemoveObserver(ZVGatewayConnectionObserver* observer);

  // --- the link -------------------------------------------------------------------
  // Starts the link and waits until the relay has answered the long poll,
  // then re-joins the known channels and tells the observers. Returns at
  // once when the thread already runs (also the thread of a link given up
  // after a failed re-join, until it has ended: the link stays down then).
  // Raises 134 "xGatewayTransport" ("Connection to gateway failed.") when
  // the link does not come up; then the next Connect makes a new token. A failed re-join is reported and
  // ends the link without raising: it counts as down at once and its
  // thread is asked to end, not waited for (it may be inside a handler
  // waiting for the caller).
  void Connect();
  bool IsConnected() const { return connected_.load(); }
  // Extends the base: also wakes the waiting senders.
  void RequestExit() override;
  // The link counts as down from now on and its thread is asked to end
  // (the long poll is cancelled at its next idle call); nobody waits for it.
  void AbandonLink();

  // Posts the message as frames without waiting for a reply (replies and
  // one-way messages). Raises 89 when the contents do not match the composed
  // length, 134 when the relay refuses a frame, and the failure of a frame
  // post that failed three times in a row. Frames already posted stay posted.
  // A post ends early, and is not tried again, when the link is ended
  // (RequestExit, AbandonLink) or the caller's RequestDeadline is cancelled.
  void SendMessageW(ZVGatewayMessage& message);
  // Gives the message a new message id, posts it and waits up to timeout
  // seconds (longer while pieces of the reply keep arriving) for the
  // response with that id from the message's destination; copies it into
  // reply and answers true. Raises 134 "Message send timed out." or
  // "Connection to gateway lost.". ended (may be empty) is asked at every
  // wake-up of the wait; true gives up with 37 "xOperationAborted".
  bool SendMessageW(ZVGatewayMessage& message, ZVGatewayMessage& reply, int32_t timeout,
                    const std::function<bool()>& ended = nullptr);
  // Wakes every sender waiting for a reply, so that it looks at once at the
  // link, its time and its ended function.
  void WakeSenders();

  // Joins the named channel (asking the relay, 15 s) and answers its address.
  // An exit request (RequestExit), or the caller's RequestDeadline cancelled,
  // ends the wait with 37.
  ZVGatewayAddress JoinChannel(const CStr& name);
  // The joined channel of exactly that name, or null. The channel lives as
  // long as the connection.
  ZVGatewayChannel* FindChannel(const CStr& name);
  // "acct:%s": the channel name of an account.
  static CStr MakeAccountChannelName(const CStr& accountKey);

  // Tell every observer, in order; an observer's exception is reported and
  // the next one is still called.
  void OnConnected();
  void OnConnectionLost();

  // --- the receive side (receive thread only) -------------------------------------
  // Consumes any number of bytes of the long poll's body.
  void OnReceiveData(const char* data, uint32_t length);
  // Handles one complete frame taken from the pool; the cell is always given
  // back or passed on.
  void HandleReceivedMessage(ZVGatewayMessage* frame);

  // --- for tests and the trace ------------------------------------------------------
  int32_t GetPoolFreeCount() const { return pool_.GetFreeCount(); }
  int32_t GetPoolTotalCells() const { return pool_.GetTotalCells(); }
  int32_t GetPartialMessageCount() const { return partialMessages_.GetCount(); }
  // The bytes the partial messages hold: of every sender, and of the senders
  // not admitted.
  int64_t GetPartialMessageBytes(bool unadmittedOnly);
  int32_t GetResponseCount();
  int32_t GetWaitingSenderCount() const { return waitingSenders_.load(); }
  uint8_t GetLastReceivedPacketNumber() const { return lastReceivedPacket_.load(); }

 protected:
  // The receive loop.
  void ExecuteAsyncThread() override;

 private:
  struct HandlerSlot {
    int32_t protocol = 0;
    ZVGatewayMessageHandler* handler = nullptr;
  };
  // A sender waiting for the response to messageId from address.
  struct Waiter {
    // Whether a response with that id from that sender is this waiter's: the
    // id, and the party asked; a request to the relay itself (the zero
    // address) takes its reply by id alone, since the relay may write its
    // own address on it.
    bool Accepts(uint32_t id, const ZVGatewayAddress& from) const {
      return id == messageId && (address.IsZero() || from == address);
    }

    uint32_t messageId = 0;
    ZVGatewayAddress address;
    Waiter* prev = nullptr;
    Waiter* next = nullptr;
  };

  static void OnReceiveIdle(void* connection);
  static void OnSendIdle(void* connection);
  static void ReceiveSink(const char* data, uint32_t count, const TransferInfo& info);
  static void ReceiveHeaders(int32_t status, int64_t totalLength, const CStr& headers, void* connection);

  int64_t NowMs() const;
  void SetConnected();
  void MarkEnded();
  void NotifyObservers(void (ZVGatewayConnectionObserver::*event)(), const char* frame);
  void ReleaseMessage(ZVGatewayMessage* message);
  void StampActivity(ZVException& e);
  void DeliverResponse(ZVGatewayMessage* message);
  void CallHandlers(ZVGatewayMessage* message);
  void UpdatePresence(const ZVGatewayMessage& frame);
  // Reassembly; answers the complete message or null.
  ZVGatewayMessage* Reassemble(ZVGatewayMessage* frame);
  // Admitted: any sender when no admission is set, else the senders it
  // names (never the relay's zero address). A stranger: neither admitted nor
  // the relay.
  bool IsAdmitted(const ZVGatewayAddress& sender) const;
  bool IsStranger(const ZVGatewayAddress& sender) const;
  // Under the partial list's lock.
  int32_t PartialCountLocked(bool admitted);
  void DropOldestPartialLocked(bool admitted);
  int64_t PartialBytesLocked(bool unadmittedOnly);
  void DropUnadmittedPartialsLocked();
  bool PopResponseTo(const Waiter& waiter, ZVGatewayMessage& reply);
  uint32_t PartialReplyLength(const Waiter& waiter);
  void ForgetWaiter(Waiter& waiter);
  void DropIncomingFrame();

  std::atomic<int32_t> messageIdCounter_{0};
  CStr relayHost_;
  CStr ticket_;
  CStr proxy_;
  CStr sendQuery_;
  CStr receiveQuery_;

  // Waiting senders and the responses queued for them (responseLock_).
  std::mutex responseLock_;
  std::condition_variable responseArrived_;
  ZorvikList<Waiter> waiters_;
  ZorvikList<ZVGatewayMessage> responses_;
  std::atomic<int32_t> waitingSenders_{0};

  std::atomic<bool> connected_{false};
  std::atomic<bool> reportConnectErrors_{true};
  std::atomic<bool> connecting_{false};

  // Connect waits here for the link to come up or the thread to end.
  std::mutex stateLock_;
  std::condition_variable stateChanged_;
  bool loopEnded_ = true;

  std::mutex handlerLock_;
  std::mutex dispatchLock_;  // held by the receive thread while it calls handlers
  HandlerSlot handlers_[kHandlerSlots];
  ZorvikArray<ZVGatewayConnectionObserver, ZFastMutex> observers_;

  mutable ZFastMutex sendLock_;  // also guards relayHost_, ticket_ and proxy_ against senders
  ZorvikHTTP receiveClient_;
  ZorvikHTTP sendClient_;

  ZorvikCellPool<ZVGatewayMessage, ZFastMutex> pool_;
  ZorvikList<ZVGatewayMessage, ZFastMutex> partialMessages_;
  ZVGatewayMessage* incoming_ = nullptr;          // the frame being collected
  uint32_t incomingCount_ = 0;                    // its bytes collected so far
  std::atomic<uint8_t> lastReceivedPacket_{255};  // read by tests on other threads
  uint8_t sendPacketCounter_ = 255;
  std::atomic<bool> zeroByteWarned_{false};  // the NUL payload warning was written once

  std::function<bool(const ZVGatewayAddress&)> admitted_;  // empty: everyone

  ZorvikList<ZVGatewayChannel, ZFastMutex> channels_;
  std::atomic<int32_t> activityID_{0};

  ZVGatewayTiming timing_;
};
