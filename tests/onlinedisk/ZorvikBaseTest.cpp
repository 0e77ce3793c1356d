// The base layer over the in-memory layout: access checks, both caches, the
// operation log, change events, cancel, reports and shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "LayerTestSupport.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

using BaseLayer = LayerFixture;

TEST_F(BaseLayer, ReadOnlyDiskReadsButRefusesEveryChange) {
  layout->AddFolder("/d");
  layout->AddFile("/d/a.txt", "hello");
  config.bucketAccess.SetValue(1);

  EXPECT_EQ(Read("/d/a.txt"), "hello");
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"WriteFile", [&] { Write("/d/b.txt", "x"); }},
      {"Delete", [&] { layout->Delete(CStr("/d/a.txt"), 0, nullptr); }},
      {"DeleteDirectory", [&] { layout->DeleteDirectory(CStr("/d"), nullptr, 0, nullptr); }},
      {"CopyMovePath", [&] { layout->CopyMovePath(CStr("/d/a.txt"), CStr("/d/c.txt"), false, false, false, 0); }},
  };
  for (const auto& [name, change] : changes) {
    const ZVException e = CaughtFrom(change);
    EXPECT_EQ(e.GetCode(), ZVCode::xAccessDenied) << name;
    EXPECT_EQ(AsString(e.GetErrorDetails()), "You do not have write access to this online disk") << name;
  }
  // Onto its own path: nothing to do, so nothing to refuse.
  layout->CopyMovePath(CStr("/d/a.txt"), CStr("/d/a.txt"), false, true, false, 0);
  EXPECT_TRUE(layout->Find("/d/a.txt").has_value());
  EXPECT_EQ(layout->Calls("NetworkWriteFile") + layout->Calls("NetworkDeleteFile"), 0);
  EXPECT_TRUE(layout->HasAccess(kAccessRead));
  EXPECT_FALSE(layout->HasAccess(kAccessWrite));
}

