// The link of ZVGatewayConnection: connecting, the receive loop, waiting for
// replies, channels, handlers and observers. Frames are in
// ZVGatewayConnectionFrames.cpp.
#include "net/ZVGatewayConnection.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/ZVActivityID.h"
#include "core/ZVException.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/RequestDeadline.h"

// An assertion (89 "xAssertFailed") whose details are the text given.
#define GATEWAY_ASSERT(condition, text)                                                                        \
  do {                                                                                                         \
    if (!(condition)) {                                                                                        \
      throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xAssertFailed", nullptr, \
                        CStr(text));                                                                           \
    }                                                                                                          \
  } while (0)

ZVGatewayConnection::ZVGatewayConnection()
    : AsyncThread("ZVGatewayConnection"), observers_(false), pool_(kFirstPoolBlock) {
  timing_.nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  for (ZorvikHTTP* client : {&receiveClient_, &sendClient_}) {
    client->reuseConnection = true;
    // The transfer trace would show the token, which lets anyone post as
    // this party.
    client->verboseTrace = false;
  }
  sendClient_.allowExpectContinue = false;
}

ZVGatewayConnection::~ZVGatewayConnection() {
  Stop();
  channels_.RemoveAll();
  // The message cells belong to the pool, which frees them with its blocks.
  responses_.RemoveAll(false);
  partialMessages_.RemoveAll(false);
  incoming_ = nullptr;
}

void ZVGatewayConnection::SetRelayHost(const CStr& host) {
  ZScopedLock<ZFastMutex> hold(sendLock_);
  relayHost_ = host;
}

void ZVGatewayConnection::SetTicket(const CStr& ticket) {
  ZScopedLock<ZFastMutex> hold(sendLock_);
  ticket_ = ticket;
}

CStr ZVGatewayConnection::GetTicket() const {
  ZScopedLock<ZFastMutex> hold(sendLock_);
  return ticket_;
}

void ZVGatewayConnection::SetProxy(const char* proxy) {
  ZScopedLock<ZFastMutex> hold(sendLock_);
  proxy_ = proxy == nullptr ? "" : proxy;
  receiveClient_.SetProxyURL(proxy_.c_str());
  sendClient_.SetProxyURL(proxy_.c_str());
}

void ZVGatewayConnection::SetTiming(const ZVGatewayTiming& timing) {
  std::function<int64_t()> clock = timing_.nowMs;
  timing_ = timing;
  if (!timing_.nowMs) timing_.nowMs = clock;
}

int64_t ZVGatewayConnection::NowMs() const { return timing_.nowMs(); }

void ZVGatewayConnection::RegisterMessageHandler(int32_t protocol, ZVGatewayMessageHandler* handler) {
  std::lock_guard<std::mutex> hold(handlerLock_);
  for (const HandlerSlot& slot : handlers_) {
    if (slot.handler == handler && slot.protocol == protocol) return;
  }
  for (HandlerSlot& slot : handlers_) {
    if (slot.handler == nullptr) {
      slot.protocol = protocol;
      slot.handler = handler;
      return;
    }
  }
}

void ZVGatewayConnection::UnregisterMessageHandler(int32_t protocol, ZVGatewayMessageHandler* handler) {
  {
    std::lock_guard<std::mutex> hold(handlerLock_);
    for (HandlerSlot& slot : handlers_) {
      if (slot.handler == handler && slot.protocol == protocol) slot = HandlerSlot();
    }
  }
  // A call that took its copy of the slots before the clearing ends first.
  std::lock_guard<std::mutex> waitForCalls(dispatchLock_);
}

void ZVGatewayConnection::AddObserver(ZVGatewayConnectionObserver* observer) { observers_.Add(observer); }

void ZVGatewayConnection::RemoveObserver(ZVGatewayConnectionObserver* observer) {
  ZScopedLock<ZFastMutex> hold(observers_.GetLock());
  for (int32_t i = 0; i < observers_.GetCount(); ++i) {
    if (observers_.GetAt(i) == observer) {
      observers_.RemoveAt(i);
      return;
    }
  }
}

CStr ZVGatewayConnection::MakeAccountChannelName(const CStr& accountKey) { return CStrFormat("acct:%!", accountKey); }

// --- the link ------------------------------------------------------------------------

void ZVGatewayConnection::StampActivity(ZVException& e) {
  int32_t id = activityID_.load();
  if (id == 0) {
    id = NextActivityID();
    activityID_.store(id);
  }
  e.SetActivityID(id);
}

void ZVGatewayConnection::Connect() {
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    if (!loopEnded_) return;
  }
  // The receive loop of an earlier link has ended; its thread may still be
  // on its way out.
  if (IsJoinable()) Stop();
  messageIdCounter_.store(1);
  {
    // Other threads may be posting (their link being gone) meanwhile.
    ZScopedLock<ZFastMutex> hold(sendLock_);
    sendPacketCounter_ = 255;
    if (receiveQuery_.IsEmpty()) {
      char token[33];
      RandomHexString(token, 33);
      const CStr encodedToken = URLEncode(token, true, true);
      receiveQuery_.Format("ticket=%!&token=%!", URLEncode(ticket_.c_str(), true, true), encodedToken);
      sendQuery_.Format("token=%!", encodedToken);
    }
  }
  connected_.store(false);
  lastReceivedPacket_.store(255);
  DropIncomingFrame();
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    loopEnded_ = false;
  }
  try {
    if (!Start()) MarkEnded();
    {
      std::unique_lock<std::mutex> hold(stateLock_);
      while (!connected_.load() && !loopEnded_) {
        stateChanged_.wait_for(hold, std::chrono::milliseconds(timing_.connectWaitStepMs));
        // A caller that is being stopped (its RequestDeadline cancelled)
        // waits no longer; the thread ends with the link.
        if (RequestDeadline* scope = RequestDeadline::Current(); scope != nullptr && scope->Cancelled()) {
          hold.unlock();
          AbandonLink();
          ZV_THROW(xOperationAborted, "%s", "Shutdown.");
        }
      }
    }
    if (!connected_.load()) {
      receiveQuery_.Empty();
      ZV_THROW(xGatewayTransport, "%s", "Connection to gateway failed.");
    }
  } catch (ZVException& e) {
    StampActivity(e);
    ZV_RETHROW(e);
  }

  // Join the known channels again, in order. The channel lock is not held
  // across the joins: presence messages arriving meanwhile must not hold up
  // the receive thread (and with it the join replies).
  ZorvikStringArray names;
  {
    ZScopedLock<ZFastMutex> hold(channels_.GetLock());
    for (ZVGatewayChannel* channel = channels_.GetHead(); channel != nullptr; channel = channels_.Next(channel)) {
      names.Add(channel->name);
    }
  }
  for (int32_t i = 0; i < names.GetCount(); ++i) {
    const CStr& name = *names.GetAt(i);
    try {
      JoinChannel(name);
    } catch (ZVException& e) {
      StampActivity(e);
      ZREPORT(2, 2, e, "Error re-joining channel %!", name);
      AbandonLink();
      return;
    }
  }

  const int32_t id = activityID_.exchange(0);
  if (id != 0) {
    if (ZorvikManagerEvents* sink = ZorvikProcessSinks::CurrentEvents()) sink->OnClearException(id);
  }
  OnConnected();
}

