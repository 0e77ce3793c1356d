// The password exchange against the published test vectors of its
// construction (CPace, draft-irtf-cfrg-cpace-21: Appendix A's string
// helpers and Appendix B.3, "CPace using group ristretto255 and hash
// SHA-512"), then the properties the service and the monitor rely on.
#include "core/ZVPasswordExchange.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace PE = ZVPasswordExchange;

std::string VectorBytes(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return out;
}

std::string VectorHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

template <size_t N>
std::string VectorHex(const std::array<uint8_t, N>& bytes) {
  return VectorHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
}

template <size_t N>
std::array<uint8_t, N> VectorArray(const char* hex) {
  const std::string bytes = VectorBytes(hex);
  std::array<uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N);
  std::copy(bytes.begin(), bytes.begin() + std::min(bytes.size(), N), out.begin());
  return out;
}

// Appendix B.3's inputs and outputs.
const char* const kVectorPrs = "Password";
const char* const kVectorCi = "0B415F696E69746961746F720B425F726573706F6E646572";
const char* const kVectorSid = "7E4B4791D6A8EF019B936C79FB7F2C57";
// 170 bytes: DSI, PRS and 100 zero bytes of padding fill the first block.
const std::string kVectorGeneratorString = std::string("11435061636552697374726574746F3235350850617373776F726464") +
                                     std::string(200, '0') +
                                     "180B415F696E69746961746F720B425F726573706F6E646572107E4B4791D6A8EF019B936C79FB7F2C57";
const char* const kVectorGenerator = "222B6B195FE84B1652BADB6F6A3AE3D24341E7306967F0B8115B40D5698C7E56";
const char* const kVectorYa = "DA3D23700A9E5699258AEF94DC060DFDA5EBB61F02A5EA77FAD53F4FF0976D08";
const char* const kVectorShareA = "D6BAC480F2C386C394EFC7C47ADB9925DCD2630B64F240C50F8D0EEC482B9157";
const char* const kVectorYb = "D2316B454718C35362D83D69DF6320F38578ED5984651435E2949762D900B80D";
const char* const kVectorShareB = "3EA7E0B19560D7C0B0F5734F63B955286DFA8232B5EBE63324E2D9E7433F7258";
const char* const kVectorK = "80B69A8A76457AB6A4D7F887A4BF6B55A2F80AC19C333F917A05FC9887C8B40F";
const char* const kVectorIskIr =
    "B69EFFBF61B51D56401C0F65601ABE428DE8206FEAAF0E32198896DCAE7B35CD2B38950A39DFD5D4A79164614C2984F7DAA460B588C1E80C3F"
    "A2068AF7900447";

TEST(PasswordExchange, StringHelpersMatchTheDraftsVectors) {
  EXPECT_EQ(VectorHex(PE::PrependLength("")), "00");
  EXPECT_EQ(VectorHex(PE::PrependLength("1234")), "0431323334");
  std::string range;
  for (int i = 0; i < 128; ++i) range.push_back(static_cast<char>(i));
  EXPECT_EQ(VectorHex(PE::PrependLength(range.substr(0, 127))).substr(0, 8), "7F000102");
  // 128 bytes take two length bytes.
  EXPECT_EQ(VectorHex(PE::PrependLength(range)).substr(0, 8), "80010001");
  EXPECT_EQ(PE::PrependLength(range).size(), 130u);
  EXPECT_EQ(VectorHex(PE::PrependLength("1234") + PE::PrependLength("5") + PE::PrependLength("") + PE::PrependLength("678")),
            "043132333401350003363738");
}

