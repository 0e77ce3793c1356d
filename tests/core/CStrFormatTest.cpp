#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/CStr.h"
#include "core/ZVException.h"
#include "core/ZorvikLocalTime.h"
#include "support/CStrText.h"

namespace {


struct Row {
  const char* name;
  CStr (*make)();
  const char* expected;
};

TEST(CStrFormat, DirectiveTable) {
  static const CStr spaced("x y");
  const Row table[] = {
      {"width ignored on s, precision cuts",
       [] { return CStrFormat("%5s|%.2s|%d|%lld", "ab", "xyz", -1, int64_t{1} << 40); },
       "ab|xy|-1|1099511627776"},
      {"precision at or beyond the length keeps all", [] { return CStrFormat("%.3s|%.9s", "abc", "abc"); }, "abc|abc"},
      {"I64 prints the low 32 bits unsigned", [] { return CStrFormat("%I64d", (int64_t{1} << 32) + 5); }, "5"},
      {"I64 of -1", [] { return CStrFormat("%I64d", -1); }, "4294967295"},
      {"I alone like I64", [] { return CStrFormat("%Iu", size_t{7}); }, "7"},
      {"l is 32 bits", [] { return CStrFormat("%ld", (int64_t{1} << 32) + 9); }, "9"},
      {"plain d takes the low 32 bits", [] { return CStrFormat("%d", int64_t{-1}); }, "-1"},
      {"ll unsigned and hex", [] { return CStrFormat("%llu %llx", ~uint64_t{0}, uint64_t{0xABCDEF012345}); },
       "18446744073709551615 abcdef012345"},
      {"width and zero fill on numbers", [] { return CStrFormat("[%5d][%-4x][%08.3f]", 42, 255, 3.14159); },
       "[   42][ff  ][0003.142]"},
      {"h modifier", [] { return CStrFormat("%hd", 65537); }, "1"},
      {"characters", [] { return CStrFormat("%c%C", 'o', 'k'); }, "ok"},
      {"CStr object", [] { return CStrFormat("[%!]", spaced); }, "[x y]"},
      {"CStr for s", [] { return CStrFormat("%.1s", spaced); }, "x"},
      {"unknown conversion appends itself", [] { return CStrFormat("%q|%%|100%"); }, "q|%|100"},
      {"floats", [] { return CStrFormat("%.2f %e %g", 1.005, 12345.0, 0.5); }, "1.00 1.234500e+04 0.5"},
      {"no directives", [] { return CStrFormat("plain text"); }, "plain text"},
      {"null text", [] { return CStrFormat("%s", static_cast<const char*>(nullptr)); }, "(null)"},
      {"enum", [] {
         enum Small { kSeven = 7 };
         return CStrFormat("%d", kSeven);
       },
       "7"},
  };
  for (const Row& row : table) {
    EXPECT_EQ(Str(row.make()), row.expected) << row.name;
  }
}

TEST(CStrFormat, LongOutputIsNeverCut) {
  EXPECT_EQ(CStrFormat("%300d", 1).Length(), 300u);
  const CStr huge = CStrFormat("%.0f", 1e300);
  EXPECT_EQ(huge.Length(), 301u);
  EXPECT_EQ(huge[0], '1');
}

TEST(CStrFormat, DirectiveLengthLimit) {
  const std::string ok = "%" + std::string(252, '0') + "d";
  EXPECT_EQ(Str(CStrFormat(ok.c_str(), 5)), "5");
  const std::string tooLong = "%" + std::string(253, '0') + "d";
  try {
    CStrFormat(tooLong.c_str(), 5);
    FAIL() << "a directive of 253 flag characters must be refused";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 1);
    EXPECT_EQ(Str(e.GetCodeString()), "xFailed");
    EXPECT_EQ(Str(e.GetErrorDetails()), "CStr error (3)");
    EXPECT_EQ(Str(e.GetOrigin().function), "cstr_abort_application");
  }
}