void ZVGatewayConnection::RequestExit() {
  AsyncThread::RequestExit();
  WakeSenders();
}

void ZVGatewayConnection::SetConnected() {
  connecting_.store(false);
  if (connected_.load()) return;
  {
    // A link abandoned by its owner stays down (AbandonLink).
    std::lock_guard<std::mutex> hold(stateLock_);
    if (IsExitRequested() || connected_.exchange(true)) return;
    stateChanged_.notify_all();
  }
  ZTRACE(1, "%s", "Connection to gateway established.");
}

void ZVGatewayConnection::AbandonLink() {
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    AsyncThread::RequestExit();
    connected_.store(false);
  }
  WakeSenders();
}

void ZVGatewayConnection::MarkEnded() {
  {
    // The link goes down and the loop counts as ended in one step: whoever
    // sees the link down (a sender told "lost", IsConnected) and calls
    // Connect then starts a new link instead of finding the old thread
    // still "running" and returning without one.
    std::lock_guard<std::mutex> hold(stateLock_);
    loopEnded_ = true;
    connected_.store(false);
    connecting_.store(false);
    stateChanged_.notify_all();
  }
  WakeSenders();
}

void ZVGatewayConnection::WakeSenders() {
  std::lock_guard<std::mutex> hold(responseLock_);
  responseArrived_.notify_all();
}

