#include "core/ZorvikUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikTrace.h"
#include "support/CStrText.h"

namespace {


// --- hex, URL and XML texts ------------------------------------------------------

TEST(ZorvikUtilHex, TwoLowerCaseDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F, 0xFF, 0x10};
  EXPECT_EQ(Str(HexEncode(bytes, 2)), "00ab");
  EXPECT_EQ(Str(HexEncode(bytes, 5)), "00ab7fff10");
  EXPECT_EQ(Str(HexEncode(bytes, 0)), "");
}

TEST(ZorvikUtilHex, DecodeReadsEitherCaseAndCountsOtherCharactersAsZero) {
  uint8_t bytes[4] = {};
  HexDecode("00aB7Fzf", bytes, 4);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0xAB);
  EXPECT_EQ(bytes[2], 0x7F);
  EXPECT_EQ(bytes[3], 0x0F);
}

TEST(ZorvikUtilURL, EncodeTable) {
  struct Case {
    const char* text;
    bool spaceAsPlus;
    bool encodeSlash;
    const char* expected;
  };
  const Case cases[] = {
      {"a b/c", true, true, "a+b%2fc"},
      {"a b/c", false, false, "a%20b/c"},
      {"a b/c", false, true, "a%20b%2fc"},
      {"\xC3\xA9", false, false, "%c3%a9"},
      {"AZaz09-_.!~*'()", true, true, "AZaz09-_.!~*'()"},
      {"k=v&x?#%+", true, true, "k%3dv%26x%3f%23%25%2b"},
      {"\x01\x7F", true, true, "%01%7f"},
      {"", true, true, ""},
      {nullptr, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(Str(URLEncode(c.text, c.spaceAsPlus, c.encodeSlash)), c.expected);
  }
  EXPECT_EQ(Str(URLEncode("a-b c", false, true, "abc")), "a%2db%20c");
}

TEST(ZorvikUtilURL, DecodeTable) {
  struct Case {
    const char* text;
    bool plusAsSpace;
    std::string expected;
  };
  const Case cases[] = {
      {"a%2Fb+c", true, "a/b c"},
      {"a%2fb+c", false, "a/b+c"},
      {"ab%4", true, "ab"},
      {"ab%", true, "ab"},
      {"%zz", true, std::string(1, '\0')},
      {"%4g", true, "@"},  // 'g' counts as 0
      {"%C3%A9!", true, "\xC3\xA9!"},
      {"", true, ""},
      {nullptr, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(Str(URLDecode(c.text, c.plusAsSpace)), c.expected);
  }
}

TEST(ZorvikUtilURL, EveryByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  for (bool plus : {true, false}) {
    EXPECT_EQ(Str(URLDecode(URLEncode(all.c_str(), plus, true).c_str(), plus)), all);
  }
}

TEST(ZorvikUtilXML, EncodeTable) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"a\r\nb", "a&#xA;b"},
      {"a\nb", "a&#xA;b"},
      {"a\rb", "a&#xD;b"},
      {"\r\r\n", "&#xD;&#xA;"},
      {"\t", "&#x9;"},
      {"\x01", "&amp;#x1;"},
      {"x\x1F" "y", "x&amp;#x1f;y"},
      {">", ">"},
      {"<a href=\"x\" t='y'>&</a>", "&lt;a href=&quot;x&quot; t=&apos;y&apos;>&amp;&lt;/a>"},
      {"caf\xC3\xA9 \x7F", "caf\xC3\xA9 \x7F"},
      {"", ""},
      {"/data/file-1 (2).txt", "/data/file-1 (2).txt"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text ? c.text : "(null)")));
    EXPECT_EQ(Str(XMLEncode(c.text)), c.expected);
    // The appending form, with its shortcut for plain text, writes the same.
    CStr appended("pre");
    AppendXMLEncoded(appended, c.text);
    EXPECT_EQ(Str(appended), std::string("pre") + c.expected);
  }
}

TEST(ZorvikUtilXML, ControlCharacterReferencesAreRestoredForOurReader) {
  EXPECT_EQ(Str(UnescapeControlCharRefs(XMLEncode("a\x02" "b\x1b").c_str())), "a&#x2;b&#x1b;");
  EXPECT_EQ(Str(UnescapeControlCharRefs("&amp;#x&amp;#x&amp;amp;#x")), "&#x&#x&amp;amp;#x");
  EXPECT_EQ(Str(UnescapeControlCharRefs("&amp; &amp;#")), "&amp; &amp;#");
  EXPECT_EQ(Str(UnescapeControlCharRefs(nullptr)), "");
}

