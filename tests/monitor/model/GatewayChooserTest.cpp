#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ECCKeyManager.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRValue.h"
#include "core/ZorvikSecurityUtil.h"
#include "monitor/model/GenericConfiguration.h"
#include "monitor/model/ZVMGatewayChooserModel.h"
#include "monitor/model/ZVMGatewayLoginModel.h"
#include "monitor/model/ZVMProxySettings.h"
#include "service/ZVHelloProof.h"
#include "tests/support/ScopedTempFolder.h"

namespace {

// A P-256 private key for the account (any number below the group order).
const CStr kPrivateKey("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
const CStr kNonceHex("00112233445566778899aabbccddeeff");

struct Sent {
  ZVGatewayAddress to;
  uint16_t kind;
  std::string contents;
};

ZVGatewayAddress Address(uint8_t last) {
  ZVGatewayAddress address;
  address.bytes[15] = last;
  return address;
}

// The relay and the clock as a test script sees them.
struct Chooser {
  ECCKeyManager keys;
  CStr publicKey = GetECPublicKeyText(kPrivateKey);
  std::vector<Sent> sent;
  int64_t now = 1000;
  std::vector<int32_t> channelStates;  // by channel address's last byte
  bool failSends = false;
  ZVMGatewayChooserModel model{keys, {[this](const ZVGatewayAddress& to, uint16_t kind, const CStr& contents) {
                                        if (failSends) ZV_THROW(xGatewayTransport, "%s", "Relay gone.");
                                        sent.push_back({to, kind, contents.c_str()});
                                      },
                                      [this](const ZVMGatewayChannelRef& channel) {
                                        return channelStates.at(channel.address.bytes[15]);
                                      },
                                      [this] { return now; }}};

  Chooser() { keys.SetKey(publicKey, &kPrivateKey); }

  bool Challenge(uint8_t from, const std::string& signThis, const char* name = "files") {
    return model.OnMatchmakerMessage(Address(from), ZVMGatewayChooserModel::kKindChallenge,
                                     CStr(("<struct><member><name>name</name><value>" + std::string(name) +
                                           "</value></member><member><name>signThis</name><value>" + signThis +
                                           "</value></member></struct>")
                                              .c_str()));
  }
  bool Verdict(uint8_t from, const char* name, bool verified, bool withHost = true) {
    std::string text = "<struct><member><name>name</name><value>" + std::string(name) +
                       "</value></member><member><name>verified</name><value><boolean>" +
                       (verified ? "1" : "0") + "</boolean></value></member>";
    if (withHost) {
      text += "<member><name>hostname</name><value>host-" + std::string(name) +
              "</value></member><member><name>ip</name><value>10.0.0.7</value></member>";
    }
    return model.OnMatchmakerMessage(Address(from), ZVMGatewayChooserModel::kKindVerdict,
                                     CStr((text + "</struct>").c_str()));
  }
};

CStr SignatureOf(const std::string& contents) {
  ZXMLDocument document;
  EXPECT_EQ(1, document.Parse(contents.c_str(), false));
  ZXRStruct members;
  members.DeserializeFrom(document.GetRoot());
  return members.LookupValue("signature")->GetString();
}

}  // namespace

TEST(GatewayChooser, AnswersAChallengeBySigningItsOwnDigestOfTheNonce) {
  const std::string hex = kNonceHex.c_str();
  for (const std::string& bad : {hex.substr(1), hex + "0", "zz" + hex.substr(2)}) {
    Chooser chooser;
    chooser.Challenge(3, bad);
    EXPECT_TRUE(chooser.sent.empty()) << bad;
  }

  Chooser chooser;
  chooser.Challenge(3, kNonceHex.c_str());
  ASSERT_EQ(1u, chooser.sent.size());
  EXPECT_EQ(Address(3), chooser.sent[0].to);
  EXPECT_EQ(ZVMGatewayChooserModel::kKindResponse, chooser.sent[0].kind);
  const CStr signature = SignatureOf(chooser.sent[0].contents);

  ZVGatewayAddress nonce;
  ASSERT_TRUE(nonce.FromHex(kNonceHex.c_str(), 32));
  std::string input = "zorvik-guest-v1:";
  input.append(reinterpret_cast<const char*>(nonce.bytes), 16);
  uint8_t digest[32];
  unsigned int length = 0;
  ASSERT_EQ(1, EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr));
  EXPECT_TRUE(VerifyECDigestSignature(digest, sizeof(digest), signature, chooser.publicKey));
  EXPECT_FALSE(VerifyECSignature(nonce.bytes, signature, chooser.publicKey));
}

