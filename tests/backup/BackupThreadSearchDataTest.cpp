// The search result: remote paths of walked files, shared folder texts, the
// XML form with its string table, and the found-file batches of the wire.
#include "backup/BackupThreadSearchData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/BackupDirectorySearch.h"
#include "backup/ZFoundBackupFileList.h"
#include "config/BackupDirectoryConfig.h"
#include "core/ZXMLDocument.h"
#include "support/CaughtException.h"
#include "support/ZorvikTempFolder.h"

namespace {

std::string Str(const char* text) { return text != nullptr ? text : "(null)"; }

struct Parsed {
  ZXMLDocument document;
  const ZXMLElement* Root() const { return document.GetRoot(); }
};

void Parse(Parsed& parsed, const CStr& text) {
  ASSERT_EQ(1, parsed.document.Parse(text.c_str(), true)) << text.c_str();
}

// Walks a folder into a result, as a backup search does.
class WalkedFolder : public ::testing::Test {
 protected:
  WalkedFolder() {
    for (const char* file : {"top.txt", "sub/x.txt", "sub/y.txt", "sub/deep/z.txt", "odd\\dir/back\\slash.txt",
                             "flat/a.txt", "flat/b.txt"}) {
      std::filesystem::create_directories(std::filesystem::path(tree_.Join(file).c_str()).parent_path());
      tree_.WriteFile(file, "12345");
    }
    config_.directoryName.SetValue(tree_.Path());
    config_.basePath.SetValue(CStr("/Backups/host/"));
  }

  void Walk(BackupThreadSearchData& data) {
    BackupDirectorySearch search(config_);
    search.LoadFileTypes();
    data.SetSearch(&search);
    ASSERT_TRUE(search.RunSearch(&data, false, nullptr, false));
    data.SetSearch(nullptr);
  }

  const BackupFile* Find(BackupThreadSearchData& data, const char* name) {
    for (const BackupFile* file = data.GetFiles().GetHead(); file != nullptr; file = file->next) {
      if (std::string(file->filename) == name) return file;
    }
    ADD_FAILURE() << "no file " << name;
    return nullptr;
  }

