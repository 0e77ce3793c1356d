// The list readers of the manager's list replies.
#include "service/ResultListParsers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "manager/ManagerReplyDocuments.h"
#include "support/CaughtException.h"

TEST(ResultListParsers, OneRecordPerChildWithDefaultsForWhatIsMissing) {
  std::unique_ptr<BackupInfoList> none(ParseOutXMLList<BackupInfoList>("<backupList/>"));
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(0, none->GetCount());

  std::unique_ptr<BackupInfoList> backups(ParseOutXMLList<BackupInfoList>(
      "<backupList><backupInfo BACKUPID='12' startTime='1700000000'/><backupInfo backupID='13'/></backupList>"));
  ASSERT_EQ(2, backups->GetCount());
  EXPECT_EQ(12, backups->GetHead()->backupID);
  EXPECT_EQ(1700000000, backups->GetHead()->startTime);
  EXPECT_EQ(13, backups->GetTail()->backupID);
  EXPECT_EQ(0, backups->GetTail()->startTime);

  // Any tag is a record; the names and paths inside stay texts.
  std::unique_ptr<BackupVaultInfoList> vaults(ParseOutXMLList<BackupVaultInfoList>(
      "<backupVaultList><backupVaultInfo backupGUID='g1' configGUID='c' machineID='m' computerName='../host &amp; co'"
      " timeStamp='5000000000'/><foo/></backupVaultList>"));
  ASSERT_EQ(2, vaults->GetCount());
  const BackupVaultInfo* first = vaults->GetHead();
  EXPECT_EQ("g1", std::string(first->backupGUID.c_str()));
  EXPECT_EQ("c", std::string(first->configGUID.c_str()));
  EXPECT_EQ("m", std::string(first->machineID.c_str()));
  EXPECT_EQ("../host & co", std::string(first->computerName.c_str()));
  EXPECT_EQ(5000000000LL, first->timeStamp);
  const BackupVaultInfo* foo = vaults->GetTail();
  EXPECT_TRUE(foo->backupGUID.IsEmpty());
  EXPECT_TRUE(foo->computerName.IsEmpty());
  EXPECT_EQ(0, foo->timeStamp);
}

TEST(ResultListParsers, FoundBucketsRoundTripThroughTheirOwnWriter) {
  FoundBucketInfo written;
  written.type = 3;
  written.accountType = 1;
  written.displayName = "Disk <1>";
  written.fileName = "zv-disk-1";
  written.accessKey = "AK";
  written.access = 1;
  written.disabledFeatures = 4;
  CStr text("<bucketList>");
  written.SerializeTo(text);
  text.Append("<other/></bucketList>");

  std::unique_ptr<FoundBucketInfoList> buckets(ParseOutXMLList<FoundBucketInfoList>(text.c_str()));
  ASSERT_EQ(2, buckets->GetCount());
  const FoundBucketInfo* read = buckets->GetHead();
  EXPECT_EQ(3, read->type);
  EXPECT_EQ(1, read->accountType);
  EXPECT_EQ("Disk <1>", std::string(read->displayName.c_str()));
  EXPECT_EQ("zv-disk-1", std::string(read->fileName.c_str()));
  EXPECT_EQ(1, read->access);
  EXPECT_EQ(4, read->disabledFeatures);
  EXPECT_TRUE(read->secretKey.IsEmpty());
  const FoundBucketInfo* other = buckets->GetTail();
  // The record's own reader decides the numbers an element lacks.
  EXPECT_TRUE(other->fileName.IsEmpty());
  EXPECT_TRUE(other->displayName.IsEmpty());
  EXPECT_EQ(0, other->legacyDecryptionKeys.GetCount());
}

TEST(ResultListParsers, TextThatDoesNotParseMakesNoList) {
  for (const char* text : {"", "<backupList>", "not xml"}) {
    SCOPED_TRACE(text);
    const ZVException e = CaughtFrom([&] { delete ParseOutXMLList<BackupInfoList>(text); });
    EXPECT_EQ(ZVCode::xXMLParseFailed, e.GetCode());
    EXPECT_EQ(0, std::string(e.GetErrorDetails().c_str()).rfind("Unable to parse list: ", 0));
    EXPECT_EQ("ParseOutXMLList", std::string(e.GetOrigin().function.c_str()));
  }
}

TEST(ResultListParsers, TheManagersListWritersRoundTrip) {
  BackupVaultInfoList vaults;
  vaults.Append(new BackupVaultInfo("g-1", "c-1", "m-1", "host <a> & 'b'", 1700000000));
  vaults.Append(new BackupVaultInfo("g-2", "", "", "", 0));
  std::unique_ptr<BackupVaultInfoList> readVaults(
      ParseOutXMLList<BackupVaultInfoList>(FormatBackupVaultListXML(&vaults).c_str()));
  ASSERT_EQ(2, readVaults->GetCount());
  EXPECT_EQ("host <a> & 'b'", std::string(readVaults->GetHead()->computerName.c_str()));
  EXPECT_EQ("c-1", std::string(readVaults->GetHead()->configGUID.c_str()));
  EXPECT_EQ(1700000000, readVaults->GetHead()->timeStamp);
  EXPECT_EQ("g-2", std::string(readVaults->GetTail()->backupGUID.c_str()));

  BackupInfoList backups;
  auto* backup = new BackupInfo();
  backup->backupID = 1700000001;
  backup->startTime = 1700000000;
  backups.Append(backup);
  std::unique_ptr<BackupInfoList> readBackups(ParseOutXMLList<BackupInfoList>(FormatBackupListXML(&backups).c_str()));
  ASSERT_EQ(1, readBackups->GetCount());
  EXPECT_EQ(1700000001, readBackups->GetHead()->backupID);
  EXPECT_EQ(1700000000, readBackups->GetHead()->startTime);

  FoundBucketInfoList buckets;
  auto* bucket = new FoundBucketInfo();
  bucket->fileName = "zv-disk";
  bucket->displayName = "Disk";
  bucket->secretKey = "never sent";
  buckets.Append(bucket);
  std::unique_ptr<FoundBucketInfoList> readBuckets(
      ParseOutXMLList<FoundBucketInfoList>(FormatBucketListXML(&buckets).c_str()));
  ASSERT_EQ(1, readBuckets->GetCount());
  EXPECT_EQ("zv-disk", std::string(readBuckets->GetHead()->fileName.c_str()));
  EXPECT_TRUE(readBuckets->GetHead()->secretKey.IsEmpty());

  BackupInfoList none;
  std::unique_ptr<BackupInfoList> readNone(ParseOutXMLList<BackupInfoList>(FormatBackupListXML(&none).c_str()));
  EXPECT_EQ(0, readNone->GetCount());
}