void ZVGatewayConnection::OnReceiveIdle(void* connection) {
  if (static_cast<ZVGatewayConnection*>(connection)->IsExitRequested()) {
    ZV_THROW(xOperationAborted, "%s", "Shutdown.");
  }
}

void ZVGatewayConnection::OnSendIdle(void* connection) {
  // A frame post stalled by the relay ends when the link is ended (the
  // owner's shutdown), not after its stall limit and more tries.
  if (static_cast<ZVGatewayConnection*>(connection)->IsExitRequested()) {
    ZV_THROW(xOperationAborted, "%s", "Shutdown.");
  }
}

void ZVGatewayConnection::ReceiveSink(const char* data, uint32_t count, const TransferInfo& info) {
  static_cast<ZVGatewayConnection*>(info.userData)->OnReceiveData(data, count);
}

void ZVGatewayConnection::ReceiveHeaders(int32_t status, int64_t, const CStr&, void* connection) {
  // The relay has taken the long poll: the link is up.
  if (IsHTTPSuccess(status)) static_cast<ZVGatewayConnection*>(connection)->SetConnected();
}

void ZVGatewayConnection::ExecuteAsyncThread() {
  const CStr path = CStrFormat("/gateway/receive?%!", receiveQuery_);
  while (!IsExitRequested()) {
    connecting_.store(true);
    try {
      ZorvikHTTPResult result;
      receiveClient_.MakeRequest(result, true, ZorvikHTTP::kGet, relayHost_.c_str(), path.c_str(), nullptr,
                                 timing_.receiveStallSeconds, nullptr, this, ReceiveSink, nullptr, -1, ReceiveHeaders,
                                 false, nullptr, nullptr, OnReceiveIdle, this);
      // A refusal is not the relay closing a long poll: asking again at once
      // would only be refused again.
      if (!IsHTTPSuccess(result.status)) {
        ZV_THROW_SERVER_RESPONSE(xGatewayTransport, "Gateway refused the connection.", result.status, result.headers,
                                 result.body);
      }
    } catch (ZVException& e) {
      if (e.FindCode(ZVCode::xOperationAborted) != nullptr) {
        reportConnectErrors_.store(false);
        break;
      }
      if (reportConnectErrors_.load() || !connecting_.load()) {
        ZTRACE(3, "%!", ZVException::GetDescription(2, &e, "Error connecting to gateway."));
      }
      if (IsExitRequested()) break;
      reportConnectErrors_.store(false);
      // The link is gone: its sockets close now (not when a new link first
      // uses the clients), and nothing of its unfinished messages stays.
      receiveClient_.DropCachedHandle();
      sendClient_.DropCachedHandle();
      {
        ZScopedLock<ZFastMutex> hold(partialMessages_.GetLock());
        while (ZVGatewayMessage* partial = partialMessages_.RemoveHead()) ReleaseMessage(partial);
      }
      // The loop counts as ended before the observers hear of the loss: one
      // that calls Connect at once starts a new link instead of finding this
      // one still running and returning without one.
      MarkEnded();
      OnConnectionLost();
      return;
    }
  }
  MarkEnded();
}

// --- waiting for replies ---------------------------------------------------------------

