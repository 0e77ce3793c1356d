#include "core/ZFoundFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/platform/ZFindData.h"
#include "support/CStrText.h"

namespace {


// Reads one element's text into entry.
void ReadInto(const std::string& xml, ZFoundFile& entry) {
  ZXMLDocument document;
  ASSERT_EQ(document.Parse(xml.c_str(), false), 1) << xml;
  entry.ReadXML(*document.GetRoot());
}

ZFoundFile ReadBack(const std::string& xml) {
  ZFoundFile entry;
  ReadInto(xml, entry);
  return entry;
}

void ExpectSameEntry(const ZFoundFile& a, const ZFoundFile& b) {
  EXPECT_STREQ(a.fileName, b.fileName);
  EXPECT_EQ(a.fileAttributes, b.fileAttributes);
  EXPECT_EQ(a.fileSize, b.fileSize);
  EXPECT_EQ(a.deviceID, b.deviceID);
  EXPECT_EQ(a.deviceFileID, b.deviceFileID);
  EXPECT_EQ(a.modifiedTime, b.modifiedTime);
  EXPECT_EQ(a.createTime, b.createTime);
  EXPECT_EQ(a.lastAccessTime, b.lastAccessTime);
  EXPECT_EQ(a.uid, b.uid);
  EXPECT_EQ(a.gid, b.gid);
  EXPECT_EQ(a.nLinks, b.nLinks);
}

TEST(ZFoundFile, NewEntryAndFindDataFields) {
  ZFoundFile entry;
  EXPECT_STREQ(entry.fileName, "");
  EXPECT_EQ(entry.fileSize, 0);
  EXPECT_EQ(entry.uid, 0xFFFFFFFFu);
  EXPECT_EQ(entry.gid, 0xFFFFFFFFu);

  entry.deviceID = 7;
  entry.uid = 0;
  entry.nLinks = 3;
  ZFindData data;
  data.name = "a.txt";
  data.attributes = 0x21;
  data.size = 9;
  data.modifiedTime = 100;
  data.createTime = 50;
  data.lastAccessTime = 200;
  ASSERT_TRUE(entry.FromFindData(data));
  EXPECT_STREQ(entry.fileName, "a.txt");
  EXPECT_EQ(entry.fileAttributes, 0x21u);
  EXPECT_EQ(entry.fileSize, 9);
  EXPECT_EQ(entry.modifiedTime, 100);
  EXPECT_EQ(entry.createTime, 50);
  EXPECT_EQ(entry.lastAccessTime, 200);
  EXPECT_EQ(entry.deviceID, 0);  // a search knows no device or owner
  EXPECT_EQ(entry.uid, 0xFFFFFFFFu);
  EXPECT_EQ(entry.nLinks, 0);

  const std::string tooLong(ZFoundFile::kFileNameSize, 'x');
  data.name = tooLong.c_str();
  EXPECT_FALSE(entry.FromFindData(data));
  EXPECT_STREQ(entry.fileName, "a.txt");
}

TEST(ZFoundFile, WriteXMLAppendsTheElementInItsFixedForm) {
  ZFoundFile entry;
  std::strcpy(entry.fileName, "it's & <co>.txt");
  entry.fileAttributes = 0x420;
  entry.fileSize = 5LL << 30;
  entry.deviceID = -2;
  entry.deviceFileID = 1LL << 40;
  entry.modifiedTime = 1234567890;
  entry.createTime = (1LL << 32) + 5;  // only the low 32 bits travel
  entry.lastAccessTime = -1;
  entry.uid = 1000;
  entry.nLinks = 2;
  CStr text("<list>");
  entry.WriteXML(text);
  EXPECT_EQ(Str(text),
            "<list><foundFile fileName='it&apos;s &amp; &lt;co>.txt' fileAttributes='1056' fileSize='5368709120' "
            "deviceID='-2' deviceFileID='1099511627776' modifiedTime='1234567890' createTime='5' "
            "lastAccessTime='-1' uid='1000' gid='4294967295' nLinks='2' />");
}

TEST(ZFoundFile, XMLRoundTripKeepsEveryField) {
  ZFoundFile sizes;
  std::strcpy(sizes.fileName, "five GiB.vhd");
  sizes.fileSize = 5LL << 30;
  sizes.fileAttributes = 0x80;
  sizes.modifiedTime = 1700000000;
  sizes.createTime = 0x7FFFFFFF;
  sizes.lastAccessTime = 1;

  ZFoundFile full;
  std::strcpy(full.fileName, "na\xC3\xAFve 'q' \"d\" &amp; \t\x01 <x>");
  full.fileAttributes = 0x417;
  full.fileSize = INT64_MAX;
  full.deviceID = INT64_MIN;
  full.deviceFileID = 123456789012345LL;
  full.modifiedTime = -100;
  full.createTime = INT32_MIN;
  full.lastAccessTime = 0;
  full.uid = 0;
  full.gid = 0xFFFFFFFEu;
  full.nLinks = -3;

  const ZFoundFile fresh;
  for (const ZFoundFile* entry : std::initializer_list<const ZFoundFile*>{&sizes, &full, &fresh}) {
    const ZFoundFile& original = *entry;
    CStr text;
    original.WriteXML(text);
    SCOPED_TRACE(Str(text));
    ExpectSameEntry(ReadBack(Str(text)), original);
  }
}

TEST(ZFoundFile, ReadXMLTakesWhatIsThereAndZeroForTheRest) {
  const struct {
    const char* xml;
    const char* name;
    int64_t size;
    uint32_t uid;
    uint32_t gid;
    int64_t modifiedTime;
  } cases[] = {
      {"<foundFile fileName='a' fileSize='12' gid='5'/>", "a", 12, 0, 5, 0},  // no uid: 0
      {"<foundFile/>", "", 0, 0, 0, 0},
      {"<FoundFile FILENAME='b' FileSize='7' UID='0x10' gid='010'/>", "b", 7, 16, 8, 0},
      {"<foundFile uid='-1' gid='99999999999' modifiedTime='99999999999'/>", "", 0, 0xFFFFFFFFu, 0xFFFFFFFFu,
       INT32_MAX},
      {"<foundFile fileSize='  -42x' uid='junk' modifiedTime='-7'/>", "", -42, 0, 0, -7},
      {"<foundFile fileName='first' filename='second'/>", "first", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    ZFoundFile entry;
    std::strcpy(entry.fileName, "old");
    entry.nLinks = 9;
    ReadInto(c.xml, entry);
    EXPECT_STREQ(entry.fileName, c.name);
    EXPECT_EQ(entry.fileSize, c.size);
    EXPECT_EQ(entry.uid, c.uid);
    EXPECT_EQ(entry.gid, c.gid);
    EXPECT_EQ(entry.modifiedTime, c.modifiedTime);
    EXPECT_EQ(entry.nLinks, 0);
  }
}

TEST(ZFoundFile, LongNamesAreCutWithoutSplittingACharacter) {
  const std::string plain(1100, 'a');
  const size_t room = ZFoundFile::kFileNameSize - 1;
  EXPECT_EQ(std::string(ReadBack("<foundFile fileName='" + plain + "'/>").fileName), std::string(room, 'a'));
  // A two-byte character across the limit goes as a whole.
  const std::string split = std::string(room - 1, 'a') + "\xC3\xA9" + "zz";
  EXPECT_EQ(std::string(ReadBack("<foundFile fileName='" + split + "'/>").fileName), std::string(room - 1, 'a'));
}

}  // namespace
