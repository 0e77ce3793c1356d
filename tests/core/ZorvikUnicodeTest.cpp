#include "core/ZorvikUnicode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"
#include "support/CStrText.h"

namespace {


// "café" composed (U+00E9) and decomposed (e + U+0301).
const char* const kCafeNFC = "caf\xC3\xA9";
const char* const kCafeNFD = "cafe\xCC\x81";
const char* const kCafeUpperNFD = "CAFE\xCC\x81";

// The code, details and origin of the exception a call throws.
template <class F>
void ExpectRefused(F call, const char* condition, const char* function) {
  try {
    call();
    ADD_FAILURE() << "not refused: " << condition;
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 89);
    EXPECT_EQ(Str(e.GetErrorDetails()), condition);
    EXPECT_EQ(Str(e.GetOrigin().function), function);
  }
}

// --- conversions ------------------------------------------------------------------

TEST(ZorvikUnicodeConversion, ValidTextRoundTripsThroughUTF16) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"plain.txt", u"plain.txt"},
      {kCafeNFC, u"caf\u00E9"},
      {"\xE2\x82\xAC 5", u"\u20AC 5"},
      {"\xF0\x9D\x84\x9E", u"\U0001D11E"},               // a surrogate pair
      {"\xEF\xBF\xBF", u"\uFFFF"},                       // a noncharacter is still a character
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    char16_t buffer[16];
    size_t length = 99;
    ASSERT_TRUE(ZorvikUnicode::UTF8ToUTF16(c.utf8, buffer, 16, &length));
    EXPECT_EQ(std::u16string(buffer), c.utf16);
    EXPECT_EQ(length, c.utf16.size());

    std::unique_ptr<char16_t[]> array = ZorvikUnicode::UTF8ToUTF16(c.utf8);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(std::u16string(array.get()), c.utf16);

    CStr back("stale");
    ASSERT_TRUE(ZorvikUnicode::UTF16ToUTF8(c.utf16.c_str(), back));
    EXPECT_EQ(Str(back), c.utf8);
    EXPECT_EQ(Str(WideToCStr(c.utf16.c_str())), c.utf8);

    char bytes[16];
    ASSERT_TRUE(ZorvikUnicode::UTF16ToUTF8(c.utf16.c_str(), bytes, sizeof bytes));
    EXPECT_STREQ(bytes, c.utf8);
  }
}

TEST(ZorvikUnicodeConversion, InvalidTextIsRefusedWithFalseOrNull) {
  const char* const invalid[] = {
      "\xC0\x80",          // overlong NUL
      "\xE0\x80\xAF",      // overlong "/"
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "ok\xE2",            // cut short by the end
      "\x80",              // a lone continuation byte
      "\xFF",
  };
  for (const char* text : invalid) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    char16_t buffer[16] = {u'x', u'y'};
    size_t length = 99;
    EXPECT_FALSE(ZorvikUnicode::UTF8ToUTF16(text, buffer, 16, &length));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ZorvikUnicode::UTF8ToUTF16(text), nullptr);
  }

  const char16_t loneLead[] = {u'a', 0xD800, u'b', 0};
  const char16_t loneTrail[] = {0xDC00, 0};
  for (const char16_t* wide : {loneLead, loneTrail}) {
    CStr out("kept");
    EXPECT_FALSE(ZorvikUnicode::UTF16ToUTF8(wide, out));
    EXPECT_EQ(Str(out), "kept");
    EXPECT_EQ(Str(WideToCStr(wide)), "");
    char bytes[8] = "xxxxxxx";
    EXPECT_FALSE(ZorvikUnicode::UTF16ToUTF8(wide, bytes, sizeof bytes));
    EXPECT_STREQ(bytes, "");
  }
}