TEST(GatewayChooser, ListsOnlyVerifiedServicesAndRefreshesThemWithoutSigningAgain) {
  Chooser chooser;
  EXPECT_FALSE(chooser.Verdict(4, "refused", false));
  EXPECT_TRUE(chooser.Verdict(5, "files", true));
  EXPECT_TRUE(chooser.Verdict(6, "bare", true, false));
  EXPECT_FALSE(chooser.model.OnMatchmakerMessage(Address(7), ZVMGatewayChooserModel::kKindVerdict,
                                                 CStr("<struct><member><name>verified</name><value>yes"
                                                      "</value></member></struct>")));
  auto parties = chooser.model.GetParties();
  ASSERT_EQ(2u, parties.size());
  EXPECT_EQ("files", std::string(parties[0].name.c_str()));
  EXPECT_EQ("host-files", std::string(parties[0].hostname.c_str()));
  EXPECT_EQ("10.0.0.7", std::string(parties[0].ip.c_str()));
  EXPECT_EQ("Unknown", std::string(parties[1].hostname.c_str()));
  EXPECT_EQ("Unknown", std::string(parties[1].ip.c_str()));

  // A listed service's next challenge renames and refreshes it, unsigned.
  chooser.now += 20;
  chooser.Challenge(5, "not even hex", "files-renamed");
  EXPECT_TRUE(chooser.sent.empty());
  parties = chooser.model.GetParties();
  EXPECT_EQ("files-renamed", std::string(parties[0].name.c_str()));
  EXPECT_EQ(chooser.now, parties[0].lastSeen);
}

TEST(GatewayChooser, TickDropsServicesSilentOverThirtySecondsAndReportsLostChannelsOnce) {
  Chooser chooser;
  chooser.model.SetChannelAddresses({{Address(0), CStr("acct:a")}});
  chooser.Verdict(5, "old", true);
  chooser.now += 1;
  chooser.Verdict(6, "young", true);
  chooser.now += 30;  // old: 31 s, young: 30 s
  EXPECT_EQ(ZVMGatewayChooserModel::TickResult::kRefresh, chooser.model.Tick());
  auto parties = chooser.model.GetParties();
  ASSERT_EQ(1u, parties.size());
  EXPECT_EQ("young", std::string(parties[0].name.c_str()));

  // The channel goes; the hello pass notices, and the loss is told once.
  chooser.channelStates = {ZVMGatewayChooserModel::kChannelGone};
  EXPECT_TRUE(chooser.model.HelloPass());
  EXPECT_EQ(0u, chooser.model.GetChannelCount());
  int lost = 0;
  for (int tick = 0; tick < 5; ++tick) {
    lost += chooser.model.Tick() == ZVMGatewayChooserModel::TickResult::kChannelLost;
  }
  EXPECT_EQ(1, lost);
  // A reconnection arms the notice again.
  chooser.model.SetChannelAddresses({{Address(0), CStr("acct:a")}});
  EXPECT_EQ(ZVMGatewayChooserModel::TickResult::kRefresh, chooser.model.Tick());
  chooser.model.SetChannelAddresses({});
  EXPECT_EQ(ZVMGatewayChooserModel::TickResult::kChannelLost, chooser.model.Tick());
}

TEST(GatewayChooser, HelloGoesOnlyToChannelsWithOthersAndAFailedSendAsksForReconnection) {
  Chooser chooser;
  chooser.channelStates = {1, 2, ZVMGatewayChooserModel::kChannelGone, 2};
  chooser.model.SetChannelAddresses({{Address(0), CStr("acct:a")},
                                     {Address(1), CStr("acct:b")},
                                     {Address(2), CStr("acct:c")},
                                     {Address(3), CStr("acct:d")}});
  EXPECT_TRUE(chooser.model.HelloPass());
  ASSERT_EQ(2u, chooser.sent.size());
  EXPECT_EQ(Address(1), chooser.sent[0].to);
  EXPECT_EQ(Address(3), chooser.sent[1].to);
  EXPECT_EQ(ZVMGatewayChooserModel::kKindHello, chooser.sent[0].kind);
  EXPECT_EQ("hello", chooser.sent[0].contents);
  EXPECT_EQ(3u, chooser.model.GetChannelCount());

  chooser.failSends = true;
  EXPECT_FALSE(chooser.model.HelloPass());
  EXPECT_EQ(3u, chooser.model.GetChannelCount());
}

