// The relay handshake's service side on its own: challenges, verdicts over
// the SHA-256 form, the P-256 key filter and the guest list's lifetimes,
// on an injected clock.
#include "service/ZVMatchmaker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"
#include "support/CStrText.h"

namespace {

// Private key 1 of P-256: its public point is the curve's generator.
const char* const kPrivateOne = "0000000000000000000000000000000000000000000000000000000000000001";
const char* const kGeneratorUncompressed =
    "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
const char* const kPrivateA = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const char* const kPrivateB = "519b423d715f8b581f4fa8ee59f4771a5b44c8130b4e3eacca54a56dda72b464";
// A P-192 private key (48 digits): its compressed public text has 50.
const char* const kPrivate192 = "6fab034934e4c0fc9ae67f5b5659a9d7d1fefd187ee09fd4";


ZVGatewayAddress Address(uint8_t b) {
  ZVGatewayAddress address;
  std::memset(address.bytes, b, sizeof address.bytes);
  return address;
}

// The monitor's answer to a challenge text: the signature of its digest.
CStr SignChallenge(const CStr& challenge, const char* privateKey) {
  uint8_t nonce[ZVMatchmaker::kNonceBytes];
  HexDecode(challenge.c_str(), nonce, sizeof nonce);
  uint8_t digest[32];
  ZVMatchmaker::GuestDigest(nonce, digest);
  return ECSignDigest(digest, sizeof digest, CStr(privateKey));
}

struct MatchmakerTest : ::testing::Test {
  MatchmakerTest() : matchmaker([this] { return now.load(); }) {
    std::vector<ZVGuestCaller> dropped;
    matchmaker.SetKeys({GetECPublicKeyText(CStr(kPrivateA)), GetECPublicKeyText(CStr(kPrivateB))}, dropped);
  }
  bool Verify(const ZVGatewayAddress& who, const char* privateKey) {
    return matchmaker.VerifyResponse(who, SignChallenge(matchmaker.IssueChallenge(who), privateKey));
  }
  std::atomic<int64_t> now{1000};
  ZVMatchmaker matchmaker;
};

TEST_F(MatchmakerTest, SecondAccountKeyAdmitsItsHolderOnce) {
  const ZVGatewayAddress monitor = Address(1);
  std::vector<ZVGuestCaller> dropped;
  EXPECT_EQ(matchmaker.TouchGuest(monitor, dropped), nullptr);
  EXPECT_TRUE(Verify(monitor, kPrivateB));
  const ZVGuestCaller caller = matchmaker.TouchGuest(monitor, dropped);
  EXPECT_NE(caller, nullptr);
  // Verified again: still one guest, still the same caller.
  EXPECT_TRUE(Verify(monitor, kPrivateA));
  EXPECT_EQ(matchmaker.GetGuestCount(), 1u);
  EXPECT_EQ(matchmaker.TouchGuest(monitor, dropped), caller);
  EXPECT_TRUE(dropped.empty());
}

// A monitor says hello on each account channel it shares with the service:
// the hellos of one pass get the same waiting nonce, and one response
// admits it whichever challenge it answers.
TEST_F(MatchmakerTest, HellosWhileANonceWaitsGetThatNonce) {
  const ZVGatewayAddress monitor = Address(1);
  const CStr first = matchmaker.IssueChallenge(monitor);
  now += 59 * 1000;
  EXPECT_EQ(Str(matchmaker.IssueChallenge(monitor)), Str(first));
  EXPECT_NE(Str(matchmaker.IssueChallenge(Address(2))), Str(first));
  EXPECT_TRUE(matchmaker.VerifyResponse(monitor, SignChallenge(first, kPrivateA)));
  // Used once: the second response of the pass finds none, the next hello a fresh one.
  EXPECT_FALSE(matchmaker.VerifyResponse(monitor, SignChallenge(first, kPrivateA)));
  EXPECT_NE(Str(matchmaker.IssueChallenge(monitor)), Str(first));
}

TEST_F(MatchmakerTest, RefusedResponsesLeaveThePartyOutside) {
  const ZVGatewayAddress monitor = Address(1);
  const ZVGatewayAddress other = Address(2);
  struct Case {
    const char* name;
    std::function<bool()> respond;
  };
  const Case cases[] = {
      {"no challenge issued", [&] { return matchmaker.VerifyResponse(monitor, CStr("AAAA")); }},
      {"signature replayed",
       [&] {
         const CStr signature = SignChallenge(matchmaker.IssueChallenge(monitor), kPrivateA);
         EXPECT_TRUE(matchmaker.VerifyResponse(monitor, signature));
         std::vector<ZVGuestCaller> dropped;
         matchmaker.DropAllGuests(dropped);
         return matchmaker.VerifyResponse(monitor, signature);
       }},
      {"old MD5 form",
       [&] {
         const CStr challenge = matchmaker.IssueChallenge(monitor);
         uint8_t md5[16];
         MD5OfBytes(challenge.c_str(), challenge.Length(), md5);
         return matchmaker.VerifyResponse(monitor, ECSignDigest(md5, sizeof md5, CStr(kPrivateA)));
       }},
      {"another party's address",
       [&] { return matchmaker.VerifyResponse(other, SignChallenge(matchmaker.IssueChallenge(monitor), kPrivateA)); }},
      {"after 61 s",
       [&] {
         const CStr challenge = matchmaker.IssueChallenge(monitor);
         now += 61 * 1000;
         return matchmaker.VerifyResponse(monitor, SignChallenge(challenge, kPrivateA));
       }},
      {"expired challenge replaced",
       [&] {
         const CStr first = matchmaker.IssueChallenge(monitor);
         now += 61 * 1000;
         EXPECT_NE(Str(matchmaker.IssueChallenge(monitor)), Str(first));
         return matchmaker.VerifyResponse(monitor, SignChallenge(first, kPrivateA));
       }},
      {"key outside the account", [&] { return Verify(monitor, kPrivateOne); }},
      {"garbage signature",
       [&] {
         matchmaker.IssueChallenge(monitor);
         return matchmaker.VerifyResponse(monitor, CStr("not base64 !"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.respond());
    std::vector<ZVGuestCaller> dropped;
    EXPECT_EQ(matchmaker.TouchGuest(monitor, dropped), nullptr);
    EXPECT_EQ(matchmaker.TouchGuest(other, dropped), nullptr);
  }
}

TEST(MatchmakerKeys, OnlyP256PointsAreUsed) {
  const CStr compressed = GetECPublicKeyText(CStr(kPrivateA));
  const CStr key192 = GetECPublicKeyText(CStr(kPrivate192));
  ASSERT_EQ(compressed.Length(), 66u);
  ASSERT_EQ(key192.Length(), 50u);
  struct Case {
    CStr key;
    bool usable;
  };
  const Case cases[] = {{compressed, true},
                        {CStr(kGeneratorUncompressed), true},
                        {key192, false},
                        {CStr("05") + CStr(kGeneratorUncompressed + 2), false},
                        {CStr("04") + CStr(compressed.c_str() + 2), false},
                        {CStr("02zz") + CStr(compressed.c_str() + 4), false},
                        {CStr(), false}};
  for (const Case& c : cases) EXPECT_EQ(ZVMatchmaker::IsUsableKeyText(c.key), c.usable) << c.key.c_str();

  // An uncompressed key verifies; a P-192 key is never tried, though its
  // signature is sound.
  ZVMatchmaker matchmaker;
  std::vector<ZVGuestCaller> dropped;
  matchmaker.SetKeys({key192, CStr(kGeneratorUncompressed)}, dropped);
  EXPECT_EQ(matchmaker.GetKeys(), std::vector<CStr>{CStr(kGeneratorUncompressed)});
  EXPECT_FALSE(matchmaker.VerifyResponse(Address(1), SignChallenge(matchmaker.IssueChallenge(Address(1)), kPrivate192)));
  EXPECT_TRUE(matchmaker.VerifyResponse(Address(1), SignChallenge(matchmaker.IssueChallenge(Address(1)), kPrivateOne)));
}

TEST_F(MatchmakerTest, GuestsAreDroppedWhenIdleOrTheKeysChange) {
  const ZVGatewayAddress monitor = Address(1);
  const ZVGatewayAddress busy = Address(2);
  ASSERT_TRUE(Verify(monitor, kPrivateA));
  ASSERT_TRUE(Verify(busy, kPrivateA));
  std::vector<ZVGuestCaller> dropped;
  const ZVGuestCaller first = matchmaker.TouchGuest(monitor, dropped);

  // 15 minutes of silence from one guest; the other keeps talking.
  now += ZVMatchmaker::kGuestIdleMs / 2;
  EXPECT_NE(matchmaker.TouchGuest(busy, dropped), nullptr);
  now += ZVMatchmaker::kGuestIdleMs / 2 + 1;
  EXPECT_NE(matchmaker.TouchGuest(busy, dropped), nullptr);
  EXPECT_EQ(dropped, std::vector<ZVGuestCaller>{first});
  EXPECT_EQ(matchmaker.TouchGuest(monitor, dropped), nullptr);

  // Admitted again, the guest is a new caller: a dropped id never returns.
  ASSERT_TRUE(Verify(monitor, kPrivateA));
  EXPECT_NE(matchmaker.TouchGuest(monitor, dropped), first);

  // The same key set again keeps the guests; another set drops them all.
  dropped.clear();
  matchmaker.SetKeys({GetECPublicKeyText(CStr(kPrivateA)), GetECPublicKeyText(CStr(kPrivateB))}, dropped);
  EXPECT_EQ(matchmaker.GetGuestCount(), 2u);
  matchmaker.SetKeys({GetECPublicKeyText(CStr(kPrivateB))}, dropped);
  EXPECT_EQ(dropped.size(), 2u);
  EXPECT_EQ(matchmaker.GetGuestCount(), 0u);
  EXPECT_FALSE(Verify(monitor, kPrivateA));
}

TEST_F(MatchmakerTest, WaitingNoncesAreBoundedOldestFirst) {
  const CStr oldest = matchmaker.IssueChallenge(Address(0));
  ZVGatewayAddress address;
  for (uint32_t i = 1; i <= ZVMatchmaker::kMaxNonces; ++i) {
    std::memcpy(address.bytes, &i, sizeof i);
    matchmaker.IssueChallenge(address);
  }
  EXPECT_EQ(matchmaker.GetNonceCount(), ZVMatchmaker::kMaxNonces);
  EXPECT_FALSE(matchmaker.VerifyResponse(Address(0), SignChallenge(oldest, kPrivateA)));
  EXPECT_TRUE(Verify(address, kPrivateA));
}

}  // namespace