TEST(ZorvikUnicodeConversion, BufferMustHoldTheTerminator) {
  char16_t wide[4];
  size_t length = 0;
  EXPECT_TRUE(ZorvikUnicode::UTF8ToUTF16("abc", wide, 4, &length));
  EXPECT_EQ(length, 3u);
  EXPECT_FALSE(ZorvikUnicode::UTF8ToUTF16("abcd", wide, 4, &length));
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(length, 0u);
  // U+1D11E needs two units and the terminator a third.
  EXPECT_FALSE(ZorvikUnicode::UTF8ToUTF16("\xF0\x9D\x84\x9E", wide, 2));
  EXPECT_TRUE(ZorvikUnicode::UTF8ToUTF16("\xF0\x9D\x84\x9E", wide, 3));
  EXPECT_FALSE(ZorvikUnicode::UTF8ToUTF16("", wide, 0));

  char bytes[4];
  EXPECT_TRUE(ZorvikUnicode::UTF16ToUTF8(u"\u20AC", bytes, 4));
  EXPECT_FALSE(ZorvikUnicode::UTF16ToUTF8(u"\u20AC", bytes, 3));
  EXPECT_STREQ(bytes, "");

  CStr empty("was full");
  EXPECT_TRUE(ZorvikUnicode::UTF16ToUTF8(u"", empty));
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(ZorvikUnicodeConversion, NullArgumentsAreRefused) {
  char16_t wide[4];
  char bytes[4];
  CStr out;
  ExpectRefused([&] { ZorvikUnicode::UTF8ToUTF16(nullptr, wide, 4); }, "0 != str", "ZorvikUnicode::UTF8ToUTF16");
  ExpectRefused([&] { ZorvikUnicode::UTF8ToUTF16("a", nullptr, 4); }, "0 != result",
                "ZorvikUnicode::UTF8ToUTF16");
  ExpectRefused([&] { ZorvikUnicode::UTF8ToUTF16(nullptr); }, "0 != str", "ZorvikUnicode::UTF8ToUTF16");
  ExpectRefused([&] { ZorvikUnicode::UTF16ToUTF8(nullptr, bytes, 4); }, "0 != wstr",
                "ZorvikUnicode::UTF16ToUTF8");
  ExpectRefused([&] { ZorvikUnicode::UTF16ToUTF8(u"a", nullptr, 4); }, "0 != result",
                "ZorvikUnicode::UTF16ToUTF8");
  ExpectRefused([&] { ZorvikUnicode::UTF16ToUTF8(nullptr, out); }, "0 != wstr", "ZorvikUnicode::UTF16ToUTF8");
  ExpectRefused([&] { ZorvikUnicode::NormalizePath(static_cast<const char*>(nullptr), true); }, "0 != path",
                "ZorvikUnicode::NormalizePath");
  EXPECT_EQ(Str(WideToCStr(nullptr)), "");
}

// --- comparison and normalisation ---------------------------------------------------

TEST(ZorvikUnicodeCompare, NormalFormsMatchAndCaseOnlyWhenAsked) {
  struct Case {
    const char* first;
    const char* second;
    bool caseSensitive;
    int expectedSign;
  };
  const Case cases[] = {
      {kCafeNFC, kCafeNFD, true, 0},
      {kCafeNFC, kCafeNFD, false, 0},
      {kCafeNFC, kCafeUpperNFD, false, 0},
      {kCafeNFC, kCafeUpperNFD, true, 1},
      {"Readme.TXT", "readme.txt", false, 0},
      {"Readme.TXT", "readme.txt", true, -1},
      {"a", "b", true, -1},
      {"b", "a", false, 1},
      {"abc", "ab", true, 1},
      {"", "", true, 0},
      {nullptr, "", true, 0},
      {"_", "A", false, -1},  // letters fold to lower case: '_' sorts before 'a'
      {kCafeNFC, "cafe", true, 1},
      {"\xCE\xA3\xCE\xB1", "\xCF\x83\xCE\xB1", false, 0},  // Greek capital and small sigma
      {"caf\xE9", "caf\xE9", true, 0},                     // not UTF-8: still equal to itself
      {"CAF\xE9", "caf\xE9", false, 0},
      {"caf\xE9", kCafeNFC, true, 1},                      // by bytes: 0xE9 > 0xC3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.first ? c.first : "(null)")) + " / " +
                 ::testing::PrintToString(std::string(c.second)) + (c.caseSensitive ? " cs" : " ci"));
    const int r = CompareNamesNormalized(c.first, c.second, c.caseSensitive);
    EXPECT_EQ((r > 0) - (r < 0), c.expectedSign);
    const int back = CompareNamesNormalized(c.second, c.first, c.caseSensitive);
    EXPECT_EQ((back > 0) - (back < 0), -c.expectedSign);
  }
}

// Names and paths longer than the stack buffers still compare and normalise.
TEST(ZorvikUnicodeCompare, LongNamesBeyondTheStackBuffers) {
  std::string nfc, nfd;
  for (int i = 0; i < 3000; ++i) {
    nfc += kCafeNFC;
    nfd += kCafeNFD;
  }
  EXPECT_EQ(CompareNamesNormalized(nfc.c_str(), nfd.c_str(), true), 0);
  EXPECT_EQ(Str(ZorvikUnicode::NormalizePath(nfc.c_str(), true)), nfd);
  EXPECT_EQ(Str(ZorvikUnicode::NormalizePath(nfd.c_str(), false)), nfc);
}