TEST(GatewayPartyView, ShowsAPlaceholderUntilAServiceMatchesTheFilterByNameIgnoringCase) {
  ZVMGatewayPartyView view;
  EXPECT_FALSE(view.HasVisibleRows());
  EXPECT_EQ(1, view.GetItemCount());
  for (int32_t column = 0; column < ZVMGatewayPartyView::kColumns; ++column) {
    EXPECT_EQ("Searching...", std::string(view.GetItemText(0, column).c_str()));
  }

  ZVGatewayAvailableParty a{Address(1), CStr("fileserver"), CStr("mail-host"), CStr("10.0.0.1"), 0};
  ZVGatewayAvailableParty b{Address(2), CStr("mailserver"), CStr("files-host"), CStr("10.0.0.2"), 0};
  EXPECT_TRUE(view.SetData({a, b}));
  EXPECT_FALSE(view.SetData({a, b}));
  EXPECT_EQ(2, view.GetItemCount());
  EXPECT_EQ("10.0.0.2", std::string(view.GetItemText(1, 1).c_str()));
  EXPECT_EQ("files-host", std::string(view.GetItemText(1, 2).c_str()));
  EXPECT_EQ("", std::string(view.GetItemText(2, 0).c_str()));

  EXPECT_TRUE(view.SetFilter(CStr("FILE")));  // host names are not searched
  ASSERT_EQ(1, view.GetItemCount());
  EXPECT_EQ(Address(1), view.GetRow(0)->address);
  EXPECT_FALSE(view.SetFilter(CStr("fIlE")));
  EXPECT_TRUE(view.SetFilter(CStr("nothing")));
  EXPECT_FALSE(view.HasVisibleRows());
  EXPECT_EQ(nullptr, view.GetRow(0));

  // New data keeps the filter; a dropped service leaves the view.
  view.SetFilter(CStr("server"));
  EXPECT_TRUE(view.SetData({b}));
  EXPECT_EQ(1, view.GetItemCount());
  EXPECT_EQ(0, view.FindRow(Address(2)));
  EXPECT_EQ(-1, view.FindRow(Address(1)));
}