  ZorvikTempFolder tree_;
  BackupDirectoryConfig config_;
};

TEST_F(WalkedFolder, RemotePathsFollowTheFolderBelowTheBase) {
  BackupThreadSearchData data(0, nullptr);
  Walk(data);
  ASSERT_EQ(7, data.GetFileCount());
  EXPECT_EQ(35, data.totalBackupSize);
  const std::string root = tree_.Path().c_str();
  struct Case {
    const char* name;
    const char* local;
    const char* remote;
  };
  const Case cases[] = {
      {"top.txt", "", "/Backups/host"},  // directly in the folder: no trailing "/"
      {"x.txt", "/sub", "/Backups/host/sub"},
      {"z.txt", "/sub/deep", "/Backups/host/sub/deep"},
      {"back\\slash.txt", "/odd\\dir", "/Backups/host/odd\\dir"},  // a backslash is a name character
  };
  for (const Case& c : cases) {
    const BackupFile* file = Find(data, c.name);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(root + c.local, Str(file->localPath)) << c.name;
    EXPECT_EQ(c.remote, Str(file->remotePath)) << c.name;
    EXPECT_EQ(5, file->fileSize);
    EXPECT_EQ(1, file->fileStatus);
  }
  // Consecutive files of one folder share their stored texts.
  const BackupFile* x = Find(data, "a.txt");
  const BackupFile* y = Find(data, "b.txt");
  ASSERT_TRUE(x != nullptr && y != nullptr);
  ASSERT_TRUE(x->next == y || y->next == x);
  EXPECT_EQ(x->localPath, y->localPath);
  EXPECT_EQ(x->remotePath, y->remotePath);
}

TEST_F(WalkedFolder, TwoFoldersOfOneTreeKeepTheirOwnBasePaths) {
  // The same local folder under two settings with different bases: the
  // second walk must not reuse the first one's remote path.
  BackupDirectoryConfig other;
  other.directoryName.SetValue(tree_.Path());
  other.basePath.SetValue(CStr("/Other/"));
  other.includeSubdirs.SetValue(false);
  BackupThreadSearchData data(0, nullptr);
  Walk(data);
  BackupDirectorySearch search(other);
  data.SetSearch(&search);
  ASSERT_TRUE(search.RunSearch(&data, false, nullptr, false));
  EXPECT_EQ("/Other", Str(data.GetFiles().GetTail()->remotePath));
}

TEST(BackupThreadSearchDataFiles, OnlyFilesInsideTheSearchedFolderAreKept) {
  BackupDirectoryConfig config;
  config.directoryName.SetValue(CStr("/data"));
  config.basePath.SetValue(CStr("/B/"));
  BackupDirectorySearch search(config);
  BackupThreadSearchData data(0, nullptr);
  data.SetSearch(&search);
  ZFoundFile file;
  std::strcpy(file.fileName, "f.txt");
  bool abort = false;
  data.OnFile("/database", file, erIncluded, abort);  // shares the bytes, not the folder
  data.OnFile("/other", file, erIncluded, abort);
  data.OnFile("/data/sub", file, erExcludedByName, abort);
  EXPECT_EQ(0, data.GetFileCount());
  data.OnFile("/data/sub", file, erIncluded, abort);
  ASSERT_EQ(1, data.GetFileCount());
  EXPECT_STREQ("/B/sub", data.GetFiles().GetHead()->remotePath);
}

TEST_F(WalkedFolder, CancelFlagStopsTheWalkAtTheNextFile) {
  std::atomic<int32_t> cancel{1};
  BackupThreadSearchData data(0, &cancel);
  BackupDirectorySearch search(config_);
  data.SetSearch(&search);
  EXPECT_FALSE(search.RunSearch(&data, false, nullptr, false));
  EXPECT_EQ(0, data.GetFileCount());
}

TEST(BackupThreadSearchDataXML, OneFileWritesRemotePathFirst) {
  BackupThreadSearchData data(0, nullptr);
  data.startTime = 1700000000;
  data.progress = 7;
  data.AddFile("/data/docs", "/B/docs", "a&b \"c\".txt", 5, 1600000000, 1, false);
  data.totalBackupSize = 5;
  CStr xml;
  data.SaveToXML(xml);
  EXPECT_STREQ(
      "<backupThreadSearchData totalBackupSize=\"5\" progress=\"7\" startTime=\"1700000000\"><fileList>"
      "<file localPath=\"1\" remotePath=\"0\" filename=\"a&amp;b &quot;c&quot;.txt\" fileSize=\"5\" "
      "previousSize=\"0\" modifiedTime=\"1600000000\" fileStatus=\"1\" />"
      "</fileList><strings><s>/B/docs</s><s>/data/docs</s></strings></backupThreadSearchData>",
      xml.c_str());
}

TEST(BackupThreadSearchDataXML, ThousandFilesRoundTripFieldByField) {
  BackupThreadSearchData data(0, nullptr);
  data.totalBackupSize = 1LL << 40;
  data.progress = 123456789012LL;
  data.startTime = 4102444800LL;  // after 2038
  for (int i = 0; i < 1000; ++i) {
    const std::string folder = "/data/f" + std::to_string(i / 30) + (i % 7 == 0 ? "/<&>" : "");
    const std::string remote = "/B/f" + std::to_string(i / 30);
    const std::string name = "file " + std::to_string(i) + (i % 5 == 0 ? " é'\".txt" : ".bin");
    BackupFile* file = data.AddFile(folder.c_str(), remote.c_str(), name.c_str(), (1LL << 33) + i,
                                    4102444800LL + i, i % 4, false);
    file->previousSize = i * 3;
  }
  CStr xml;
  data.SaveToXML(xml);
  Parsed parsed;
  Parse(parsed, xml);
  BackupThreadSearchData loaded(0, nullptr);
  loaded.LoadFromXML(parsed.Root());
  EXPECT_EQ(data.totalBackupSize, loaded.totalBackupSize);
  EXPECT_EQ(data.progress, loaded.progress);
  EXPECT_EQ(data.startTime, loaded.startTime);
  ASSERT_EQ(1000, loaded.GetFileCount());
  const BackupFile* a = data.GetFiles().GetHead();
  const BackupFile* b = loaded.GetFiles().GetHead();
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    EXPECT_EQ(Str(a->localPath), Str(b->localPath));
    EXPECT_EQ(Str(a->remotePath), Str(b->remotePath));
    EXPECT_EQ(Str(a->filename), Str(b->filename));
    EXPECT_EQ(a->fileSize, b->fileSize);
    EXPECT_EQ(a->previousSize, b->previousSize);
    EXPECT_EQ(a->modifiedTime, b->modifiedTime);
    EXPECT_EQ(a->fileStatus, b->fileStatus);
  }
  // Each distinct text is written once.
  const ZXMLElement* strings = parsed.Root()->FindChild("strings");
  ASSERT_NE(nullptr, strings);
  EXPECT_EQ(34 + 34 + 34, strings->GetChildCount());  // 34 remote, 34 plain local, 34 "<&>" local folders
}