// Collects the exception reports the trace log hands to the process sink.
class ReportSink : public ZorvikManagerEvents {
 public:
  struct Report {
    int severity;
    int code;
    std::string details;
    std::string function;
    std::string message;
  };
  void OnDebugPrint(const CStr&) override {}
  void OnException(int severity, const ZVException& e, const CStr& message) override {
    reports.push_back({severity, e.GetCode(), Str(e.GetErrorDetails()), Str(e.GetOrigin().function), Str(message)});
  }
  void OnClearException(uint32_t) override {}
  std::vector<Report> reports;
};

class ZorvikUtilXMLRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLevel_ = zorvikDebugLevel.load();
    ZorvikProcessSinks::SetApplicationEvents(&sink_);
  }
  void TearDown() override {
    ZorvikProcessSinks::SetApplicationEvents(nullptr);
    zorvikDebugLevel.store(savedLevel_);
  }
  ReportSink sink_;

 private:
  int32_t savedLevel_ = 3;
};

// Text that is not UTF-8 is taken as the local code page (Latin-1 bytes in the
// C locale) and reported once as a warning, from level 3 up.
TEST_F(ZorvikUtilXMLRepair, InvalidTextIsConvertedAndReportedAtLevelThree) {
  zorvikDebugLevel.store(3);
  const CStr encoded = XMLEncode("caf\xE9 & \xFF");
  EXPECT_EQ(Str(encoded), "caf\xC3\xA9 &amp; \xC3\xBF");
  EXPECT_TRUE(IsValidUTF8(encoded.c_str()));
  ASSERT_EQ(sink_.reports.size(), 1u);
  EXPECT_EQ(sink_.reports[0].severity, 1);
  EXPECT_EQ(sink_.reports[0].code, 125);
  EXPECT_EQ(sink_.reports[0].details, "Invalid UTF8 string: caf\xC3\xA9 & \xC3\xBF");
  EXPECT_EQ(sink_.reports[0].function, "XMLEncode");
  EXPECT_EQ(sink_.reports[0].message, "String encoding corrected in XMLEncode");

  zorvikDebugLevel.store(2);
  EXPECT_EQ(Str(XMLEncode("caf\xE9")), "caf\xC3\xA9");
  EXPECT_EQ(sink_.reports.size(), 1u);
  XMLEncode("caf\xC3\xA9");  // valid text: nothing to report
  EXPECT_EQ(sink_.reports.size(), 1u);
}

// --- UTF-8 -------------------------------------------------------------------------

TEST(ZorvikUtilUTF8, ValidityTable) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},          // U+D7FF
      {"\xEF\xBF\xBD", true},          // U+FFFD
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},         // overlong
      {"\xED\xA0\x80", false},         // surrogate
      {"\xEF\xBF\xBE", false},         // U+FFFE
      {"\xEF\xBF\xBF", false},         // U+FFFF
      {"\xF0\x8F\xBF\xBF", false},     // overlong
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},
      {"abc\xE2", false},
      {"\xE2\x82", false},
      {"\xC3\x28", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(IsValidUTF8(c.text), c.valid);
  }
  EXPECT_TRUE(IsValidUTF8(nullptr));
}

TEST(ZorvikUtilUTF8, AppendCharTable) {
  struct Case {
    uint16_t code;
    const char* bytes;
  };
  const Case cases[] = {
      {0x41, "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0xE9, "\xC3\xA9"}, {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"}, {0xD800, "\xED\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    CStr out("x");
    EXPECT_EQ(AppendUTF8Char(c.code, out), static_cast<int>(std::strlen(c.bytes))) << c.code;
    EXPECT_EQ(Str(out), std::string("x") + c.bytes) << c.code;
  }
}

// Sets the calling thread's locale for the test's lifetime; skips when the
// system has no such locale.
class ThreadLocale {
 public:
  explicit ThreadLocale(const char* name) : locale_(newlocale(LC_ALL_MASK, name, nullptr)) {
    if (locale_ != nullptr) previous_ = uselocale(locale_);
  }
  ~ThreadLocale() {
    if (locale_ == nullptr) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  bool available() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t previous_ = nullptr;
};

TEST(ZorvikUtilUTF8, LocaleTextBecomesUTF8WithoutLosingBytes) {
  {
    ThreadLocale c("C");
    ASSERT_TRUE(c.available());
    EXPECT_EQ(Str(LocaleToUTF8("na\xEFve \x80")), "na\xC3\xAFve \xC2\x80");
  }
  ThreadLocale utf8("C.UTF-8");
  if (!utf8.available()) GTEST_SKIP() << "no C.UTF-8 locale";
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
      {"a\xFF" "b", "a\xC3\xBF" "b"},              // the rest is kept
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},            // cut short by the end
      {"\xEF\xBF\xBE", "\xC3\xAF\xC2\xBF\xC2\xBE"},  // U+FFFE is not kept as such
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text ? c.text : "(null)")));
    const CStr out = LocaleToUTF8(c.text);
    EXPECT_EQ(Str(out), c.expected);
    EXPECT_TRUE(IsValidUTF8(out.c_str()));
  }
}

