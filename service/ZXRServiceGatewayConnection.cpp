#include "service/ZXRServiceGatewayConnection.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "config/GlobalConfig.h"
#include "core/ECCKeyManager.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikPortUsers.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "net/RequestDeadline.h"
#include "net/ServerSideSettings.h"
#include "net/ZVMatchmakerText.h"
#include "net/ZVWebServices.h"
#include "service/ZVHelloProof.h"

namespace {

constexpr uint16_t kKindHello = 8;
constexpr uint16_t kKindChallenge = 9;
constexpr uint16_t kKindResponse = 10;
constexpr uint16_t kKindVerdict = 11;

// The configured account's login.
bool LoginWithConfiguredAccount(const GlobalConfig& configuration, ZVRelayLogin& out) {
  ZVLoginRequest request;
  request.domain = configuration.loginAccount.domain.GetValue();
  request.userName = configuration.loginAccount.userName.GetValue();
  request.password = configuration.loginAccount.password.GetValue();
  request.proxy = &configuration.proxyServer;
  request.timestamp = static_cast<int64_t>(std::time(nullptr));
  request.computerName = configuration.computerName.GetValue();
  ZVLoginReply reply;
  ECCKeyManager keys;
  CStr error;
  out.ticket = ZVWebServices::GetLoginTicket(request, reply, &keys, &error, nullptr);
  if (out.ticket.IsEmpty()) return false;
  out.keys = keys.Keys();
  out.proxyURL = configuration.proxyServer.GetProxyURL();
  out.serviceProofKey = ZVHelloProof::AccountServiceKey(request.password.c_str(), request.userName.c_str());
  return true;
}

CStr RelayHostSetting(const CStr& proxyURL) {
  return ServerSideSettings::GetShared().GetSetting("gatewayserver", "", proxyURL.c_str());
}

void LocalHostDetails(CStr& hostName, CStr& ip) {
  char name[129] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  hostName = name;
  char address[64] = {};
  GetHostIPAddress(name, address);
  ip = address;
}

// The "signature" member of a response's "<struct>" text.
CStr ReadSignature(const CStr& contents) {
  ZXRStruct members;
  ReadMatchmakerStruct(contents, members);
  return members.LookupValue("signature")->GetString();
}

}  // namespace

ZXRServiceGatewayConnection::ZXRServiceGatewayConnection(ZXRDispatcher& dispatcher,
                                                         ZVRelayLinkEnvironment environment)
    : ZVServiceGatewayConnection(environment.retryDelays),
      ZVServiceProxy(dispatcher, environment.frontClock),
      environment_(std::move(environment)),
      matchmaker_(environment_.clockMs),
      replies_([this](ZVGatewayMessage& reply) { SendMessageW(reply); }, "ZXRServiceGatewayConnection::OnGatewayMessage",
               environment_.replyClockMs) {
  if (!environment_.login) environment_.login = &LoginWithConfiguredAccount;
  if (!environment_.sleepMs) {
    environment_.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  }
  if (!environment_.hostDetails) environment_.hostDetails = &LocalHostDetails;
  if (!environment_.relayHost) environment_.relayHost = &RelayHostSetting;
  RegisterMessageHandler(ZVGatewayProtocolText, this);
  RegisterMessageHandler(ZVGatewayProtocolMatchmaker, this);
  SetProofLink(ZVProofThrottle::Link::Relay);
  // Only guests may have long messages reassembled beyond the small budget
  // of strangers (a handshake message is one frame).
  SetSenderAdmission([this](const ZVGatewayAddress& sender) { return matchmaker_.IsGuest(sender); });
  AddObserver(&observer_);
}

ZXRServiceGatewayConnection::~ZXRServiceGatewayConnection() {
  // The receive thread calls into this object: it ends before the parts it
  // uses go.
  Shutdown();
  RemoveObserver(&observer_);
}

void ZXRServiceGatewayConnection::Shutdown() {
  EndAttempts();
  Stop();
  // After the receive thread, which queues; a post in progress ends with
  // the link.
  replies_.Stop();
}

