// The relay link's locks: handshakes and guests' calls on the receive side
// (their replies posted by the link's reply queue) racing re-logins (each
// bringing another key set, which ends every guest) and configuration
// changes. No relay is reachable here: connects are
// refused at once and replies cannot be sent, so what is checked is that
// the link's state stays consistent (and, under ThreadSanitizer, race-free).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "config/GlobalConfig.h"
#include "core/ECCKeyManager.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRValue.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"
#include "service/ZXRServiceGatewayConnection.h"

namespace {

const char* const kPrivateA = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const char* const kPrivateB = "519b423d715f8b581f4fa8ee59f4771a5b44c8130b4e3eacca54a56dda72b464";

ZVGatewayMessage* Message(uint8_t sender, uint8_t protocol, uint16_t kind, const CStr& text) {
  auto* message = new ZVGatewayMessage(ZVGatewayAddress(), protocol, kind, text);
  std::memset(message->address.bytes, sender, sizeof message->address.bytes);
  return message;
}

TEST(RelayLinkThreads, HandshakesAndCallsRaceReloginsAndConfigurationChanges) {
  std::atomic<int> logins{0};
  ZVRelayLinkEnvironment environment;
  environment.configuration = [] { return std::make_unique<GlobalConfig>(); };
  environment.login = [&](const GlobalConfig&, ZVRelayLogin& out) {
    // Every other login drops key B: the guests it admitted must go.
    const bool both = logins.fetch_add(1) % 2 == 0;
    out.ticket = "ticket";
    out.keys = {GetECPublicKeyText(CStr(kPrivateA))};
    if (both) out.keys.push_back(GetECPublicKeyText(CStr(kPrivateB)));
    return true;
  };
  environment.relayHost = [](const CStr&) { return CStr("127.0.0.1:1"); };  // refused
  environment.sleepMs = [](uint32_t) {};
  environment.hostDetails = [](CStr& host, CStr& ip) {
    host = "h";
    ip = "192.0.2.1";
  };
  // Every look at the clock a second later: the monitors always have turns,
  // and their replies are queued (and their posts fail) while the attempts
  // change the link.
  std::atomic<int64_t> replyClock{0};
  environment.replyClockMs = [&] { return replyClock.fetch_add(1000); };
  ZXRDispatcher dispatcher;
  ZXRServiceGatewayConnection link(dispatcher, environment);
  ZVGatewayTiming timing;
  timing.connectWaitStepMs = 5;
  link.SetTiming(timing);

  std::atomic<bool> done{false};
  std::thread receive([&] {
    // The receive thread: two monitors, each through hello, a signed
    // response and a call, over and over.
    ECCKeyManager keys;
    const CStr privateKey(kPrivateB);
    keys.SetKey(GetECPublicKeyText(privateKey), &privateKey);
    for (int round = 0; round < 40; ++round) {
      const uint8_t sender = static_cast<uint8_t>(1 + round % 2);
      std::unique_ptr<ZVGatewayMessage> hello(Message(sender, ZVGatewayProtocolMatchmaker, 8, CStr("hello")));
      link.OnGatewayMessage(link, *hello);
      // The reply could not be sent; the challenge is the matchmaker's.
      const CStr challenge = link.GetMatchmaker().IssueChallenge(hello->address);
      uint8_t nonce[ZVMatchmaker::kNonceBytes];
      HexDecode(challenge.c_str(), nonce, sizeof nonce);
      uint8_t digest[32];
      ZVMatchmaker::GuestDigest(nonce, digest);
      ZXRStruct response;
      response.AddStringMember("signature", keys.Sign(digest, sizeof digest).c_str());
      CStr text;
      response.SerializeTo(text);
      std::unique_ptr<ZVGatewayMessage> signedResponse(Message(sender, ZVGatewayProtocolMatchmaker, 10, text));
      link.OnGatewayMessage(link, *signedResponse);
      std::unique_ptr<ZVGatewayMessage> ping(Message(
          sender, ZVGatewayProtocolText, ZVGatewayKindRequest,
          CStr("<?xml version=\"1.0\"?><methodCall><methodName>Ping</methodName><params></params></methodCall>")));
      link.OnGatewayMessage(link, *ping);
    }
    done.store(true);
  });
  std::thread manager([&] {
    while (!done.load()) {
      link.OnConfigurationChanged();
      std::this_thread::yield();
    }
  });
  int attempts = 0;
  while (!done.load() && attempts < 2000) {
    int32_t delay = 0;
    try {
      link.AttemptToConnect(delay);
    } catch (ZVException& e) {
      EXPECT_EQ(e.GetCode(), ZVCode::xGatewayTransport);
    }
    ++attempts;
  }
  receive.join();
  manager.join();
  EXPECT_GT(logins.load(), 1);
  EXPECT_EQ(link.GetTicket(), CStr());  // every refused connect dropped it
  EXPECT_LE(link.GetMatchmaker().GetGuestCount(), 2u);
  EXPECT_LE(link.GetMatchmaker().GetNonceCount(), 2u);
}

}  // namespace