// --- Base64 ------------------------------------------------------------------------

TEST(ZorvikUtilBase64, BothAlphabetsTable) {
  struct Case {
    std::string bytes;
    const char* standard;
    const char* objectName;
  };
  const Case cases[] = {
      {"", "", ""},
      {"a", "YQ==", "YQ__"},
      {"ab", "YWI=", "YWI_"},
      {"abc", "YWJj", "YWJj"},
      {"\xFB\xFF\xBF", "+/+/", "[][]"},
      {std::string("\x00\x10\x83\x10\x51\x87", 6), "ABCDEFGH", "ABCDEFGH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(Str(Base64Encode(c.bytes.data(), c.bytes.size())), c.standard);
    EXPECT_EQ(Str(Base64Encode(c.bytes.data(), c.bytes.size(), '_', '[', ']')), c.objectName);
    EXPECT_EQ(Str(Base64Decode(c.standard)), c.bytes);
    EXPECT_EQ(Str(Base64Decode(c.objectName)), c.bytes);
    char buffer[16];
    EXPECT_EQ(Base64EncodeToBuffer(c.bytes.data(), c.bytes.size(), buffer, '_', '[', ']'),
              std::strlen(c.objectName));
    EXPECT_STREQ(buffer, c.objectName);
  }
}

TEST(ZorvikUtilBase64, DecodeIsLenient) {
  EXPECT_EQ(Str(Base64Decode("YW")), "");
  EXPECT_EQ(Str(Base64Decode(nullptr)), "");
  EXPECT_EQ(Str(Base64Decode("YWJjYQ")), "abc");            // a trailing part group is ignored
  EXPECT_EQ(Str(Base64Decode("Y?I=")), std::string("`\x02", 2));  // '?' counts as 0
  EXPECT_EQ(Str(Base64Decode("====")), std::string(1, '\0'));
}

TEST(ZorvikUtilBase64, DecodeToBufferNeverWritesPastItsCapacity) {
  unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Base64DecodeToBuffer("YWJjZGVm", buffer, 2), 6u);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(buffer[1], 'b');
  EXPECT_EQ(buffer[2], 0xEE);
  EXPECT_EQ(Base64DecodeToBuffer("YWI=", buffer, sizeof buffer), 2u);
  EXPECT_EQ(buffer[2], 0xEE);
  EXPECT_EQ(Base64DecodeToBuffer("YW", buffer, sizeof buffer), 0u);
}

TEST(ZorvikUtilBase64, EveryLengthRoundTrips) {
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(Str(Base64Decode(Base64Encode(bytes.data(), bytes.size()).c_str())), bytes) << n;
    EXPECT_EQ(Str(Base64Decode(Base64Encode(bytes.data(), bytes.size(), '_', '[', ']').c_str())), bytes) << n;
    bytes += static_cast<char>(n * 37 + 250);
  }
}

// --- dates -------------------------------------------------------------------------

TEST(ZorvikUtilDate, FormatTable) {
  struct Case {
    int64_t time;
    const char* expected;
  };
  const Case cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {-5, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951825600, "Tue, 29 Feb 2000 12:00:00 GMT"},
      {2147483647, "Tue, 19 Jan 2038 03:14:07 GMT"},
      {2147483648, "Tue, 19 Jan 2038 03:14:08 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {INT64_MAX, "Fri, 31 Dec 9999 23:59:59 GMT"},  // the text never outgrows its buffer
  };
  for (const Case& c : cases) {
    char buffer[kHTTPDateBufferSize];
    EXPECT_STREQ(FormatHTTPDate(c.time, buffer), c.expected) << c.time;
  }
}

