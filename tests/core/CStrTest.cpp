#include "core/CStr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/CStrMgr.h"
#include "core/ZVException.h"
#include "support/CStrText.h"

namespace {

CStr Bytes(const std::string& s) { return CStr(s.data(), s.size(), 0); }


// A string of exactly this length whose rep is its own with capacity == length.
CStr Unshared(uint32_t length) {
  CStr s = CStr::WithCapacity(length);
  std::string fill(length, 'a');
  s = fill.c_str();
  return s;
}

TEST(CStrEmpty, EmptyFormsShareTheEmptyRepButCapacityZeroDoesNot) {
  CStr a;
  CStr b("");
  CStr c(static_cast<const char*>(nullptr));
  CStr d("x");
  d = "";
  CStr e("abc");
  e = static_cast<const char*>(nullptr);
  for (const CStr* s : {&a, &b, &c, &d, &e}) {
    EXPECT_TRUE(s->IsSharedEmpty());
    EXPECT_EQ(s->Length(), 0u);
    EXPECT_STREQ(s->c_str(), "");
  }
  CStr own = CStr::WithCapacity(0);
  EXPECT_FALSE(own.IsSharedEmpty());
  EXPECT_EQ(own.Capacity(), 7u);
  // The empty rep is never written: appending to a shared empty string gives a rep of its own.
  a.Append("x");
  EXPECT_STREQ(b.c_str(), "");
  EXPECT_STREQ(a.c_str(), "x");
}

TEST(CStrCapacity, RequestedCapacitiesRoundToFourKPlusThree) {
  const struct {
    uint32_t requested, expected;
  } table[] = {{1, 7}, {4, 7}, {5, 7}, {7, 7}, {8, 11}, {12, 15}, {1020, 1023}, {1021, 1023}, {4096, 4099}};
  for (const auto& row : table) {
    EXPECT_EQ(CStr::WithCapacity(row.requested).Capacity(), row.expected) << row.requested;
    EXPECT_EQ(CStr("", row.requested).Capacity(), row.expected) << row.requested;
  }
}

TEST(CStrCapacity, AppendingOneByteGrowsByTheGrowthRule) {
  // Below 1024 bytes a string grows exactly to what is asked (rounded); from
  // 1024 on by a tenth; from 64 KiB on by a half.
  const struct {
    uint32_t length, expected;
  } table[] = {{1019, 1023}, {2003, 2203}, {100003, 150007}};
  for (const auto& row : table) {
    CStr s = Unshared(row.length);
    ASSERT_EQ(s.Capacity(), row.length);
    s.Append('b');
    EXPECT_EQ(s.Capacity(), row.expected) << row.length;
    EXPECT_EQ(s.Length(), row.length + 1);
    EXPECT_EQ(s[row.length], 'b');
  }
}

TEST(CStrCapacity, BlocksOfAKilobyteAndMoreAreNotPooled) {
  const size_t before = CStrMgr::CachedBlocks(1020);
  { CStr big = CStr::WithCapacity(1021); }  // block of 1024 bytes
  EXPECT_EQ(CStrMgr::CachedBlocks(1020), before);
  CStr small = CStr::WithCapacity(1019);  // block of 1020 bytes
  const size_t whileHeld = CStrMgr::CachedBlocks(1020);
  small = CStr();
  EXPECT_EQ(CStrMgr::CachedBlocks(1020), whileHeld + 1);
}

TEST(CStrPool, ReleasedBlocksAreReusedAndTrimmedTo200) {
  const uint32_t block = 64;  // capacity 63
  std::vector<CStr> many;
  for (int i = 0; i < 300; ++i) many.push_back(CStr::WithCapacity(block - 1));
  many.clear();
  EXPECT_GE(CStrMgr::CachedBlocks(block), 300u);
  const size_t cached = CStrMgr::CachedBlocks(block);
  { CStr reuse = CStr::WithCapacity(block - 1); EXPECT_EQ(CStrMgr::CachedBlocks(block), cached - 1); }
  CStrMgr::TrimFreeLists();
  EXPECT_EQ(CStrMgr::CachedBlocks(block), 200u);
}

// Every mutator applied to a copy leaves the original untouched.
TEST(CStrCopyOnWrite, EveryMutatorLeavesTheOriginalUnchanged) {
  const std::vector<std::pair<const char*, std::function<void(CStr&)>>> mutators = {
      {"Append", [](CStr& s) { s.Append("xyz"); }},
      {"AppendChar", [](CStr& s) { s.Append('!'); }},
      {"AppendInt", [](CStr& s) { s.AppendInt(-42); }},
      {"AssignText", [](CStr& s) { s = "other"; }},
      {"Empty", [](CStr& s) { s.Empty(); }},
      {"Insert", [](CStr& s) { s.Insert(2, "INS"); }},
      {"Delete", [](CStr& s) { s.Delete(1, 3); }},
      {"TrimLeftCount", [](CStr& s) { s.TrimLeftCount(2); }},
      {"ReplaceChar", [](CStr& s) { s.ReplaceChar('l', 'L', 0); }},
      {"ReplaceRangeSameLength", [](CStr& s) { s.ReplaceRange(0, 2, "HE", 2); }},
      {"ReplaceRangeOtherLength", [](CStr& s) { s.ReplaceRange(0, 2, "H", 1); }},
      {"ReplaceAll", [](CStr& s) { s.ReplaceAll("l", "LL"); }},
      {"MakeLower", [](CStr& s) { s.MakeLower(); }},
      {"TrimLeft", [](CStr& s) { s.TrimLeft("H"); }},
      {"TrimRight", [](CStr& s) { s.TrimRight("d"); }},
      {"Reserve", [](CStr& s) { s.Reserve(64)[0] = 'Z'; }},
      {"Format", [](CStr& s) { s.Format("%d", 5); }},
      {"AppendFormat", [](CStr& s) { s.AppendFormat("%s", "tail"); }},
      {"SetAttribute", [](CStr& s) { s.SetAttribute("a", "1"); }},
  };
  for (const auto& [name, mutate] : mutators) {
    CStr original("Hello World");
    CStr copy(original);
    ASSERT_TRUE(copy.SharesRepWith(original));
    mutate(copy);
    EXPECT_STREQ(original.c_str(), "Hello World") << name;
    EXPECT_EQ(original.Length(), 11u) << name;
    EXPECT_FALSE(copy.SharesRepWith(original)) << name;
  }
}

TEST(CStrEditing, InsertDeleteAndTrimEdges) {
  CStr s("abcdef");
  s.Insert(6, "G");  // at the end
  EXPECT_EQ(Str(s), "abcdefG");
  s.Insert(9, "zzz");  // beyond the length: nothing
  s.Insert(0, nullptr);
  EXPECT_EQ(Str(s), "abcdefG");

  CStr cut("abcdef");
  cut.Delete(4, 100);  // past the end: cut at the position
  EXPECT_EQ(Str(cut), "abcd");
  cut.Delete(1, 2);
  EXPECT_EQ(Str(cut), "ad");
  cut.Delete(2, 1);  // at the length: empties
  EXPECT_TRUE(cut.IsEmpty());

  CStr blanks("   ");
  EXPECT_EQ(blanks.TrimLeft(nullptr), 3);
  EXPECT_TRUE(blanks.IsEmpty());
  CStr xy("xyyx");
  EXPECT_EQ(xy.TrimLeft("xy"), 4);
  EXPECT_TRUE(xy.IsEmpty());
  CStr right("path///");
  EXPECT_EQ(right.TrimRight("/"), 3);
  EXPECT_EQ(Str(right), "path");

  CStr count("abc");
  count.TrimLeftCount(0);
  EXPECT_EQ(Str(count), "abc");
  count.TrimLeftCount(1);
  EXPECT_EQ(Str(count), "bc");
  count.TrimLeftCount(5);
  EXPECT_TRUE(count.IsEmpty());
}

TEST(CStrEditing, AppendFromItsOwnTextSurvivesReallocation) {
  CStr s("0123456789");
  s.Append(s.c_str(), s.Length());  // grows, so the source buffer is replaced
  EXPECT_EQ(Str(s), "01234567890123456789");
  s.Insert(5, s.c_str() + 10);
  EXPECT_EQ(Str(s), "012340123456789567890123456789");
  CStr mid;
  s.Mid(2, 3, s);
  EXPECT_EQ(Str(s), "234");
}

TEST(CStrReplace, CharRangeAndAll) {
  CStr empty;
  EXPECT_EQ(empty.ReplaceChar('a', 'b', 99), 0);
  CStr abc("abc");
  EXPECT_THROW(abc.ReplaceChar('a', 'b', 3), ZVException);
  EXPECT_EQ(Str(abc), "abc");
  EXPECT_EQ(CStr("a/b/c").ReplaceChar('/', '\\', 2), 1);

  CStr slashes("a////b");
  EXPECT_EQ(slashes.ReplaceAll("//", "/"), 2);
  EXPECT_EQ(Str(slashes), "a//b");
  EXPECT_EQ(slashes.ReplaceAll("//", "/"), 1);
  EXPECT_EQ(slashes.ReplaceAll("//", "/"), 0);
  EXPECT_EQ(Str(slashes), "a/b");

  CStr grow("aXbXc");
  EXPECT_EQ(grow.ReplaceAll("X", "XX"), 2);  // the replacement is not searched again
  EXPECT_EQ(Str(grow), "aXXbXXc");
  EXPECT_EQ(grow.ReplaceAll("", "y"), 0);

  CStr range("Hello");
  range.ReplaceRange(1, 3, "ipp", 2);
  EXPECT_EQ(Str(range), "Hipo");
  range.ReplaceRange(0, 1, "", 0);  // empty text deletes the range
  EXPECT_EQ(Str(range), "ipo");
  range.ReplaceRange(1, 0, "zz", 2);  // count 0: nothing
  EXPECT_EQ(Str(range), "ipo");
  range.ReplaceRange(0, 3, "ABCDEF", 9);  // n is cut to the text's length
  EXPECT_EQ(Str(range), "ABCDEF");
  EXPECT_THROW(range.ReplaceRange(6, 1, "x", 1), ZVException);
  EXPECT_THROW(range.ReplaceRange(5, 2, "x", 1), ZVException);
  EXPECT_EQ(Str(range), "ABCDEF");
}

TEST(CStrCompare, EqualityOrderAndSuffix) {
  EXPECT_EQ(Bytes(std::string("a\0b", 3)), Bytes(std::string("a\0b", 3)));
  EXPECT_FALSE(Bytes(std::string("a\0b", 3)) == Bytes(std::string("a\0c", 3)));
  EXPECT_EQ(CStr("abc").Compare("abd"), -1);
  EXPECT_EQ(CStr("abd").Compare("abc"), 1);
  EXPECT_EQ(CStr("abc").Compare("abc"), 0);
  EXPECT_EQ(CStr("\xE9").Compare("e"), 1);  // bytes compare unsigned
  EXPECT_EQ(CStr().Compare(nullptr), 0);
  EXPECT_TRUE(CStr("dir/").EndsWith('/'));
  EXPECT_FALSE(CStr().EndsWith('\0'));
}

TEST(CStrMisc, LowerMidConcatenationAndBuffer) {
  CStr mixed("MiXeD 123");
  mixed.MakeLower();
  EXPECT_EQ(Str(mixed), "mixed 123");

  CStr out("stale");
  CStr("abcdef").Mid(4, 10, out);
  EXPECT_EQ(Str(out), "ef");
  CStr("abcdef").Mid(6, 1, out);
  EXPECT_TRUE(out.IsEmpty());

  EXPECT_EQ(Str(CStr("a") + CStr("b") + "c" + 'd'), "abcd");
  EXPECT_EQ(Str("x" + CStr("y")), "xy");
  EXPECT_EQ(Str(CStr("q") + static_cast<const char*>(nullptr)), "q");

  CStr buffer;
  std::strcpy(buffer.Reserve(16), "direct");
  buffer.ReleaseBuffer();
  EXPECT_EQ(buffer.Length(), 6u);
  buffer.ReleaseBuffer(3);
  EXPECT_EQ(Str(buffer), "dir");

  CStr number("n=");
  number.AppendInt(-2147483647 - 1);
  EXPECT_EQ(Str(number), "n=-2147483648");
}

}  // namespace