TEST(ProxySettings, FieldsAndUrlConvertBothWays) {
  struct Case {
    ZVMProxyFields fields;
    const char* url;
  };
  const Case cases[] = {
      {{CStr(""), CStr("user"), CStr("secret")}, ""},
      {{CStr("proxy.test:3128"), CStr(""), CStr("dropped")}, "http://proxy.test:3128"},
      {{CStr("proxy.test:3128"), CStr("user"), CStr("")}, "http://user:@proxy.test:3128"},
      {{CStr("proxy.test:3128"), CStr(" user"), CStr("p@ss")}, "http:// user:p@ss@proxy.test:3128"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.url, std::string(ProxyUrlFromFields(c.fields).c_str()));

  const ZVMProxyFields socks = ProxyFieldsFromUrl(CStr("socks5://ann:pw@socks.test:1080"));
  EXPECT_EQ("socks.test:1080", std::string(socks.server.c_str()));
  EXPECT_EQ("ann", std::string(socks.userName.c_str()));
  EXPECT_EQ("pw", std::string(socks.password.c_str()));
  EXPECT_EQ("http://ann:pw@socks.test:1080", std::string(ProxyUrlFromFields(socks).c_str()));
}

TEST(ProxySettings, StoredProxyIsProtectedAndReadBackAndAPlainOneStillReads) {
  ScopedTempFolder folder;
  ZorvikDataProtectionOptions options;
  options.keyFolder = CStr((folder / "keys").c_str());
  GenericConfiguration settings;

  const CStr url("http://ann:hunter2@proxy.test:3128");
  StoreGatewayProxy(settings, url, options);
  const std::string stored = settings.GetString(kGatewayProxyKey).c_str();
  EXPECT_EQ(0u, stored.rfind("PROTECTED:", 0));
  EXPECT_EQ(std::string::npos, stored.find("hunter2"));
  EXPECT_EQ(std::string::npos, stored.find("proxy.test"));
  EXPECT_EQ(url.c_str(), std::string(LoadGatewayProxy(settings, options).c_str()));

  settings.SetString(kGatewayProxyKey, "http://plain.test:8080");
  EXPECT_EQ("http://plain.test:8080", std::string(LoadGatewayProxy(settings, options).c_str()));
  StoreGatewayProxy(settings, CStr(), options);
  EXPECT_EQ("", std::string(LoadGatewayProxy(settings, options).c_str()));
}

TEST(GatewayLogin, CollectsTrimmedFieldsAndRemembersTheAddressOnlyWhenTicked) {
  GenericConfiguration settings;
  EXPECT_FALSE(LoadRememberedLogin(settings).remember);

  ZVMGatewayLogin login = CollectLogin(CStr(" bob@example.test "), CStr(" pw "), true, settings);
  EXPECT_EQ("bob@example.test", std::string(login.userName.c_str()));
  EXPECT_EQ("pw", std::string(login.password.c_str()));
  EXPECT_TRUE(login.domain.IsEmpty());
  EXPECT_TRUE(login.IsComplete());
  const ZVMRememberedLogin remembered = LoadRememberedLogin(settings);
  EXPECT_EQ("bob@example.test", std::string(remembered.userName.c_str()));
  EXPECT_TRUE(remembered.remember);

  EXPECT_FALSE(CollectLogin(CStr("bob@example.test"), CStr("   "), false, settings).IsComplete());
  EXPECT_EQ("", std::string(settings.GetString(kGatewayUserNameKey).c_str()));

  const CStr kept = login.password;
  login.Forget();
  EXPECT_TRUE(login.password.IsEmpty());
  EXPECT_EQ("pw", std::string(kept.c_str()));  // another copy is its own to forget
}

TEST(GatewayLogin, ConnectTriesSixTimesAndReportsOnceUntilSuccessOrANewLogin) {
  using Outcome = ZVMGatewayConnectRetry::Outcome;
  ZVMGatewayConnectRetry retry;
  std::vector<int32_t> pauses;
  int failuresLeft = 0;
  int attempts = 0;
  const auto attempt = [&] {
    ++attempts;
    if (failuresLeft > 0) {
      --failuresLeft;
      ZV_THROW(xGatewayTransport, "%s", "Join refused.");
    }
    return std::vector<ZVMGatewayChannelRef>{{Address(9), CStr("acct:k")}};
  };
  const auto sleep = [&](int32_t ms) { pauses.push_back(ms); };
  std::vector<ZVMGatewayChannelRef> channels;

  failuresLeft = 5;
  EXPECT_EQ(Outcome::kConnected, retry.Connect(attempt, sleep, channels));
  EXPECT_EQ(6, attempts);
  EXPECT_EQ(std::vector<int32_t>(5, 500), pauses);
  ASSERT_EQ(1u, channels.size());

  failuresLeft = 6;
  EXPECT_EQ(Outcome::kFailedReport, retry.Connect(attempt, sleep, channels));
  ASSERT_NE(nullptr, retry.GetLastFailure());
  EXPECT_EQ(134, retry.GetLastFailure()->GetCode());
  failuresLeft = 6;
  EXPECT_EQ(Outcome::kFailedQuietly, retry.Connect(attempt, sleep, channels));
  retry.BeginUserLogin();
  failuresLeft = 6;
  EXPECT_EQ(Outcome::kFailedReport, retry.Connect(attempt, sleep, channels));
  failuresLeft = 0;
  EXPECT_EQ(Outcome::kConnected, retry.Connect(attempt, sleep, channels));
  failuresLeft = 6;
  EXPECT_EQ(Outcome::kFailedReport, retry.Connect(attempt, sleep, channels));
}

TEST(GatewayLogin, OnlyAServiceOfTheLoginsOwnAccountHasAKey) {
  ZVMGatewayLogin login;
  login.userName = CStr("Bob@Example.test");
  login.password = CStr("pw");
  const CStr key = GatewayServiceKey(login, CStr("bob@example.TEST"));
  EXPECT_EQ(key, ZVHelloProof::AccountServiceKey("pw", "bob@example.TEST"));
  for (const char* other : {"eve@example.test", "", "bob@example.test.evil"}) {
    try {
      GatewayServiceKey(login, CStr(other));
      ADD_FAILURE() << other;
    } catch (const ZVException& e) {
      EXPECT_NE(nullptr, std::strstr(e.GetErrorDetails().c_str(), "another account")) << other;
    }
  }
}