TEST(PasswordExchange, Ristretto255Sha512VectorsOfTheDraft) {
  const std::string ci = VectorBytes(kVectorCi);
  const std::string sid = VectorBytes(kVectorSid);
  EXPECT_EQ(VectorHex(PE::GeneratorString(kVectorPrs, ci, sid)), kVectorGeneratorString);
  const PE::Point generator = PE::CalculateGenerator(kVectorPrs, ci, sid);
  EXPECT_EQ(VectorHex(generator), kVectorGenerator);

  const auto ya = VectorArray<32>(kVectorYa);
  const auto yb = VectorArray<32>(kVectorYb);
  const PE::Point shareA = PE::Share(ya, generator);
  const PE::Point shareB = PE::Share(yb, generator);
  EXPECT_EQ(VectorHex(shareA), kVectorShareA);
  EXPECT_EQ(VectorHex(shareB), kVectorShareB);

  PE::Point k1{};
  PE::Point k2{};
  ASSERT_TRUE(PE::ScalarMult(ya, shareB, k1));
  ASSERT_TRUE(PE::ScalarMult(yb, shareA, k2));
  EXPECT_EQ(VectorHex(k1), kVectorK);
  EXPECT_EQ(VectorHex(k2), kVectorK);

  const PE::Bytes msgA = PE::Message(shareA, "ADa");
  const PE::Bytes msgB = PE::Message(shareB, "ADb");
  EXPECT_EQ(VectorHex(msgA), std::string("20") + kVectorShareA + "03414461");
  PE::Key fromA{};
  PE::Key fromB{};
  ASSERT_TRUE(PE::DeriveKey(ya, shareB, sid, msgA, msgB, fromA));
  ASSERT_TRUE(PE::DeriveKey(yb, shareA, sid, msgA, msgB, fromB));
  EXPECT_EQ(VectorHex(fromA), kVectorIskIr);
  EXPECT_EQ(VectorHex(fromB), kVectorIskIr);
}

TEST(PasswordExchange, ScalarMultVfyRefusesTheDraftsInvalidPoints) {
  const auto s = VectorArray<32>("7CD0E075FA7955BA52C02759A6C90DBBFC10E6D40AEA8D283E407D88CF538A05");
  PE::Point out{};
  ASSERT_TRUE(PE::ScalarMult(s, VectorArray<32>("2C3C6B8C4F3800E7AEF6864025B4ED79BD599117E427C41BD47D93D654B4A51C"), out));
  EXPECT_EQ(VectorHex(out), "7C13645FE790A468F62C39BEB7388E541D8405D1ADE69D1778C5FE3E7F6B600E");
  // A point that does not decode, and the neutral element.
  EXPECT_FALSE(PE::ScalarMult(s, VectorArray<32>("2B3C6B8C4F3800E7AEF6864025B4ED79BD599117E427C41BD47D93D654B4A51C"), out));
  EXPECT_FALSE(PE::ScalarMult(s, PE::Point{}, out));
  const auto ya = VectorArray<32>(kVectorYa);
  PE::Key key{};
  EXPECT_FALSE(PE::DeriveKey(ya, PE::Point{}, "sid", "a", "b", key));
}

// Two runs with random scalars: the same password confirms both ways, each
// party's tag differs from the other's (a reflected tag fails), and a run
// with another password or another channel confirms nothing.
TEST(PasswordExchange, ConfirmationHoldsOnlyForTheSamePasswordAndChannel) {
  struct Case {
    const char* prsB;
    const char* ciB;
    bool confirms;
  };
  const Case cases[] = {{"right", "hello", true}, {"wrong", "hello", false}, {"right", "configure", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prsB) + "/" + c.ciB);
    const std::string sid = "client-nonce|service-nonce";
    const PE::Scalar ya = PE::SampleScalar();
    const PE::Scalar yb = PE::SampleScalar();
    const PE::Bytes msgA = PE::Message(PE::Share(ya, PE::CalculateGenerator("right", "hello", sid)), "account");
    const PE::Bytes msgB = PE::Message(PE::Share(yb, PE::CalculateGenerator(c.prsB, c.ciB, sid)), "");
    PE::Point shareA{};
    PE::Point shareB{};
    std::copy(msgA.begin() + 1, msgA.begin() + 33, shareA.begin());
    std::copy(msgB.begin() + 1, msgB.begin() + 33, shareB.begin());
    PE::Key keyA{};
    PE::Key keyB{};
    ASSERT_TRUE(PE::DeriveKey(ya, shareB, sid, msgA, msgB, keyA));
    ASSERT_TRUE(PE::DeriveKey(yb, shareA, sid, msgA, msgB, keyB));
    const PE::Tag tagA = PE::ConfirmationTag(keyA, msgA);
    const PE::Tag tagB = PE::ConfirmationTag(keyB, msgB);
    EXPECT_EQ(PE::CheckConfirmation(keyA, msgB, tagB.data(), tagB.size()), c.confirms);
    EXPECT_EQ(PE::CheckConfirmation(keyB, msgA, tagA.data(), tagA.size()), c.confirms);
    EXPECT_FALSE(PE::CheckConfirmation(keyA, msgB, tagA.data(), tagA.size()));
    EXPECT_FALSE(PE::CheckConfirmation(keyA, msgB, tagB.data(), tagB.size() - 1));
  }
}

}  // namespace
