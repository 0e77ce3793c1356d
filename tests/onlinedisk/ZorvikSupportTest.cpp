#include "onlinedisk/types/ZorvikSupport.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "support/CaughtException.h"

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

struct LocationCase {
  std::string name;
  int32_t accountType;
  int32_t location;  // -1: code 128, -2: code 87
};

TEST(GetBucketLocationFromBucket, ReadsTheRegionOfAdvancedNames) {
  const LocationCase cases[] = {
      {"zv2-" + kHex32 + "-eu/Photos", 0, blEU},
      {"zv2-" + kHex32 + "-us/Photos", 1, blUS},
      {"zv2-" + kHex32 + "-eu", 0, blEU},
      {"cfzv2-eu-Music", 2, blEU},
      {"cfzv2-us-Music", 2, blUS},
      {"cfzv2-EU-Music", 2, blUS},  // the region is lower case
      {"cfzv2", 2, -1},             // too short for its rule
      {"my-bucket", 0, -2},         // compat
      {kHex32 + "-Work", 0, -2},    // legacy
  };
  for (const LocationCase& c : cases) {
    if (c.location >= 0) {
      EXPECT_EQ(c.location, GetBucketLocationFromBucket(c.accountType, c.name.c_str())) << c.name;
      continue;
    }
    const ZVException e = CaughtFrom([&] { GetBucketLocationFromBucket(c.accountType, c.name.c_str()); });
    EXPECT_EQ(c.location == -1 ? ZVCode::xInvalidBucketName : ZVCode::xNotSupported, e.GetCode()) << c.name;
  }
  // The two rules on their own: lengths 36 and 5 are too short, 37 and 6 are not.
  EXPECT_EQ(ZVCode::xInvalidBucketName,
            CaughtFrom([] { GetS3BucketLocationFromPath(std::string(36, 'x').c_str()); }).GetCode());
  EXPECT_EQ(blUS, GetS3BucketLocationFromPath(std::string(37, 'x').c_str()));
  EXPECT_EQ(ZVCode::xInvalidBucketName, CaughtFrom([] { GetCFBucketLocationFromPath("cfzv2"); }).GetCode());
  EXPECT_EQ(blUS, GetCFBucketLocationFromPath("cfzv2-"));
  EXPECT_STREQ("Unable to get a location for this online disk type",
               CaughtFrom([] { GetBucketLocationFromBucket(0, "my-bucket"); }).GetErrorDetails().c_str());
}

TEST(GetHelperServerForBucket, HashesTheNameToAServerOfItsRegion) {
  // Numbers from the one-at-a-time hash written out independently in Python.
  struct Case {
    std::string name;
    int32_t count;
    std::string host;
  };
  const Case cases[] = {
      {"zv2-" + kHex32 + "-us/Photos", 40, "s24.zorvikserver.com"},
      {"zv2-" + kHex32 + "-eu/Photos", 40, "eu-s5.zorvikserver.com"},
      {"ZV2-0123456789ABCDEF0123456789ABCDEF-EU/PHOTOS", 40, "s5.zorvikserver.com"},  // "EU" is no region
      {"my-bucket", 40, "s22.zorvikserver.com"},
      {"my-bucket", 0, "s2658819742.zorvikserver.com"},
      {"my-bucket", 1, "s0.zorvikserver.com"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.host, GetHelperServerForBucket(c.name.c_str(), c.count).c_str()) << c.name << " " << c.count;
  }
  SetHelperServerDomain(".example.test");
  EXPECT_STREQ("s22.example.test", GetHelperServerForBucket("my-bucket", 40).c_str());
  SetHelperServerDomain(kDefaultHelperServerDomain);
}

TEST(IsArchiveName, RecognisesVersionArchiveNames) {
  struct Case {
    const char* name;
    bool full;        // the full test
    bool fork;
    int32_t number;
    const char* archived;
    bool shortForm;   // the short test
    const char* shortArchived;
  };
  const Case cases[] = {
      {"ARCHIVE0000001234-report.doc", true, false, 1234, "report.doc", true, "report.doc"},
      {"._ARCHIVE7-report.doc", true, true, 7, "._report.doc", true, "._report.doc"},
      {"ARCHIVE12-a-b", true, false, 12, "a-b", true, "a-b"},
      {"ARCHIVE-x", false, false, 0, "", true, "x"},
      {"ARCHIVE12x-y", false, false, 0, "", true, "y"},
      {"ARCHIVE12", false, false, 0, "", false, ""},
      {"ARCHIVE", false, false, 0, "", false, ""},
      {"archive1-x", false, false, 0, "", false, ""},
      {"report.doc", false, false, 0, "", false, ""},
  };
  for (const Case& c : cases) {
    bool fork = false;
    int32_t number = 0;
    CStr archived;
    EXPECT_EQ(c.full, IsArchiveName(c.name, fork, number, &archived)) << c.name;
    if (c.full) {
      EXPECT_EQ(c.fork, fork) << c.name;
      EXPECT_EQ(c.number, number) << c.name;
      EXPECT_STREQ(c.archived, archived.c_str()) << c.name;
    }
    CStr shortArchived;
    EXPECT_EQ(c.shortForm, IsArchiveName(c.name, shortArchived)) << c.name;
    EXPECT_STREQ(c.shortForm ? c.shortArchived : c.name, GetOriginalNameFromArchiveName(c.name).c_str()) << c.name;
  }
}