TEST(CStrFormat, RefusedDirectivesKeepWhatWasAppended) {
  const struct {
    const char* format;
    const char* details;
  } table[] = {{"ab%S", "CStr error (4)"}, {"ab%n", "CStr error (3)"}, {"ab%d", "CStr error (3)"}};
  for (const auto& row : table) {
    CStr s("pre-");
    try {
      s.AppendFormat(row.format);  // %d here has no argument
      FAIL() << row.format;
    } catch (const ZVException& e) {
      EXPECT_EQ(Str(e.GetErrorDetails()), row.details) << row.format;
    }
    EXPECT_EQ(Str(s), "pre-ab") << row.format;
  }
  CStr s;
  EXPECT_THROW(s.AppendFormat("%d", "text"), ZVException);  // a text for a number
}

TEST(CStrFormat, FormatReplacesAndAppendFormatAppends) {
  CStr s = CStr::WithCapacity(100);
  s = "old";
  s.Format("%d-%s", 1, "a");
  EXPECT_EQ(Str(s), "1-a");
  EXPECT_EQ(s.Capacity(), 103u);  // Format keeps the capacity
  s.AppendFormat("+%u", 2u);
  EXPECT_EQ(Str(s), "1-a+2");
  CStr ends("x");
  ends.AppendFormat("tail%");  // a lone % at the end is dropped
  EXPECT_EQ(Str(ends), "xtail");
}

TEST(CStrAttributes, SetGetRemoveKeepTheByteLayout) {
  CStr list;
  list.SetAttribute("a", "1");
  list.SetAttribute("b", "2");
  list.SetAttribute("a", "3");
  EXPECT_EQ(Str(list), std::string("b\0" "2\0" "a\0" "3\0", 8));
  EXPECT_STREQ(list.GetAttribute("a"), "3");
  EXPECT_STREQ(list.GetAttribute("b"), "2");
  EXPECT_EQ(list.GetAttribute("c"), nullptr);
  EXPECT_EQ(list.GetAttribute("A"), nullptr);  // names are case-sensitive

  const CStr before = list;
  EXPECT_FALSE(list.RemoveAttribute("zz"));
  EXPECT_EQ(list, before);
  EXPECT_TRUE(list.RemoveAttribute("b"));
  EXPECT_EQ(Str(list), std::string("a\0" "3\0", 4));

  list.SetAttribute(nullptr, "x");
  list.SetAttribute("x", nullptr);
  EXPECT_EQ(list.Length(), 4u);

  list.SetWattr(4294967295u);
  list.SetAttributeInt64("size", -5000000000LL);
  EXPECT_STREQ(list.GetAttribute("wattr"), "4294967295");
  EXPECT_STREQ(list.GetAttribute("size"), "-5000000000");

  CStr emptyValue;
  emptyValue.SetAttribute("k", "");
  EXPECT_STREQ(emptyValue.GetAttribute("k"), "");
}

TEST(CStrAttributes, ParseWireForm) {
  CStr list;
  list.ParseAttributeList("wattr-+-32-+-");
  EXPECT_EQ(Str(list), std::string("wattr\0" "32\0", 9));
  EXPECT_STREQ(list.GetAttribute("wattr"), "32");

  CStr dashes;
  dashes.ParseAttributeList("--+--+-x-+-");  // an item is never empty: "-", then "-+-x"
  EXPECT_EQ(Str(dashes), std::string("-\0" "-+-x\0", 7));
  EXPECT_STREQ(dashes.GetAttribute("-"), "-+-x");

  CStr trailing;
  trailing.ParseAttributeList("name-+-value");  // last item without separator: kept, never read past the end
  EXPECT_STREQ(trailing.GetAttribute("name"), "value");
}

TEST(LocalTimeText, FallbacksUseTheCalendarMonth) {
  EXPECT_EQ(Str(FallbackLocalDate(2026, 0, 5)), "2026/1/5*");
  EXPECT_EQ(Str(FallbackLocalTime(9, 7)), "9:07*");
  EXPECT_FALSE(FormatLocalDate(2026, 11, 16).IsEmpty());
  const CStr withSeconds = FormatLocalTime(13, 5, 9, true);
  const CStr without = FormatLocalTime(13, 5, 9, false);
  EXPECT_NE(std::string(withSeconds.c_str()).find("09"), std::string::npos);
  EXPECT_EQ(std::string(without.c_str()).find("09"), std::string::npos);
}

}  // namespace
