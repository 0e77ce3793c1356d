// The write-back layer over the in-memory layout: the merged view against
// what the lower layer holds once the queue has run, the attribute merges,
// reads of queued data, reports and restarts.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "WriteBackTestSupport.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

using WriteBack = WriteBackFixture;

// What a path should be: absent, a folder, or a file with its content.
struct Expect {
  std::string path;
  std::optional<std::string> content;  // nullopt: folder
  bool absent = false;
};
Expect Absent(const std::string& path) { return {path, std::nullopt, true}; }
Expect Folder(const std::string& path) { return {path, std::nullopt, false}; }
Expect File(const std::string& path, const std::string& content) { return {path, content, false}; }

struct Scenario {
  const char* name;
  std::function<void(InMemoryLayout&)> lower;  // the disk before
  std::function<void(ZorvikAsync&, WriteBackFixture&)> calls;
  std::vector<Expect> entries;
  std::map<std::string, std::set<std::string>> listings;  // folder -> full paths ("none": no folder)
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class WriteBackScenario : public WriteBackFixture, public ::testing::WithParamInterface<Scenario> {
 protected:
  // The same expectations hold for the merged view before the queue runs and
  // for the lower layer afterwards: the lower layer is the reference.
  void Check(ZorvikAPI& disk, const Scenario& s, const char* when) {
    for (const Expect& e : s.entries) {
      DirectoryEntryPtr entry(disk.GetDirectoryEntry(CStr(e.path.c_str())));
      if (e.absent) {
        EXPECT_EQ(entry, nullptr) << when << " " << e.path;
        continue;
      }
      ASSERT_NE(entry, nullptr) << when << " " << e.path;
      EXPECT_STREQ(entry->fileName, e.path.c_str()) << when;
      EXPECT_EQ(entry->isDirectory, !e.content.has_value()) << when << " " << e.path;
      if (e.content) {
        std::string content;
        disk.ReadFile(CStr(e.path.c_str()), CollectRead, &content, false, false, 0);
        EXPECT_EQ(content, *e.content) << when << " " << e.path;
        EXPECT_EQ(entry->fileSize, static_cast<int64_t>(e.content->size())) << when << " " << e.path;
      }
    }
    for (const auto& [path, names] : s.listings) {
      bool exists = false;
      DirectoryList* listing = disk.GetDirectoryListing(CStr(path.c_str()), &exists);
      EXPECT_EQ(exists, names.count("none") == 0) << when << " " << path;
      EXPECT_EQ(Names(exists ? listing : (delete listing, nullptr)), names) << when << " listing " << path;
    }
  }
};

TEST_P(WriteBackScenario, MergedViewMatchesTheDiskAfterTheQueueRan) {
  const Scenario& s = GetParam();
  s.lower(*layout);
  s.calls(*async, *this);
  ASSERT_GT(async->GetQueuedCount(), 0);
  Check(*async, s, "queued");
  Drain();
  EXPECT_EQ(async->GetQueuedCount(), 0);
  EXPECT_TRUE(StoredQueue().empty());
  Check(*layout, s, "executed");
  Check(*async, s, "after");
}

const Scenario kScenarios[] = {
    {"MoveFolder",
     [](InMemoryLayout& l) {
       l.AddFolder("/d");
       l.AddFile("/d/x", "xx");
       l.AddFolder("/d/s");
       l.AddFile("/d/s/y", "yy");
     },
     [](ZorvikAsync& a, WriteBackFixture&) { a.CopyMovePath(CStr("/d"), CStr("/e"), false, true, false, 0); },
     {Absent("/d"), Absent("/d/x"), Folder("/e"), File("/e/x", "xx"), Folder("/e/s"), File("/e/s/y", "yy")},
     {{"/e", {"/e/x", "/e/s"}}, {"/e/s", {"/e/s/y"}}, {"/d", {"none"}}, {"", {"/e"}}}},
    {"CopyFolderOverExisting",
     [](InMemoryLayout& l) {
       l.AddFolder("/d");
       l.AddFile("/d/x", "new");
       l.AddFolder("/e");
       l.AddFile("/e/x", "old");
       l.AddFile("/e/z", "zz");
     },
     [](ZorvikAsync& a, WriteBackFixture&) { a.CopyMovePath(CStr("/d"), CStr("/e"), true, false, false, 0); },
     {Folder("/d"), File("/d/x", "new"), File("/e/x", "new"), File("/e/z", "zz")},
     {{"/e", {"/e/x", "/e/z"}}, {"/d", {"/d/x"}}}},
    {"CreateFolderThenWriteIntoIt", [](InMemoryLayout&) {},
     [](ZorvikAsync& a, WriteBackFixture& f) {
       a.CreateDirectoryW(CStr("/n"), 0);
       f.AWrite("/n/f", "data");
     },
     {Folder("/n"), File("/n/f", "data"), Absent("/n/x")},
     {{"/n", {"/n/f"}}, {"", {"/n"}}}},
    {"DeleteThenWrite", [](InMemoryLayout& l) { l.AddFile("/f", "old"); },
     [](ZorvikAsync& a, WriteBackFixture& f) {
       a.Delete(CStr("/f"), 0, nullptr);
       f.AWrite("/f", "new");
     },
     {File("/f", "new")},
     {{"", {"/f"}}}},
    {"DeleteOfAQueuedUpload", [](InMemoryLayout&) {},
     [](ZorvikAsync& a, WriteBackFixture& f) {
       f.AWrite("/q", "queued");
       a.Delete(CStr("/q"), 0, nullptr);
     },
     {Absent("/q")},
     {{"", {}}}},
    {"MoveFileThenWriteTheSource", [](InMemoryLayout& l) { l.AddFile("/a", "first"); },
     [](ZorvikAsync& a, WriteBackFixture& f) {
       a.CopyMovePath(CStr("/a"), CStr("/b"), false, true, false, 0);
       f.AWrite("/a", "second");
     },
     {File("/a", "second"), File("/b", "first")},
     {{"", {"/a", "/b"}}}},
    {"CopyOfAQueuedUploadInMovedFolder", [](InMemoryLayout& l) { l.AddFolder("/d"); },
     [](ZorvikAsync& a, WriteBackFixture& f) {
       f.AWrite("/d/w", "written");
       a.CopyMovePath(CStr("/d"), CStr("/e"), false, true, false, 0);
       a.CopyMovePath(CStr("/e/w"), CStr("/c"), false, false, false, 0);
     },
     {Absent("/d/w"), File("/e/w", "written"), File("/c", "written")},
     {{"/e", {"/e/w"}}, {"", {"/e", "/c"}}}},
    {"DeleteFolderThenRecreate",
     [](InMemoryLayout& l) {
       l.AddFolder("/g");
       l.AddFile("/g/old", "o");
     },
     [](ZorvikAsync& a, WriteBackFixture&) {
       a.Delete(CStr("/g"), 0, nullptr);
       a.CreateDirectoryW(CStr("/g"), 0);
     },
     {Folder("/g"), Absent("/g/old")},
     {{"/g", {}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteBackScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteBack, ANewFolderListsEmptyWithoutAskingTheDisk) {
  async->CreateDirectoryW(CStr("/n"), 0);
  layout->ResetCalls();
  bool exists = false;
  EXPECT_EQ(Names(async->GetDirectoryListing(CStr("/n"), &exists)), std::set<std::string>{});
  EXPECT_TRUE(exists);
  EXPECT_EQ(DirectoryEntryPtr(async->GetDirectoryEntry(CStr("/n/x"))), nullptr);
  EXPECT_EQ(layout->Calls("GetNetworkDirectoryListing"), 0);
  // An existing folder is not queued again.
  async->CreateDirectoryW(CStr("/n"), 0);
  EXPECT_EQ(async->GetQueuedCount(), 1);
}

TEST_F(WriteBack, AttributesJoinAWaitingUploadInsteadOfQueueingTheirOwn) {
  const CStr a = Attr("mtime", "1000");
  const CStr b = Attr("mtime", "2000");
  struct Case {
    const char* name;
    std::function<void()> calls;
    std::string expectedAttributes;
  };
  const Case cases[] = {
      {"write then set", [&] {
         AWrite("/p", "one");
         async->SetFileAttributesW(CStr("/p"), a, 0);
       },
       AsString(a)},
      {"set then write without", [&] {
         layout->AddFile("/p", "old");
         async->SetFileAttributesW(CStr("/p"), a, 0);
         AWrite("/p", "one");
       },
       AsString(a)},
      {"set then write with", [&] {
         layout->AddFile("/p", "old");
         async->SetFileAttributesW(CStr("/p"), a, 0);
         AWrite("/p", "one", &b);
       },
       AsString(b)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.calls();
    const auto rows = StoredQueue();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, otWrite);
    EXPECT_TRUE(rows[0].attrset);
    EXPECT_EQ(rows[0].attributes, c.expectedAttributes);
    DirectoryEntryPtr entry(async->GetDirectoryEntry(CStr("/p")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(AsString(entry->attributes), c.expectedAttributes);
    Drain();
    EXPECT_EQ(AsString(layout->Find("/p")->attributes), c.expectedAttributes);
    EXPECT_EQ(layout->Find("/p")->content, "one");
  }
  EXPECT_EQ(layout->Calls("SetFileAttributesW"), 0);
}

TEST_F(WriteBack, ChangesAreCheckedAgainstTheMergedViewAndNothingIsQueuedOnFailure) {
  layout->AddFile("/a", "a");
  AWrite("/b", "b");
  struct Case {
    const char* name;
    std::function<void()> call;
    int32_t code;
  };
  const Case cases[] = {
      {"copy of a missing source", [&] { async->CopyMovePath(CStr("/zz"), CStr("/c"), false, false, false, 0); },
       ZVCode::xFileNotFound},
      {"copy onto a queued upload", [&] { async->CopyMovePath(CStr("/a"), CStr("/b"), false, false, false, 0); },
       ZVCode::xFileExists},
      {"delete of a missing path", [&] { async->Delete(CStr("/zz"), 0, nullptr); }, ZVCode::xFileNotFound},
      {"attributes of a missing path", [&] { async->SetFileAttributesW(CStr("/zz"), Attr("a", "1"), 0); },
       ZVCode::xFileNotFound},
      {"folder over a queued upload", [&] { async->CreateDirectoryW(CStr("/b"), 0); }, ZVCode::xFileExists},
      {"write of a path ending in /", [&] { AWrite("/x/", "x"); }, ZVCode::xInvalidFilename},
      {"write of invalid UTF-8", [&] { AWrite("/\xff", "x"); }, ZVCode::xInvalidFilename},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaughtFrom(c.call).GetCode(), c.code) << c.name;
  }
  EXPECT_EQ(async->GetQueuedCount(), 1);

  config.bucketAccess.SetValue(1);
  EXPECT_EQ(CaughtFrom([&] { AWrite("/c", "c"); }).GetCode(), ZVCode::xAccessDenied);
  EXPECT_EQ(CaughtFrom([&] { async->Delete(CStr("/a"), 0, nullptr); }).GetCode(), ZVCode::xAccessDenied);
  EXPECT_EQ(ARead("/b"), "b");
  EXPECT_EQ(async->GetQueuedCount(), 1);
  EXPECT_EQ(StoredQueue().size(), 1u);
}

TEST_F(WriteBack, ShortDataFailsTheWriteAndLeavesNoData) {
  TextWriteSource source{"abc"};
  const ZVException e = CaughtFrom([&] {
    async->WriteFile(CStr("/s"), 10, TextWriteSource::Get, &source, false, false, nullptr, nullptr, nullptr, 0,
                     nullptr);
  });
  EXPECT_EQ(e.GetCode(), ZVCode::xClientDisconnected);
  EXPECT_EQ(AsString(e.GetErrorDetails()), "Incomplete file upload");
  EXPECT_EQ(async->GetQueuedCount(), 0);
  EXPECT_EQ(layout->GetCacheDB().GetCacheEntriesByType(kCacheEntryQueuedUpload), nullptr);
  EXPECT_EQ(layout->GetCacheDB().GetCacheEntriesByType(kCacheEntryIncoming), nullptr);
}

TEST_F(WriteBack, ReadOfAQueuedUploadWhoseDataIsGoneFailsWith19) {
  AWrite("/f", "cached bytes");
  EXPECT_EQ(ARead("/f"), "cached bytes");
  EXPECT_EQ(layout->Calls("NetworkReadFile"), 0);
  const auto rows = StoredQueue();
  ASSERT_EQ(rows.size(), 1u);
  layout->GetFileCache().RemoveCachedFile(CStr(rows[0].source.c_str()), nullptr);
  const ZVException e = CaughtFrom([&] { ARead("/f"); });
  EXPECT_EQ(e.GetCode(), ZVCode::xFileNotFound);
  EXPECT_EQ(AsString(e.GetErrorDetails()), "Missing queued upload file");
  EXPECT_EQ(CaughtFrom([&] { ARead("/nothing"); }).GetCode(), ZVCode::xFileNotFound);
}

TEST_F(WriteBack, BothReportsListFortyOneQueuedOperationsAndSumTheRest) {
  for (int i = 0; i < 45; ++i) AWrite("/r" + std::to_string(i), std::string(static_cast<size_t>(i), 'x'));
  // The last four have the sizes 41..44.
  const int64_t extraSize = 41 + 42 + 43 + 44;

  std::unique_ptr<OperationReport> report(async->GetOperationReport(nullptr));
  EXPECT_EQ(report->GetCount(), 41);
  EXPECT_EQ(report->extraOperations, 4);
  EXPECT_EQ(report->extraSize, extraSize);
  EXPECT_EQ(report->GetHead()->opType, otWrite);
  EXPECT_STREQ(report->GetHead()->path, "/r0");

  const std::string xml = AsString(async->GetOperationReportXML());
  size_t listed = 0;
  for (size_t at = xml.find("<Write>"); at != std::string::npos; at = xml.find("<Write>", at + 1)) ++listed;
  EXPECT_EQ(listed, 41u);
  EXPECT_NE(xml.find("<Write><path>/r40</path><size>40</size></Write><Extra><path>4</path><size>170</size></Extra>"
                     "</queuedOperations></operationReport>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><operationReport><activeOperations>", 0), 0u);
}

TEST_F(WriteBack, QueueSurvivesRebuildingTheLayerAndRunsInOrder) {
  async->CreateDirectoryW(CStr("/r"), 0);
  std::vector<std::string> expected{"/r"};
  for (int i = 0; i < 18; ++i) {
    const std::string path = "/r/f" + std::to_string(i);
    AWrite(path, "content " + std::to_string(i));
    expected.push_back(path);
  }
  async->CopyMovePath(CStr("/r/f0"), CStr("/r/copy"), false, false, false, 0);
  expected.push_back("/r/copy");

  // A new layer and a new base layer over the same cache folder.
  async.reset();
  layout->Shutdown();
  layout.reset();
  layout = std::make_unique<InMemoryLayout>();
  ZorvikBaseTiming timing;
  timing.now = [this] { return now.load(); };
  timing.sleepMs = [](uint32_t) {};
  layout->SetTiming(timing);
  layout->GetCacheDB().SetClock([this] { return now.load(); });
  layout->SetCacheDirectory(CStr((folder.Path() / "cache").string().c_str()));
  layout->SetInitialConfiguration(&config, nullptr, nullptr);
  MakeAsync();

  ASSERT_EQ(async->GetQueuedCount(), 20);
  std::vector<std::string> paths;
  for (const auto& row : StoredQueue()) paths.push_back(row.path);
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(ARead("/r/f7"), "content 7");
  EXPECT_EQ(ARead("/r/copy"), "content 0");
  Drain();
  EXPECT_EQ(async->GetQueuedCount(), 0);
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(layout->Find("/r/f" + std::to_string(i))->content, "content " + std::to_string(i));
  }
  EXPECT_EQ(layout->Find("/r/copy")->content, "content 0");
  EXPECT_EQ(layout->GetCacheDB().GetCacheEntriesByType(kCacheEntryQueuedUpload), nullptr);
}

}  // namespace