TEST(BackupThreadSearchDataXML, BadOrMissingStringIndexesFail) {
  struct Case {
    const char* what;
    const char* xml;
    int filesKept;
    const char* message;  // empty: loads without error
  };
  const Case cases[] = {
      {"index equal to the count",
       "<backupThreadSearchData><fileList><file localPath=\"0\" remotePath=\"0\" filename=\"a\"/>"
       "<file localPath=\"0\" remotePath=\"1\" filename=\"b\"/></fileList><strings><s>/x</s></strings>"
       "</backupThreadSearchData>",
       1, "Invalid string array index: 0 1 vs 1"},
      {"negative index",
       "<backupThreadSearchData><fileList><file localPath=\"-1\" remotePath=\"0\"/></fileList>"
       "<strings><s>/x</s></strings></backupThreadSearchData>",
       0, "Invalid string array index: -1 0 vs 1"},
      {"no string table",
       "<backupThreadSearchData><fileList><file filename=\"a\"/></fileList></backupThreadSearchData>", 0,
       "Invalid string array index: 0 0 vs 0"},
      {"no file list", "<backupThreadSearchData totalBackupSize=\"9\"><strings><s>/x</s></strings></backupThreadSearchData>",
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed parsed;
    Parse(parsed, CStr(c.xml));
    BackupThreadSearchData data(0, nullptr);
    const ZVException e = CaughtOrNone([&] { data.LoadFromXML(parsed.Root()); });
    if (*c.message == 0) {
      EXPECT_EQ(0, e.GetCode());
    } else {
      EXPECT_EQ(10, e.GetCode());
      EXPECT_STREQ(c.message, e.GetErrorDetails().c_str());
      EXPECT_STREQ("BackupThreadSearchData::LoadFromXML", e.GetOrigin().function.c_str());
    }
    EXPECT_EQ(c.filesKept, data.GetFileCount());
  }
}

TEST(ZFoundBackupFileListWire, RoundTripsThroughItsStruct) {
  ZFoundBackupFileList list;
  list.AddFile(CStr("a <b> & c.txt"), 1LL << 35, 2);
  list.AddFile(CStr(""), 0, -1);
  CStr text;
  list.SerializeTo(text);
  EXPECT_NE(nullptr, std::strstr(text.c_str(), "<member><name>size</name><value><string>_i8:34359738368</string>"));
  Parsed parsed;
  Parse(parsed, text);
  ZFoundBackupFileList read;
  read.DeserializeFrom(parsed.Root());
  ASSERT_EQ(2, read.GetCount());
  EXPECT_STREQ("a <b> & c.txt", read.GetHead()->filename.c_str());
  EXPECT_EQ(1LL << 35, read.GetHead()->size);
  EXPECT_EQ(2, read.GetHead()->checkState);
  EXPECT_EQ(-1, read.GetTail()->checkState);

  ZFoundBackupFileList empty;
  CStr emptyText;
  empty.SerializeTo(emptyText);
  EXPECT_STREQ("<struct><member><name>files</name><value><array><data></data></array></value></member></struct>",
               emptyText.c_str());
  Parsed parsedEmpty;
  Parse(parsedEmpty, emptyText);
  ZFoundBackupFileList readEmpty;
  readEmpty.DeserializeFrom(parsedEmpty.Root());
  EXPECT_EQ(0, readEmpty.GetCount());
}

TEST(ZFoundBackupFileListWire, IncompleteFormsFailAndKeepEarlierFiles) {
  const std::string good =
      "<value><struct><member><name>filename</name><value><string>a</string></value></member>"
      "<member><name>size</name><value><string>_i8:1</string></value></member>"
      "<member><name>checkState</name><value><int>1</int></value></member></struct></value>";
  auto wrap = [](const std::string& items) {
    return "<struct><member><name>files</name><value><array><data>" + items + "</data></array></value></member></struct>";
  };
  struct Case {
    const char* what;
    std::string xml;
    int filesKept;
  };
  const Case cases[] = {
      {"no member", "<struct></struct>", 0},
      {"no value", "<struct><member><name>files</name></member></struct>", 0},
      {"no array", "<struct><member><name>files</name><value><string>x</string></value></member></struct>", 0},
      {"an item without struct", wrap(good + "<value><int>1</int></value>"), 1},
      {"a member without value", wrap(good + "<value><struct><member><name>size</name></member></struct></value>"), 1},
      {"no size",
       wrap(good + "<value><struct><member><name>filename</name><value><string>b</string></value></member>"
                   "<member><name>checkState</name><value><int>1</int></value></member></struct></value>"),
       1},
      {"no check state",
       wrap(good + "<value><struct><member><name>size</name><value><string>_i8:2</string></value></member>"
                   "</struct></value>"),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed parsed;
    Parse(parsed, CStr(c.xml.c_str()));
    ZFoundBackupFileList list;
    const ZVException e = CaughtFrom([&] { list.DeserializeFrom(parsed.Root()); });
    EXPECT_EQ(10, e.GetCode());
    EXPECT_EQ(0, std::string(e.GetOrigin().function.c_str()).rfind("ZFoundBackupFileList::Deserialize", 0));
    EXPECT_EQ(c.filesKept, list.GetCount());
  }
}

}  // namespace