void ZXRServiceGatewayConnection::EndAttempts() {
  attemptsEnded_.store(true);
  // Down at once, not only when the receive thread next looks.
  AbandonLink();
}

bool ZXRServiceGatewayConnection::Login() {
  std::unique_ptr<GlobalConfig> configuration = environment_.configuration ? environment_.configuration() : nullptr;
  if (!configuration) {
    ZTRACE(4, "%s", "Relay link: no configuration to log in with.");
    return false;
  }
  ZVRelayLogin login;
  if (!environment_.login(*configuration, login) || login.ticket.IsEmpty()) return false;
  login.relayHost = environment_.relayHost(login.proxyURL);
  if (login.relayHost.IsEmpty()) {
    ZTRACE(3, "%s", "Relay link: no relay gateway host in the server-side settings.");
    return false;
  }
  std::vector<ZVGuestCaller> dropped;
  matchmaker_.SetKeys(login.keys, dropped);
  DropAtFront(dropped);
  SetProxy(login.proxyURL.c_str());
  SetRelayHost(login.relayHost);
  SetTicket(login.ticket);
  // Monitors of the account check this before they say "Hello".
  if (!login.serviceProofKey.IsEmpty()) GetFront().SetServiceProofKey(login.serviceProofKey);
  return true;
}

bool ZXRServiceGatewayConnection::AttemptToConnect(int32_t& retryDelay) {
  if (attemptsEnded_.load()) return false;
  // Every network wait of the attempt (the login, the relay's settings, the
  // link's start, the join posts and their retries) ends within about a
  // second of EndAttempts, whatever the servers do; each keeps its own
  // stall limit.
  const RequestDeadline stopWatch(std::chrono::hours(24), [this] { return attemptsEnded_.load(); });
  // Without a login the no-login delay applies; otherwise the service's own.
  if (GetTicket().IsEmpty() && !Login()) {
    retryDelay = environment_.noLoginRetrySeconds;
    return false;
  }
  // A new link: nobody has proved anything on it yet.
  DropGuests();
  try {
    Connect();
  } catch (ZVException& e) {
    // The relay refused the ticket (or was unreachable): log in afresh next time.
    if (e.GetCode() == ZVCode::xGatewayTransport) SetTicket(CStr());
    e.AddStackFrame(__FILE__, __LINE__, "ZXRServiceGatewayConnection::AttemptToConnect");
    throw;
  }
  // An end that came while Connect started the thread (which clears the
  // exit request) still ends this link.
  if (attemptsEnded_.load()) AbandonLink();
  if (!IsConnected() || attemptsEnded_.load()) return false;
  JoinAccountChannels();
  return true;
}

void ZXRServiceGatewayConnection::JoinAccountChannels() {
  const std::vector<CStr> keys = matchmaker_.GetKeys();
  int32_t failures = 0;
  for (size_t i = 0; i < keys.size();) {
    try {
      JoinChannel(MakeAccountChannelName(keys[i]));
      ++i;
    } catch (ZVException& e) {
      // A stop of the service's pass cancels the join before the link hears
      // of it: that is no failure to try again after a pause.
      RequestDeadline* const deadline = RequestDeadline::Current();
      if (failures >= kJoinRetries || attemptsEnded_.load() || (deadline != nullptr && deadline->Cancelled())) {
        e.AddStackFrame(__FILE__, __LINE__, "ZXRServiceGatewayConnection::AttemptToConnect");
        throw;
      }
      ++failures;
      environment_.sleepMs(kJoinRetryPauseMs);
      i = 0;
    }
  }
}

void ZXRServiceGatewayConnection::DropGuests() {
  std::vector<ZVGuestCaller> dropped;
  matchmaker_.DropAllGuests(dropped);
  DropAtFront(dropped);
}

void ZXRServiceGatewayConnection::DropAtFront(const std::vector<ZVGuestCaller>& dropped) {
  for (ZVGuestCaller caller : dropped) DropCaller(caller);
}