TEST_F(BaseLayer, CachedReadMakesNoLayoutCallAndNoLogLine) {
  layout->AddFile("/a.bin", std::string(10000, 'a'));
  EXPECT_EQ(Read("/a.bin"), std::string(10000, 'a'));
  EXPECT_EQ(layout->Calls("NetworkReadFile"), 1);
  ASSERT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(LogLines()[0].rfind("5,zv2-test,/a.bin,10000,10000,", 0), 0u) << LogLines()[0];

  EXPECT_EQ(Read("/a.bin"), std::string(10000, 'a'));
  EXPECT_EQ(Read("/a.bin", true), std::string(10000, 'a'));  // no-cache still takes a current copy
  EXPECT_EQ(layout->Calls("NetworkReadFile"), 1);
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(BaseLayer, NoCacheReadAddsNothingAndNoCacheWriteDropsTheOldCopy) {
  layout->AddFile("/a.txt", "one");
  EXPECT_EQ(Read("/a.txt", true), "one");
  EXPECT_EQ(Read("/a.txt", true), "one");
  EXPECT_EQ(layout->Calls("NetworkReadFile"), 2);

  EXPECT_EQ(Read("/a.txt"), "one");  // now cached
  Write("/a.txt", "two", true);
  EXPECT_EQ(Read("/a.txt"), "two");
  EXPECT_EQ(layout->Calls("NetworkReadFile"), 4);

  // A cached write is read back without the layout.
  Write("/b.txt", "three");
  EXPECT_EQ(Read("/b.txt"), "three");
  EXPECT_EQ(layout->Calls("NetworkReadFile"), 4);
}

TEST_F(BaseLayer, WriteFailingAfterSendingDataLeavesNoCacheEntryAndIsLogged) {
  config.archiveFlag.SetValue(0);
  layout->AddFile("/a.bin", "old");
  InMemoryLayout::ScriptedFailure failure;
  failure.code = ZVCode::xRecvDisconnected;
  failure.afterBytes = 8192;
  layout->FailNext("NetworkWriteFile", failure);

  const ZVException e = CaughtFrom([&] { Write("/a.bin", std::string(20000, 'n')); });
  EXPECT_EQ(e.GetCode(), ZVCode::xRecvDisconnected);
  EXPECT_EQ(probes.load(), 1);  // a network error asks for a fresh online check
  int64_t id = 0;
  EXPECT_EQ(layout->GetFileCache().OpenCachedFile(CStr("/a.bin"), false, &id), nullptr);
  EXPECT_EQ(layout->GetFileCache().GetTotalSize(), 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(",xRecvDisconnected,"), std::string::npos) << lines[0];
  EXPECT_EQ(AsString(layout->GetOperationReportXML()).find("<Write"), std::string::npos);
  EXPECT_EQ(Read("/a.bin"), "old");
}

TEST_F(BaseLayer, CancellingACachedReadStopsAtTheNextBlock) {
  const std::string content(3 * ZorvikBase::kCacheReadBlock, 'c');
  layout->AddFile("/big.bin", content);
  EXPECT_EQ(Read("/big.bin").size(), content.size());

  struct Reader {
    InMemoryLayout* layout;
    int blocks = 0;
  } reader{layout.get()};
  const ZVException e = CaughtFrom([&] {
    layout->ReadFile(
        CStr("/big.bin"),
        [](const char*, uint32_t length, const ZorvikReadProgress& progress) {
          auto& r = *static_cast<Reader*>(progress.context);
          EXPECT_EQ(length, ZorvikBase::kCacheReadBlock);
          ++r.blocks;
          r.layout->CancelOperation(-1);
        },
        &reader, false, false, 0);
  });
  EXPECT_EQ(e.GetCode(), ZVCode::xOperationAborted);
  EXPECT_EQ(reader.blocks, 1);
  EXPECT_EQ(layout->Calls("NetworkReadFile"), 1);
  EXPECT_FALSE(layout->HasActiveOperations());
}

TEST_F(BaseLayer, DeletingAFolderLogsEveryEntryAndSendsOneEvent) {
  layout->AddFolder("/d");
  layout->AddFile("/d/a", "1");
  layout->AddFile("/d/b", "2");
  layout->AddFolder("/d/s");
  layout->AddFile("/d/s/c", "3");
  config.archiveFlag.SetValue(0);

  layout->Delete(CStr("/d"), 0, nullptr);
  EXPECT_EQ(layout->Calls("NetworkDeleteFile"), 3);
  EXPECT_EQ(layout->Calls("NetworkDeleteEmptyDirectory"), 2);
  int files = 0;
  int folders = 0;
  for (const std::string& line : LogLines()) {
    files += line.rfind("2,", 0) == 0;
    folders += line.rfind("3,", 0) == 0;
  }
  EXPECT_EQ(files, 3);
  EXPECT_EQ(folders, 2);
  const std::vector<FileChangeEvent> events = observer.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(AsString(events[0].path), "/d");
  EXPECT_EQ(events[0].entryType, fseFolder);
  EXPECT_EQ(events[0].changeType, fctDeleted);
  EXPECT_FALSE(layout->PathExists(CStr("/d")));
  EXPECT_EQ(layout->Snapshot().size(), 1u);  // only the root
}

TEST_F(BaseLayer, ErrorsOfLookupsAndCopies) {
  layout->AddFolder("/d");
  layout->AddFile("/d/a", "1");
  layout->AddFile("/d/b", "2");
  const struct {
    const char* what;
    std::function<void()> call;
    int32_t code;
  } cases[] = {
      {"delete directory of a file", [&] { layout->DeleteDirectory(CStr("/d/a"), nullptr, 0, nullptr); },
       ZVCode::xInvalidDirectory},
      {"delete directory missing", [&] { layout->DeleteDirectory(CStr("/x"), nullptr, 0, nullptr); },
       ZVCode::xInvalidDirectory},
      {"delete missing", [&] { layout->Delete(CStr("/d/x"), 0, nullptr); }, ZVCode::xFileNotFound},
      {"copy missing", [&] { layout->CopyMovePath(CStr("/d/x"), CStr("/d/y"), true, false, false, 0); },
       ZVCode::xFileNotFound},
      {"copy onto existing", [&] { layout->CopyMovePath(CStr("/d/a"), CStr("/d/b"), false, false, false, 0); },
       ZVCode::xFileExists},
      {"write bad UTF-8", [&] { Write("/d/\xff", "x"); }, ZVCode::xInvalidFilename},
  };
  for (const auto& c : cases) EXPECT_EQ(CaughtFrom(c.call).GetCode(), c.code) << c.what;
  EXPECT_TRUE(observer.Events().empty());
  EXPECT_EQ(layout->GetDirectoryEntry(CStr("a")), nullptr);
  const DirectoryEntryPtr root(layout->GetDirectoryEntry(CStr("")));
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->isDirectory);
}

