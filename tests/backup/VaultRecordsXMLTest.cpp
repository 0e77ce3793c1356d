// The XML of vault statistics and deleted-file lists: the exact text the
// monitor reads, and reading it back.
#include <gtest/gtest.h>

#include <string>

#include "backup/BackupStats.h"
#include "backup/DeletedFileList.h"
#include "core/ZXMLDocument.h"

namespace {

// The root of a parsed text (the test fails when it does not parse).
const ZXMLElement* Parse(ZXMLDocument& document, const std::string& text) {
  EXPECT_EQ(document.Parse(text.c_str(), false), 1) << text;
  return document.GetRoot();
}

TEST(BackupStatsXML, WritesTheExactElementAndReadsItBack) {
  BackupStats stats;
  stats.currentBackupFiles = 12;
  stats.oldBackupFiles = 2147483647;
  stats.currentBackupTotalSize = 5000000000;  // above 4 GiB
  stats.oldBackupTotalSize = 4294967296;
  stats.currentBackupBlockSize = 4294967297;
  stats.oldBackupBlockSize = 9007199254740993;
  stats.garbageSize = 6;
  CStr text("<value>");
  stats.SerializeTo(text);
  text += "</value>";
  EXPECT_STREQ(text.c_str(),
               "<value><backupStats currentBackupFiles='12' oldBackupFiles='2147483647' "
               "currentBackupTotalSize='5000000000' oldBackupTotalSize='4294967296' "
               "currentBackupBlockSize='4294967297' oldBackupBlockSize='9007199254740993' garbageSize='6'  />"
               "</value>");

  ZXMLDocument document;
  BackupStats read;
  read.DeserializeFrom(Parse(document, text.c_str()));
  EXPECT_EQ(read.currentBackupFiles, 12);
  EXPECT_EQ(read.oldBackupFiles, 2147483647);
  EXPECT_EQ(read.currentBackupTotalSize, 5000000000);
  EXPECT_EQ(read.oldBackupTotalSize, 4294967296);
  EXPECT_EQ(read.currentBackupBlockSize, 4294967297);
  EXPECT_EQ(read.oldBackupBlockSize, 9007199254740993);
  EXPECT_EQ(read.garbageSize, 6);
}

TEST(BackupStatsXML, NamesIgnoreCaseAndMissingValuesReadZero) {
  ZXMLDocument document;
  BackupStats read;
  read.garbageSize = 99;
  read.DeserializeFrom(Parse(document,
                             "<value><other currentBackupFiles='5'/><BACKUPSTATS CURRENTBACKUPFILES='3' "
                             "oldBackupTotalSize='8589934592'/><backupStats currentBackupFiles='4'/></value>"));
  EXPECT_EQ(read.currentBackupFiles, 3);  // the first "backupStats" child
  EXPECT_EQ(read.oldBackupTotalSize, 8589934592);
  EXPECT_EQ(read.garbageSize, 0);
  EXPECT_EQ(read.oldBackupFiles, 0);

  // Without the child nothing changes.
  ZXMLDocument empty;
  read.DeserializeFrom(Parse(empty, "<value><string>x</string></value>"));
  EXPECT_EQ(read.currentBackupFiles, 3);
  EXPECT_EQ(read.oldBackupTotalSize, 8589934592);
}

TEST(DeletedFileListXML, WritesEntriesInOrderAndReadsThemBackUnchanged) {
  DeletedFileList empty;
  empty.bucketID = 3;
  empty.backupJobID = 9;
  CStr emptyText;
  empty.ToXML(emptyText);
  EXPECT_STREQ(emptyText.c_str(), "<deletedFileList bucketID=\"3\" backupJobID=\"9\"></deletedFileList>");

  DeletedFileList list;
  list.bucketID = 7;
  list.backupJobID = -2;
  list.AddFile("/data/a & b <c> 'd' \"e\".txt", false);
  list.AddFile(CStr("/data"), "old folder", true);
  list.AddFile(CStr("/data/"), "x", false);
  CStr text;
  list.ToXML(text);
  EXPECT_STREQ(text.c_str(),
               "<deletedFileList bucketID=\"7\" backupJobID=\"-2\">"
               "<file isDir=\"0\" path=\"/data/a &amp; b &lt;c> &apos;d&apos; &quot;e&quot;.txt\" />"
               "<file isDir=\"1\" path=\"/data/old folder\" />"
               "<file isDir=\"0\" path=\"/data/x\" /></deletedFileList>");

  ZXMLDocument document;
  DeletedFileList read;
  read.LoadFromXML(Parse(document, text.c_str()));
  EXPECT_EQ(read.bucketID, 7);
  EXPECT_EQ(read.backupJobID, -2);
  ASSERT_EQ(read.GetCount(), 3);
  const DeletedFileEntry* entry = read.GetHead();
  EXPECT_STREQ(entry->path, "/data/a & b <c> 'd' \"e\".txt");
  EXPECT_FALSE(entry->isDir);
  entry = entry->next;
  EXPECT_STREQ(entry->path, "/data/old folder");
  EXPECT_TRUE(entry->isDir);
  EXPECT_STREQ(entry->next->path, "/data/x");
  EXPECT_EQ(entry->next->next, nullptr);
}

TEST(DeletedFileListXML, ManyEntriesSpanArenaBlocks) {
  DeletedFileList list;
  for (int i = 0; i < 3000; ++i) {
    list.AddFile(CStrFormat("/srv/share/folder-%d/%s", i, std::string(static_cast<size_t>(i % 300), 'n').c_str()).c_str(),
                 i % 7 == 0);
  }
  CStr text;
  list.ToXML(text);
  ZXMLDocument document;
  DeletedFileList read;
  read.LoadFromXML(Parse(document, text.c_str()));
  ASSERT_EQ(read.GetCount(), 3000);
  int i = 0;
  for (const DeletedFileEntry* e = read.GetHead(); e != nullptr; e = e->next, ++i) {
    ASSERT_EQ(std::string(e->path),
              "/srv/share/folder-" + std::to_string(i) + "/" + std::string(static_cast<size_t>(i % 300), 'n'));
    ASSERT_EQ(e->isDir, i % 7 == 0);
  }
}

TEST(DeletedFileListXML, MissingAttributesReadAsZeroAndEmpty) {
  ZXMLDocument document;
  DeletedFileList read;
  read.LoadFromXML(Parse(document,
                         "<deletedFileList BUCKETID='4'><file/><anything ISDIR='2' Path='p'/></deletedFileList>"));
  EXPECT_EQ(read.bucketID, 4);
  EXPECT_EQ(read.backupJobID, 0);
  ASSERT_EQ(read.GetCount(), 2);
  EXPECT_STREQ(read.GetHead()->path, "");
  EXPECT_FALSE(read.GetHead()->isDir);
  EXPECT_STREQ(read.GetHead()->next->path, "p");
  EXPECT_TRUE(read.GetHead()->next->isDir);
}

}  // namespace
