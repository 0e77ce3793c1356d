#include <gtest/gtest.h>

#include <cstring>

#include "monitor/model/ZVImages.h"
#include "monitor/model/ZpmRecord.h"

TEST(ZpmRecord, BringsDataWordsIntoMemoryOrderOnce) {
  // "ABCDE": five bytes in two words, the last padded.
  uint32_t record[] = {5, 3, 0, 0x41424344u, 0x45000000u};
  const ZpmPicture first = UnpackZpmRecord(record);
  EXPECT_EQ(2u, first.wordsConverted);
  EXPECT_EQ(1u, record[2]);
  ASSERT_EQ(5u, first.length);
  EXPECT_EQ(0, std::memcmp(first.bytes, "ABCDE", 5));

  const ZpmPicture second = UnpackZpmRecord(record);
  EXPECT_EQ(0u, second.wordsConverted);
  EXPECT_EQ(0, std::memcmp(second.bytes, "ABCDE", 5));
  EXPECT_EQ(3u, second.kind);
}

TEST(ZpmRecord, EmptyRecordConvertsNothing) {
  uint32_t record[] = {0, 3, 0};
  const ZpmPicture picture = UnpackZpmRecord(record);
  EXPECT_EQ(0u, picture.wordsConverted);
  EXPECT_EQ(0u, picture.length);
}

TEST(ZpmRecord, GeneratedRecordsHoldTheirPngFiles) {
  ASSERT_GT(ZVImages::kAllRecordsCount, 0u);
  for (size_t i = 0; i < ZVImages::kAllRecordsCount; ++i) {
    const ZVImages::ImageRecordInfo& info = ZVImages::kAllRecords[i];
    SCOPED_TRACE(info.name);
    const ZpmPicture picture = UnpackZpmRecord(info.record);
    ASSERT_GT(picture.length, 24u);
    EXPECT_EQ(0, std::memcmp(picture.bytes, "\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(3u, picture.kind);
  }
}
