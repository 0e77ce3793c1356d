// The names of the legacy and compat layouts: encoding, the round trip
// through the decoder, the escape check, safe decoded paths and the
// AppleDouble repair.
#include <gtest/gtest.h>

#include <string>

#include "onlinedisk/LegacyObjectName.h"
#include "onlinedisk/ZorvikLegacy.h"
#include "support/CaughtException.h"
#include "support/CStrText.h"

namespace {


TEST(SimpleObjectName, LegacyNamesAndTheirDecodingRoundTrip) {
  struct Case {
    std::string path;
    int32_t kind;
    const char* name;
  };
  const Case cases[] = {
      {"", kLegacyDirectory, "0.dir"},
      {"/a", kLegacyDirectory, "1.a.dir"},
      {"/a/b.txt", kLegacyFile, "2.a.b_-txt.file"},
      {"/x_y.z", kLegacyFile, "1.x__y_-z.file"},
      {"/\xC3\x84", kLegacyFile, "1._c3_84.file"},
      {"/a:b?", kLegacyFile, "1.a_3ab_3f.file"},
      {"/q\"*\x7F~ @", kLegacyFile, "1.q_22_2a_7f~ _40.file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(GetLegacyObjectName(CStr(c.path.c_str()), c.kind)), c.name) << c.path;
    int32_t kind = -1;
    EXPECT_EQ(Str(ZorvikLegacy::GetPathFromObjectNameStatic(0, c.name, &kind, nullptr)), c.path) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  EXPECT_EQ(Str(GetLegacyDirectoryPrefix(CStr())), "1.");
  EXPECT_EQ(Str(GetLegacyDirectoryPrefix(CStr("/a"))), "2.a.");
  EXPECT_EQ(Str(GetLegacyObjectName(CStr("/a"), 7)), "1.a.unknown");
}

TEST(SimpleObjectName, AttributeObjectsCarryTheListAndDecodeBackToIt) {
  const CStr list(std::string_view("mtime\0" "5\0" "path\0" "a/b.c\0", 19));
  const CStr name = GetLegacyAttributeObjectName(CStr("/d/f"), kLegacyFile, list);
  EXPECT_EQ(Str(name), "2.d.f.file.mtime_005_00path_00a_2fb_-c.attr");
  int32_t kind = -1;
  CStr decoded;
  EXPECT_EQ(Str(ZorvikLegacy::GetPathFromObjectNameStatic(0, name.c_str(), &kind, &decoded)), "/d/f");
  EXPECT_EQ(kind, kLegacyFileAttributes);
  EXPECT_EQ(Str(decoded), Str(list));
  EXPECT_EQ(Str(GetLegacyAttributeObjectName(CStr("/d"), kLegacyDirectory, CStr(std::string_view("k\0v\0", 4)))),
            "1.d.dir.k_00v.attr");
  // Three NULs after the final one is added: not pairs.
  EXPECT_EQ(CaughtFrom([] {
              CStr attributes;
              ZorvikLegacy::GetPathFromObjectNameStatic(0, "1.f.file.a_00b_00c.attr", nullptr, &attributes);
            }).GetCode(),
            13);
}

TEST(SimpleObjectName, EscapeCheckAcceptsOnlyLowerCaseHexPairs) {
  for (const char* good : {"1.a__b.file", "1.a_-b.file", "1.a_3ab.file", "0.dir"}) {
    EXPECT_EQ(CaughtOrNone([&] { CheckLegacyHexEscapes(good); }).GetCode(), 0) << good;
  }
  struct Bad {
    const char* name;
    const char* text;
  };
  for (const Bad& bad : {Bad{"1.a_3A.file", "Invalid hex digits"}, Bad{"1.a_zz.file", "Invalid hex digits"},
                         Bad{"1.a_", "Invalid escape sequence"}, Bad{"1.a_3", "Invalid escape sequence"}}) {
    const ZVException e = CaughtFrom([&] { CheckLegacyHexEscapes(bad.name); });
    EXPECT_EQ(e.GetCode(), 13) << bad.name;
    EXPECT_EQ(Str(e.GetErrorDetails()), bad.text) << bad.name;
  }
}

TEST(SimpleObjectName, CompatNamesAreThePathsThemselves) {
  struct Case {
    const char* path;
    int32_t kind;
    const char* name;
  };
  for (const Case& c : {Case{"", kLegacyDirectory, "0.dir"}, Case{"/a", kLegacyDirectory, "a/"},
                        Case{"/a/b", kLegacyFile, "a/b"}, Case{"/a/b c.txt", kLegacyFile, "a/b c.txt"}}) {
    EXPECT_EQ(Str(GetCompatObjectName(CStr(c.path), c.kind)), c.name);
    int32_t kind = -1;
    EXPECT_EQ(Str(GetCompatPathFromObjectName(c.name, &kind)), c.path);
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  EXPECT_EQ(Str(GetCompatDirectoryPrefix(CStr())), "");
  EXPECT_EQ(Str(GetCompatDirectoryPrefix(CStr("/a"))), "a/");
}

TEST(SimpleObjectName, OnlyPathsWithoutDotComponentsOrControlCharactersAreSafe) {
  for (const char* good : {"", "/a", "/a/b.c", "/..a/b..", "/\xC3\x84"}) EXPECT_TRUE(IsSafeSimplePath(CStr(good))) << good;
  for (const char* bad : {"/a/../b", "/..", "/.", "/a//b", "/a/", "a", "/a\x01", "/a\x7F"}) {
    EXPECT_FALSE(IsSafeSimplePath(CStr(bad))) << bad;
  }
  EXPECT_FALSE(IsSafeSimplePath(CStr(std::string_view("/a\0b", 4))));
  // What a listing meets: an escaped ".." decodes to an unsafe path.
  EXPECT_FALSE(IsSafeSimplePath(ZorvikLegacy::GetPathFromObjectNameStatic(0, "3.a._-_-.b.file", nullptr, nullptr)));
}

TEST(SimpleObjectName, AppleDoubleHeaderOfSeventyBytesGainsAnEmptyResourceFork) {
  std::string header(70, '\0');
  header.replace(0, 4, "\x00\x05\x16\x07", 4);
  header[25] = 1;
  header[29] = 9;   // entry id 9: Finder information
  header[33] = 38;  // at offset 38
  header[37] = 32;  // 32 bytes
  for (int i = 0; i < 32; ++i) header[38 + i] = static_cast<char>('A' + i);
  std::string repaired = header;
  ASSERT_TRUE(RepairAppleDoubleHeader(repaired));
  ASSERT_EQ(repaired.size(), 82u);
  EXPECT_EQ(repaired.substr(0, 25), header.substr(0, 25));
  EXPECT_EQ(repaired[25], 2);
  EXPECT_EQ(repaired.substr(26, 7), header.substr(26, 7));  // the first entry's id and offset's high bytes
  EXPECT_EQ(repaired[33], 50);
  EXPECT_EQ(repaired.substr(34, 4), header.substr(34, 4));
  EXPECT_EQ(repaired.substr(38, 12), std::string("\0\0\0\x02\0\0\0\x52\0\0\0\0", 12));
  EXPECT_EQ(repaired.substr(50), header.substr(38));
  std::string longer(71, 'x');
  EXPECT_FALSE(RepairAppleDoubleHeader(longer));
  EXPECT_EQ(longer, std::string(71, 'x'));
}

}  // namespace