TEST_F(BaseLayer, WritesCopiesAndMovesSendTheirEvents) {
  config.archiveFlag.SetValue(0);
  layout->AddFolder("/d");
  Write("/d/a", "1");
  Write("/d/a", "2");
  layout->CopyMovePath(CStr("/d/a"), CStr("/d/b"), false, false, false, 0);
  layout->CopyMovePath(CStr("/d/b"), CStr("/d/c"), false, true, false, 0);
  layout->CopyMovePath(CStr("/d"), CStr("/e"), false, true, false, 0);

  const std::vector<FileChangeEvent> events = observer.Events();
  std::vector<std::string> seen;
  for (const FileChangeEvent& e : events) {
    seen.push_back(std::to_string(e.changeType) + " " + AsString(e.path) + " " + AsString(e.otherPath));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"4 /d/a ", "1 /d/a ", "1 /d/b /d/a", "3 /d/c /d/b", "4 /e ", "3 /e /d"}));
  EXPECT_FALSE(layout->Find("/d").has_value());
  EXPECT_EQ(layout->Find("/e/a")->content, "2");
  EXPECT_EQ(layout->Find("/e/c")->content, "2");
  EXPECT_FALSE(layout->Find("/e/b").has_value());
}

TEST_F(BaseLayer, ReportsListRunningOperationsAndCancelStopsThem) {
  EXPECT_EQ(AsString(layout->GetOperationReportXML()),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?><operationReport><activeOperations>"
            "</activeOperations></operationReport>");
  layout->AddFile("/a&b", std::string(100, 'x'));
  layout->HoldReads("/a&b");
  std::thread reader([&] { EXPECT_EQ(CaughtOrNone([&] { Read("/a&b"); }).GetCode(), ZVCode::xOperationAborted); });
  ASSERT_TRUE(WaitFor([&] { return layout->HeldReaders() == 1; }));

  now += 5;
  const std::string xml = AsString(layout->GetOperationReportXML());
  EXPECT_NE(xml.find("<path>/a&amp;b</path><elapsedTime>5</elapsedTime>"), std::string::npos) << xml;
  std::unique_ptr<OperationReport> report(layout->GetOperationReport(nullptr));
  ASSERT_EQ(report->GetCount(), 1);
  EXPECT_EQ(report->GetHead()->opType, otRead);
  EXPECT_STREQ(report->GetHead()->path, "/a&b");

  layout->CancelOperation(report->GetHead()->operationID);
  layout->ReleaseReads();
  reader.join();
  EXPECT_FALSE(layout->HasActiveOperations());
}

TEST_F(BaseLayer, ShutdownGivesUpOnAnOperationThatIgnoresItsFlag) {
  layout->AddFile("/slow", "data");
  layout->HoldReads("/slow");
  std::thread reader([&] { CaughtOrNone([&] { Read("/slow"); }); });
  ASSERT_TRUE(WaitFor([&] { return layout->HeldReaders() == 1; }));

  EXPECT_FALSE(layout->Shutdown());
  EXPECT_GT(nowMs.load(), 29999u);
  EXPECT_LE(nowMs.load(), 30010u);
  EXPECT_EQ(sleeps.front(), 10u);

  // The layer is not freed while the read is inside it: deleting it waits.
  std::atomic<bool> deleted{false};
  layout->RemoveObserver(&observer);
  InMemoryLayout* raw = layout.release();
  std::thread deleter([&] {
    delete raw;
    deleted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(deleted.load());
  raw->ReleaseReads();
  reader.join();
  deleter.join();
  EXPECT_TRUE(deleted.load());
}

TEST_F(BaseLayer, ChangesFromElsewhereExpireWhatTheCachesKnow) {
  layout->AddFolder("/d");
  layout->AddFile("/d/a", "1");
  EXPECT_EQ(Read("/d/a"), "1");
  EXPECT_TRUE(layout->PathExists(CStr("/d/a")));
  const int32_t listings = layout->Calls("GetNetworkDirectoryListing");
  layout->AddFile("/d/b", "2");  // another computer's change
  EXPECT_FALSE(layout->PathExists(CStr("/d/b")));

  FileChangeEvent event;
  event.path = CStr("/d/b");
  event.entryType = fseFile;
  event.origin = fcoRemote;
  layout->ExpireClearCacheForFileChange(event);
  EXPECT_TRUE(layout->PathExists(CStr("/d/b")));
  EXPECT_EQ(layout->Calls("GetNetworkDirectoryListing"), listings + 1);

  layout->AddFile("/d/a", "changed");
  event.path = CStr("/d");
  event.entryType = fseFolder;
  layout->ExpireClearCacheForFileChange(event);
  EXPECT_EQ(Read("/d/a"), "changed");
}

TEST_F(BaseLayer, DestroyingWithoutShutdownWritesDirtyFoldersBackFirst) {
  layout->AddFolder("/d");
  config.archiveFlag.SetValue(0);
  Write("/d/a", "1");
  std::vector<std::string> flushed;
  layout->onFlush = [&flushed](const std::string& path) { flushed.push_back(path); };
  layout->RemoveObserver(&observer);
  layout.reset();  // the layout answers the last flush before it goes
  EXPECT_NE(std::find(flushed.begin(), flushed.end(), "/d"), flushed.end());
}

}  // namespace