CStr ZXRServiceGatewayConnection::GetServiceName() {
  CStr name;
  bool configured = false;
  try {
    if (environment_.configuration) {
      if (std::unique_ptr<GlobalConfig> configuration = environment_.configuration()) {
        name = configuration->computerName.GetValue();
        configured = true;
      }
    }
  } catch (ZVException& e) {
    ZREPORT(4, 1, e, "%s", "Relay link: no configuration for the service name.");
  }
  if (!configured) name = GetComputerNameUTF8();
  std::lock_guard<std::mutex> guard(nameLock_);
  serviceName_ = name;
  serviceNameKnown_ = true;
  return name;
}

CStr ZXRServiceGatewayConnection::CachedServiceName() {
  {
    std::lock_guard<std::mutex> guard(nameLock_);
    if (serviceNameKnown_) return serviceName_;
  }
  return GetServiceName();
}

void ZXRServiceGatewayConnection::OnConfigurationChanged() {
  ZVServiceProxy::OnConfigurationChanged();
  std::lock_guard<std::mutex> guard(nameLock_);
  serviceNameKnown_ = false;
}

void ZXRServiceGatewayConnection::OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) {
  (void)connection;
  const bool known = message.protocol == ZVGatewayProtocolText || message.protocol == ZVGatewayProtocolMatchmaker;
  // A stranger beyond its turns (invariant 6) is not even read: its answer
  // would be dropped.
  if (!known || (!IsGuest(message) && !replies_.AdmitOther(message.address))) return;
  if (message.protocol == ZVGatewayProtocolText) {
    SendReply(message, ZVGatewayKindResponse, HandleCall(message));
  } else if (message.protocol == ZVGatewayProtocolMatchmaker) {
    std::vector<ZVGuestCaller> dropped;
    const bool guest = matchmaker_.TouchGuest(message.address, dropped) != nullptr;
    DropAtFront(dropped);
    uint16_t kind = ZVGatewayKindResponse;
    CStr reply;
    try {
      reply = HandleMatchmaker(message, kind);
    } catch (ZVException& e) {
      if (guest) throw;
      ZTRACE(4, "Relay link: handshake message %u from %! not answered: %!", message.messageId, message.address.ToHex(),
             ZVException::GetSummary(e));
      return;
    }
    SendReply(message, kind, reply);
  }
}

CStr ZXRServiceGatewayConnection::HandleCall(const ZVGatewayMessage& message) {
  try {
    std::vector<ZVGuestCaller> dropped;
    const ZVGuestCaller caller = matchmaker_.TouchGuest(message.address, dropped);
    DropAtFront(dropped);
    if (caller == nullptr) ZV_THROW(xInvalidXmlRpcClient, "%s", kNotGuest);
    return HandleRequestXml(caller, message.contents.c_str());
  } catch (ZVException& e) {
    ZXRMethodResponse fault;
    fault.SetFault(SerializeExceptionXml(e).c_str());
    return fault.GetText();
  }
}

CStr ZXRServiceGatewayConnection::HandleMatchmaker(const ZVGatewayMessage& message, uint16_t& replyKind) {
  ZXRStruct reply;
  reply.AddStringMember("name", CachedServiceName().c_str());
  CStr hostName;
  CStr ip;
  switch (message.kind) {
    case kKindHello:
      reply.AddStringMember("signThis", matchmaker_.IssueChallenge(message.address).c_str());
      replyKind = kKindChallenge;
      break;
    case kKindResponse: {
      const bool verified = matchmaker_.VerifyResponse(message.address, ReadSignature(message.contents));
      if (verified) environment_.hostDetails(hostName, ip);
      reply.AddBoolMember("verified", verified);
      replyKind = kKindVerdict;
      break;
    }
    default:
      replyKind = ZVGatewayKindResponse;
      break;
  }
  reply.AddStringMember("hostname", hostName.c_str());
  reply.AddStringMember("ip", ip.c_str());
  CStr text;
  reply.SerializeTo(text);
  return text;
}

void ZXRServiceGatewayConnection::SendReply(const ZVGatewayMessage& request, uint16_t kind, const CStr& text) {
  if (text.IsEmpty()) return;
  // A monitor its answer has just admitted is a guest here: its verdict
  // goes first.
  replies_.Queue({request.address, request.protocol, kind, request.messageId, text}, IsGuest(request));
}