TEST(ZorvikUnicodeNormalize, PathTakesTheChosenForm) {
  const std::string pathNFC = std::string("/home/\xC3\x85sa/") + kCafeNFC + "/\xE2\x82\xAC.txt";
  const std::string pathNFD = std::string("/home/A\xCC\x8A" "sa/") + kCafeNFD + "/\xE2\x82\xAC.txt";
  EXPECT_EQ(Str(ZorvikUnicode::NormalizePath(pathNFC.c_str(), true)), pathNFD);
  EXPECT_EQ(Str(ZorvikUnicode::NormalizePath(pathNFD.c_str(), false)), pathNFC);
  EXPECT_EQ(Str(ZorvikUnicode::NormalizePath(pathNFC.c_str(), false)), pathNFC);
  EXPECT_EQ(Str(ZorvikUnicode::NormalizePath(pathNFD.c_str(), true)), pathNFD);

  // Unchanged texts come back as the same string.
  for (const char* unchanged : {"/var/lib/plain.txt", "", "bad\xFF" "bytes", kCafeNFC}) {
    const CStr path(unchanged);
    const CStr result = ZorvikUnicode::NormalizePath(path, false);
    EXPECT_EQ(Str(result), unchanged);
    EXPECT_TRUE(result.SharesRepWith(path)) << unchanged;
  }
  EXPECT_EQ(Str(ZorvikUnicode::NormalizePath("bad\xFF" "bytes", true)), "bad\xFF" "bytes");
}

TEST(ZorvikUnicodeNormalize, IsNormalizedTextAnswersForNFC) {
  EXPECT_TRUE(IsNormalizedText(nullptr));
  EXPECT_TRUE(IsNormalizedText("plain"));
  EXPECT_TRUE(IsNormalizedText(kCafeNFC));
  EXPECT_FALSE(IsNormalizedText(kCafeNFD));
  EXPECT_FALSE(IsNormalizedText("caf\xE9"));
}

TEST(ZorvikUnicodeDirection, RightToLeftAndMixedTextsAreFlagged) {
  EXPECT_TRUE(GetTextDirection("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"));                // Hebrew
  EXPECT_TRUE(GetTextDirection("abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"));            // mixed
  EXPECT_TRUE(GetTextDirection("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"));                // Arabic
  EXPECT_FALSE(GetTextDirection("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e"));           // Latin, accents
  EXPECT_FALSE(GetTextDirection(nullptr));
  EXPECT_FALSE(GetTextDirection(""));
  EXPECT_FALSE(GetTextDirection("\xD7"));  // cut short
}

// Random bytes, biased toward UTF-8 lead and continuation bytes, through every
// reader: nothing crashes, valid text round-trips, and the order stays
// consistent.
TEST(ZorvikUnicodeRandom, InvalidInputNeverBreaksTheReaders) {
  std::mt19937 random(20240611);
  const unsigned char pieces[] = {'a', 'Z', '/', 0x80, 0xBF, 0xC2, 0xC3, 0xA9, 0xCC, 0x81, 0xE0,
                                  0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0x90, 0xFF, 0xD7, 0xA9, 0x9F, 0xA0};
  auto randomText = [&] {
    std::string s;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      s += static_cast<char>(random() % 3 == 0 ? 1 + random() % 255 : pieces[random() % sizeof pieces]);
    }
    return s;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::string a = randomText();
    const std::string b = randomText();
    SCOPED_TRACE(::testing::PrintToString(a) + " / " + ::testing::PrintToString(b));

    char16_t wide[64];
    const bool converted = ZorvikUnicode::UTF8ToUTF16(a.c_str(), wide, 64);
    if (IsValidUTF8(a.c_str())) {
      ASSERT_TRUE(converted);
    }
    if (converted) {
      CStr back;
      ASSERT_TRUE(ZorvikUnicode::UTF16ToUTF8(wide, back));
      ASSERT_EQ(Str(back), a);
    }

    for (bool caseSensitive : {true, false}) {
      ASSERT_EQ(CompareNamesNormalized(a.c_str(), a.c_str(), caseSensitive), 0);
      const int ab = CompareNamesNormalized(a.c_str(), b.c_str(), caseSensitive);
      const int ba = CompareNamesNormalized(b.c_str(), a.c_str(), caseSensitive);
      ASSERT_EQ((ab > 0) - (ab < 0), -((ba > 0) - (ba < 0)));
    }

    const CStr nfd = ZorvikUnicode::NormalizePath(a.c_str(), true);
    const CStr nfc = ZorvikUnicode::NormalizePath(nfd, false);
    if (converted) {
      ASSERT_EQ(CompareNamesNormalized(nfc.c_str(), a.c_str(), true), 0);
      ASSERT_EQ(Str(ZorvikUnicode::NormalizePath(nfc, false)), Str(nfc));
    } else {
      ASSERT_EQ(Str(nfd), a);
    }
    IsNormalizedText(a.c_str());
    GetTextDirection(a.c_str());
  }
}

}  // namespace
