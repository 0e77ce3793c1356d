#include "onlinedisk/types/ZorvikSupport.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ZVException.h"

namespace {

const std::string kHex32 = "0123456789abcdef0123456789abcdef";

struct TypeCase {
  std::string name;
  int32_t accountType;
  int32_t type;
};

TEST(GetBucketTypeFromName, ReadsTheLayoutFromTheName) {
  const TypeCase cases[] = {
      {"zv2-" + kHex32 + "-us", 0, btAdv},
      {"zv2-" + kHex32 + "-eu/Photos", 1, btAdv},
      {"zv2-" + kHex32 + "-usx", 0, btCompat},
      {"zv2-" + kHex32 + "-us-", 0, btCompat},
      {"zv2-" + kHex32 + "-ca/x", 0, btCompat},
      {"zv2-0123456789ABCDEF0123456789abcdef-us", 0, btCompat},
      {"zv2-" + kHex32.substr(1) + "-us", 0, btCompat},
      {"0123456789abcdef-Work", 0, btCompat},     // 16 digits
      {"0123456789abcdef0-Work", 0, btLegacy},    // 17 digits
      {kHex32 + "-Work", 0, btLegacy},            // 32 digits
      {kHex32 + "0-Work", 0, btCompat},           // 33 digits
      {kHex32 + "-", 0, btCompat},                // nothing after the dash
      {"0123456789ABCDEF0-Work", 0, btCompat},    // upper case
      {"my-bucket", 0, btCompat},
      {"", 0, btCompat},
      {kHex32 + "-Work", 2, btAdvCF},
      {"anything", 2, btAdvCF},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(c.type, GetBucketTypeFromName(c.name.c_str(), "key", c.accountType)) << c.name;
  }
  EXPECT_EQ(btCompat, GetBucketTypeFromName(nullptr, nullptr, 0));
}

struct DisplayCase {
  std::string name;
  int32_t accountType;
  std::string display;
};

TEST(GetDisplayNameFromBucketName, DropsTheLayoutPrefix) {
  const std::string adv = "zv2-" + kHex32 + "-us/";
  const DisplayCase cases[] = {
      {"cfzv2-eu-Music", 2, "Music"},
      {"cfzv2-eu", 2, ""},
      {"cfzv2-us-", 2, ""},
      {adv + "7-Backup", 0, "Backup"},
      {adv + "12Photos", 0, "Photos"},
      {adv + "Photos", 0, "Photos"},
      {adv + "123", 0, "123"},
      {adv + "12 Days", 0, "Days"},
      {adv + "12\xc3\x84rger", 0, "\xc3\x84rger"},  // a non-ASCII letter stays whole
      {adv, 0, ""},
      {"zv2-" + kHex32 + "-us", 0, "zv2-" + kHex32 + "-us"},
      {"0123456789abcdef0123-Work", 0, "Work"},
      {"plain-bucket", 0, "plain-bucket"},
  };
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(c.display, GetDisplayNameFromBucketName(c.name.c_str(), "key", c.accountType).c_str()) << c.name;
  }
}

TEST(GetBucketNameForType, FormsTheStorageNameOfEachType) {
  // MD5("key") = 3c6e0b8a9c15224a8228b9a98ca1531d; "%x" drops the leading
  // zero of the byte 0b.
  EXPECT_EQ(std::string("Disk"), GetBucketNameForType("Disk", "key", btCompat, false).c_str());
  EXPECT_EQ(std::string("3c6eb8a9c15224a8228b9a98ca1531d-Disk"), GetBucketNameForType("Disk", "key", btLegacy, false).c_str());
  EXPECT_EQ(std::string("zv2-3c6e0b8a9c15224a8228b9a98ca1531d-eu/Disk"),
            GetBucketNameForType("Disk", "key", btAdv, true).c_str());
  EXPECT_EQ(std::string("cfzv2-us-Disk"), GetBucketNameForType("Disk", "key", btAdvCF, false).c_str());
  try {
    GetBucketNameForType("Disk", "key", 4, false);
    FAIL() << "no exception";
  } catch (const ZVException& e) {
    EXPECT_EQ(89, e.GetCode());
    EXPECT_EQ(CStr("0"), e.GetErrorDetails());
  }
}

TEST(GetBucketNameForType, NamesOfEachTypeReadBackAsThatType) {
  for (int32_t type : {btLegacy, btAdv}) {
    const CStr name = GetBucketNameForType("Disk", "access key", type, false);
    EXPECT_EQ(type, GetBucketTypeFromName(name.c_str(), nullptr, 0)) << name.c_str();
    EXPECT_EQ(std::string("Disk"), GetDisplayNameFromBucketName(name.c_str(), nullptr, 0).c_str());
  }
  const CStr cf = GetBucketNameForType("Disk", "access key", btAdvCF, true);
  EXPECT_EQ(std::string("Disk"), GetDisplayNameFromBucketName(cf.c_str(), nullptr, 2).c_str());
}

}  // namespace