TEST(ParentDirectory, RemoteAndLocalForms) {
  EXPECT_STREQ("/a/b", GetRemoteParentDirectory("/a/b/c", true).c_str());
  EXPECT_STREQ("", GetRemoteParentDirectory("/a", true).c_str());
  EXPECT_STREQ("", GetRemoteParentDirectory("a", false).c_str());
  const ZVException e = CaughtFrom([] { GetRemoteParentDirectory("a", true); });
  EXPECT_EQ(ZVCode::xInvalidDirectory, e.GetCode());
  EXPECT_STREQ("Path separator not found in \"a\"", e.GetErrorDetails().c_str());
  EXPECT_STREQ("/home/user", GetLocalParentDirectory("/home/user/file").c_str());
  EXPECT_EQ(ZVCode::xInvalidDirectory, CaughtFrom([] { GetLocalParentDirectory("file"); }).GetCode());
}

TEST(FoundBucketInfo, XMLFormRoundTripsWithoutSecrets) {
  FoundBucketInfo info;
  info.fileName = "zv2-x-us/It's <Mine> & \"Yours\"";
  info.type = 3;
  info.accountType = 2;
  info.displayName = "It's <Mine> & \"Yours\"";
  info.accountNickname = "Bob's & <co>";
  info.accessKey = "AK'<&";
  info.secretKey = "never sent";
  info.password = "nor this";
  info.access = 1;
  info.disabledFeatures = 6;
  info.plusServer = "s3.example.test";
  CStr xml;
  info.SerializeTo(xml);
  EXPECT_EQ(std::string::npos, std::string(xml.c_str()).find("never sent"));
  EXPECT_EQ(std::string::npos, std::string(xml.c_str()).find("nor this"));
  EXPECT_EQ(0, std::string(xml.c_str()).rfind("<foundBucketInfo type='3' accountType='2' displayName='", 0));

  ZXMLDocument document;
  ASSERT_EQ(1, document.Parse(xml.c_str(), false));
  FoundBucketInfo read;
  read.secretKey = "old";
  read.DeserializeFrom(document.GetRoot());
  EXPECT_EQ(info.fileName.View(), read.fileName.View());
  EXPECT_EQ(info.displayName.View(), read.displayName.View());
  EXPECT_EQ(info.accountNickname.View(), read.accountNickname.View());
  EXPECT_EQ(info.accessKey.View(), read.accessKey.View());
  EXPECT_EQ(info.plusServer.View(), read.plusServer.View());
  EXPECT_TRUE(read.secretKey.IsEmpty() && read.password.IsEmpty());
  EXPECT_EQ(3, read.type);
  EXPECT_EQ(2, read.accountType);
  EXPECT_EQ(1, read.access);
  EXPECT_EQ(6, read.disabledFeatures);

  // Attributes by name in any case; absent numbers are 0.
  ASSERT_EQ(1, document.Parse("<foundBucketInfo FILENAME='b' Access='2' />", false));
  FoundBucketInfo sparse;
  sparse.DeserializeFrom(document.GetRoot());
  EXPECT_STREQ("b", sparse.fileName.c_str());
  EXPECT_EQ(2, sparse.access);
  EXPECT_EQ(0, sparse.type);
  EXPECT_EQ(ZVCode::xAssertFailed, CaughtFrom([&] { sparse.DeserializeFrom(nullptr); }).GetCode());
}

TEST(FoundBucketInfo, DeleteFoundBucketListDeletesRecordsAndList) {
  auto* list = new ZorvikList<FoundBucketInfo>();
  list->Append(new FoundBucketInfo());
  list->Append(new FoundBucketInfo());
  DeleteFoundBucketList(list);  // AddressSanitizer reports what is left
  EXPECT_EQ(nullptr, list);
  DeleteFoundBucketList(list);
}

}  // namespace