bool ZVGatewayConnection::PopResponseTo(const Waiter& waiter, ZVGatewayMessage& reply) {
  for (ZVGatewayMessage* m = responses_.GetHead(); m != nullptr; m = responses_.Next(m)) {
    if (m->kind != ZVGatewayKindResponse || !waiter.Accepts(m->messageId, m->address)) continue;
    responses_.Remove(m);
    const bool complete = m->composedLength == m->contents.Length();
    if (complete) reply.CopyFrom(*m);
    ReleaseMessage(m);
    GATEWAY_ASSERT(complete, "msg->composedLength == msg->contents.Len()");
    return true;
  }
  return false;
}

uint32_t ZVGatewayConnection::PartialReplyLength(const Waiter& waiter) {
  ZScopedLock<ZFastMutex> hold(partialMessages_.GetLock());
  for (ZVGatewayMessage* m = partialMessages_.GetHead(); m != nullptr; m = partialMessages_.Next(m)) {
    if (m->kind == ZVGatewayKindResponse && waiter.Accepts(m->messageId, m->address)) {
      return m->contents.Length();
    }
  }
  return 0;
}

void ZVGatewayConnection::ForgetWaiter(Waiter& waiter) {
  waiters_.Remove(&waiter);
  ZVGatewayMessage* m = responses_.GetHead();
  while (m != nullptr) {
    ZVGatewayMessage* following = responses_.Next(m);
    if (waiter.Accepts(m->messageId, m->address)) {
      responses_.Remove(m);
      ReleaseMessage(m);
    }
    m = following;
  }
  waitingSenders_.fetch_sub(1);
}

int32_t ZVGatewayConnection::GetResponseCount() {
  std::lock_guard<std::mutex> hold(responseLock_);
  return responses_.GetCount();
}

bool ZVGatewayConnection::SendMessageW(ZVGatewayMessage& message, ZVGatewayMessage& reply, int32_t timeout,
                                       const std::function<bool()>& ended) {
  message.messageId = static_cast<uint32_t>(messageIdCounter_.fetch_add(1) + 1);
  // Registered before the post, so that a quick reply is not taken for one
  // nobody waits for.
  Waiter waiter;
  waiter.messageId = message.messageId;
  waiter.address = message.address;
  {
    std::lock_guard<std::mutex> hold(responseLock_);
    waiters_.Append(&waiter);
    waitingSenders_.fetch_add(1);
  }
  try {
    SendMessageW(message);
  } catch (ZVException& e) {
    {
      std::lock_guard<std::mutex> hold(responseLock_);
      ForgetWaiter(waiter);
    }
    ZV_RETHROW(e);
  }

  const int64_t limit = static_cast<int64_t>(timeout) * 1000;
  int64_t start = NowMs();
  uint32_t lastPartialLength = 0;
  std::unique_lock<std::mutex> hold(responseLock_);
  for (;;) {
    if (PopResponseTo(waiter, reply)) break;
    responseArrived_.wait_for(hold, std::chrono::milliseconds(timing_.replyWaitStepMs));
    const int64_t now = NowMs();
    if (now - start >= limit) {
      // A reply that keeps arriving extends the wait.
      const uint32_t partial = PartialReplyLength(waiter);
      if (partial != 0 && partial != lastPartialLength) {
        start = now;
        lastPartialLength = partial;
      }
    }
    if (ended && ended()) {
      ForgetWaiter(waiter);
      hold.unlock();
      ZV_THROW(xOperationAborted, "%s", "Message send ended.");
    }
    if (!connected_.load() || now - start >= limit) {
      if (PopResponseTo(waiter, reply)) break;
      ForgetWaiter(waiter);
      hold.unlock();
      if (connected_.load()) ZV_THROW(xGatewayTransport, "%s", "Message send timed out.");
      ZV_THROW(xGatewayTransport, "%s", "Connection to gateway lost.");
    }
  }
  ForgetWaiter(waiter);
  return true;
}

// --- channels ------------------------------------------------------------------------