TEST(ZorvikUtilDate, ParseTable) {
  struct Case {
    const char* text;
    bool iso;
    int64_t expected;
  };
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", false, 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", false, 0},
      {"Sun, 06 Foo 1994 08:49:37 GMT", false, 757846177},  // unknown month: January
      {"Sun, 06 nov 1994 08:49:37 GMT", false, 757846177},  // month names are case-sensitive
      {"Tue, 29 Feb 2000 12:00:00 GMT", false, 951825600},
      {"Tue, 19 Jan 2038 03:14:07 GMT", false, 2147483647},
      {"Tue, 19 Jan 2038 03:14:08 GMT", false, 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", false, 0},
      {"Sun, 06 Nov 1994 08:49", false, 0},
      {"Sun, 06 Nov 99999999999 08:49:37 GMT", false, 0},
      {"", false, 0},
      {nullptr, false, 0},
      {"1994-11-06T08:49:37", true, 784111777},
      {"1994-11-06T08:49:37.250+02:00", true, 784111777},  // fraction and zone ignored
      {"2000-02-29T12:00:00Z", true, 951825600},
      {"2000-03-01T00:00:00Z", true, 951868800},
      {"2038-01-19T03:14:07", true, 2147483647},
      {"2038-01-19T03:14:08", true, 0},
      {"1969-12-31T23:59:59", true, 0},
      {"1994-11-06", true, 0},
      {"1994-11-06 08:49:37", true, 0},
      {nullptr, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(c.iso ? ParseISODate(c.text) : ParseHTTPDate(c.text), c.expected);
  }
}

TEST(ZorvikUtilDate, FormattedDatesParseBack) {
  char buffer[kHTTPDateBufferSize];
  for (int64_t t = 0; t <= INT32_MAX; t += 7919 * 3607) {
    ASSERT_EQ(ParseHTTPDate(FormatHTTPDate(t, buffer)), t) << buffer;
  }
}

// --- numbers -----------------------------------------------------------------------

TEST(ZorvikUtilNumbers, CommasTable) {
  struct Case {
    int64_t n;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0"}, {5, "5"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {1000005, "1,000,005"},
      {INT64_MAX, "9,223,372,036,854,775,807"}, {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(FormatNumberWithCommas(c.n)), c.expected) << c.n;
}

TEST(ZorvikUtilNumbers, ByteSizeTable) {
  constexpr int64_t kGB = int64_t{1} << 30, kTB = int64_t{1} << 40;
  struct Case {
    int64_t size;
    bool emptyForZero;
    const char* expected;
  };
  const Case cases[] = {
      {0, true, ""},
      {0, false, "0 bytes"},
      {1, false, "1 byte"},
      {2, true, "2 bytes"},
      {1024, false, "1024 bytes"},
      {1025, false, "1 KB"},
      {1536, false, "1 KB"},
      {int64_t{1} << 20, false, "1024 KB"},
      {(int64_t{1} << 20) + 1, false, "1 MB"},
      {kGB, false, "1024 MB"},
      {kGB + 1, false, "1.00 GB"},
      {kGB * 3 / 2, true, "1.50 GB"},
      {kTB, false, "1024.00 GB"},
      {kTB * 5 / 2, false, "2.50 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(FormatByteSize(c.size, c.emptyForZero)), c.expected) << c.size;
}

// --- random input --------------------------------------------------------------------

// Random bytes through every reader and the XML writer: nothing crashes, the
// XML text is always UTF-8, and a parsed date stays in the 32-bit range.
TEST(ZorvikUtilRandom, ReadersSurviveArbitraryBytes) {
  const int32_t savedLevel = zorvikDebugLevel.load();
  zorvikDebugLevel.store(2);  // the repairs would otherwise be reported thousands of times
  std::mt19937 random(77);
  const char pieces[] = "%+=_[]/&#x;:-T 0123456789GMTJanFeb,\r\n\t\x01\xC3\xA9\xE2\x82\xFF\x80";
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      s += random() % 4 == 0 ? static_cast<char>(1 + random() % 255) : pieces[random() % (sizeof pieces - 1)];
    }
    SCOPED_TRACE(::testing::PrintToString(s));
    const CStr xml = XMLEncode(s.c_str());
    ASSERT_TRUE(IsValidUTF8(xml.c_str()));
    ASSERT_EQ(std::string(xml.c_str()).find_first_of("<\"'\r\n\t\x01"), std::string::npos);
    UnescapeControlCharRefs(xml.c_str());
    URLDecode(s.c_str(), true);
    const CStr decoded = Base64Decode(s.c_str());
    ASSERT_LE(decoded.Length(), s.size() / 4 * 3);
    for (int64_t t : {ParseHTTPDate(s.c_str()), ParseISODate(s.c_str())}) {
      ASSERT_GE(t, 0);
      ASSERT_LE(t, INT32_MAX);
    }
  }
  zorvikDebugLevel.store(savedLevel);
}

}  // namespace