ZVGatewayAddress ZVGatewayConnection::JoinChannel(const CStr& name) {
  ZVGatewayMessage request(ZVGatewayAddress(), ZVGatewayProtocolControl, ZVGatewayKindRequest,
                           CStrFormat("join\n%!", name));
  ZVGatewayMessage reply;
  SendMessageW(request, reply, timing_.joinTimeoutSeconds, [this] {
    RequestDeadline* scope = RequestDeadline::Current();
    return IsExitRequested() || (scope != nullptr && scope->Cancelled());
  });
  std::unique_ptr<ZorvikStringArray> parts(reply.contents.Split("\n", true));
  const CStr* first = parts->GetAt(0);
  GATEWAY_ASSERT(first != nullptr && first->Length() == 32, "parts->GetAt(0)->Len() == 32");
  ZVGatewayAddress address;
  GATEWAY_ASSERT(address.FromHex(first->c_str(), first->Length()), "parts->GetAt(0) is hexadecimal");
  const CStr* second = parts->GetAt(1);
  const int32_t state = second != nullptr && std::strtol(second->c_str(), nullptr, 10) == 1
                            ? ZVGatewayChannel::kStateAlone
                            : ZVGatewayChannel::kStateOthersPresent;
  ZScopedLock<ZFastMutex> hold(channels_.GetLock());
  ZVGatewayChannel* channel = FindChannel(name);
  if (channel == nullptr) {
    channel = new ZVGatewayChannel;
    channel->name = name;
    channels_.Append(channel);
  }
  channel->address = address;
  channel->state = state;
  return address;
}

ZVGatewayChannel* ZVGatewayConnection::FindChannel(const CStr& name) {
  ZScopedLock<ZFastMutex> hold(channels_.GetLock());
  for (ZVGatewayChannel* channel = channels_.GetHead(); channel != nullptr; channel = channels_.Next(channel)) {
    if (channel->name.View() == name.View()) return channel;
  }
  return nullptr;
}

void ZVGatewayConnection::UpdatePresence(const ZVGatewayMessage& frame) {
  const CStr& text = frame.contents;
  const uint32_t n = text.Length();
  if (n < 3 || text[n - 3] != 'o' || text[n - 2] != 'n' || text[n - 1] != 'e') return;
  const int32_t state = text[0] == '>' ? ZVGatewayChannel::kStateOthersPresent : ZVGatewayChannel::kStateAlone;
  ZScopedLock<ZFastMutex> hold(channels_.GetLock());
  for (ZVGatewayChannel* channel = channels_.GetHead(); channel != nullptr; channel = channels_.Next(channel)) {
    if (channel->address == frame.address) channel->state = state;
  }
}

// --- handlers and observers ------------------------------------------------------------

void ZVGatewayConnection::CallHandlers(ZVGatewayMessage* message) {
  std::lock_guard<std::mutex> calling(dispatchLock_);
  HandlerSlot slots[kHandlerSlots];
  {
    std::lock_guard<std::mutex> hold(handlerLock_);
    for (int32_t i = 0; i < kHandlerSlots; ++i) slots[i] = handlers_[i];
  }
  for (const HandlerSlot& slot : slots) {
    if (slot.handler == nullptr || slot.protocol != message->protocol) continue;
    try {
      slot.handler->OnGatewayMessage(*this, *message);
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ZVGatewayConnection::HandleReceivedMessage");
      ZREPORT(2, 2, e, "%s", "Error");
    }
  }
}

void ZVGatewayConnection::NotifyObservers(void (ZVGatewayConnectionObserver::*event)(), const char* frame) {
  for (int32_t i = 0;; ++i) {
    ZVGatewayConnectionObserver* observer = nullptr;
    {
      ZScopedLock<ZFastMutex> hold(observers_.GetLock());
      if (i >= observers_.GetCount()) return;
      observer = observers_.GetAt(i);
    }
    try {
      (observer->*event)();
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, frame);
      ZREPORT(2, 2, e, "%s", "Error");
    }
  }
}

void ZVGatewayConnection::OnConnected() {
  NotifyObservers(&ZVGatewayConnectionObserver::OnConnected, "ZVGatewayConnection::OnConnected");
}

void ZVGatewayConnection::OnConnectionLost() {
  NotifyObservers(&ZVGatewayConnectionObserver::OnConnectionLost, "ZVGatewayConnection::OnConnectionLost");
}
