// The layout converter between an in-memory legacy tree and an in-memory
// destination that behaves like the advanced layout's import (a path that
// exists is skipped): the walk, reruns, name repair, failures, retries and
// cancel.
#include "onlinedisk/ZorvikConverter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "support/CaughtException.h"

namespace {

struct SourceEntry {
  std::string name;  // full path
  bool directory = false;
  std::string attributes;
};

class FakeSource : public IConverterSource {
 public:
  std::map<std::string, std::vector<SourceEntry>> folders;
  std::map<std::string, int32_t> skipped;
  int32_t listingFailures = 0;  // the next listings that fail with a network error
  int32_t cancels = 0;

  DirectoryList* GetDirectoryListing(const CStr& path, int32_t& skippedOut) override {
    if (listingFailures > 0) {
      --listingFailures;
      ZV_THROW(xConnectFailed, "%s", "network down");
    }
    auto* list = new DirectoryList();
    for (const SourceEntry& e : folders[std::string(path.View())]) {
      DirectoryEntry* entry = list->AddEntry(e.name.c_str(), e.directory, 3, 100, 0);
      entry->attributes = CStr(std::string_view(e.attributes));
    }
    skippedOut = skipped[std::string(path.View())];
    return list;
  }
  CStr GetObjectNameForPath(const CStr& path, int32_t kind) override {
    return CStrFormat("obj%d:%!", kind, path);
  }
  BaseStorageRequest* GetStorageRequest() override { return nullptr; }
  void RunConsistencyCheck(int32_t&, int32_t&, int32_t&, int32_t&) override {}
  void CancelOperation(int32_t id) override { cancels += id == -1 ? 1 : 0; }
};

class FakeDestination : public IConverterDestination {
 public:
  std::set<std::string> directories;
  std::map<std::string, std::string> attributes;
  std::map<std::string, std::string> files;  // path -> source object
  int32_t copies = 0;
  std::map<std::string, int32_t> failures;  // object -> failures still to come (network)
  std::set<std::string> missing;            // objects answering 404

  void CreateDirectoryW(const CStr& path, int32_t) override { directories.insert(std::string(path.View())); }
  void SetFileAttributesW(const CStr& path, const CStr& list, int32_t) override {
    attributes[std::string(path.View())] = std::string(list.View());
  }
  void ImportFile(const DirectoryEntry& entry, const CStr& object, BaseStorageRequest*) override {
    const std::string path(entry.fileName);
    if (files.count(path) != 0) return;
    const std::string name(object.View());
    if (missing.count(name) != 0) {
      ZVException e(ZVCode::xHTTPBadResult, __FILE__, __LINE__, "copy", "xHTTPBadResult");
      e.SetResultCode(404);
      throw e;
    }
    if (failures[name] > 0) {
      --failures[name];
      ZV_THROW(xConnectFailed, "%s", "network down");
    }
    ++copies;
    files[path] = name;
  }
};

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZorvikConverterTiming timing;
    timing.isOnline = [this] { return online; };
    timing.sleepMs = [this](uint32_t ms) {
      sleeps.push_back(ms);
      if (onSleep) onSleep();
    };
    converter.SetTiming(timing);
  }
  void Run(ZorvikConverter& c, int32_t total) {
    ZorvikConverterTiming timing;
    timing.isOnline = [this] { return online; };
    timing.sleepMs = [this](uint32_t ms) { sleeps.push_back(ms); };
    c.SetTiming(timing);
    c.Convert(total);
  }

  FakeSource source;
  FakeDestination destination;
  ZorvikConverter converter{&source, &destination};
  bool online = true;
  std::vector<uint32_t> sleeps;
  std::function<void()> onSleep;
};

TEST_F(ConverterTest, CopiesTheTreeOnceAndASecondRunSkipsEveryFile) {
  source.folders[""] = {{"/docs", true, std::string("mtime\0" "7\0", 8)}, {"/a.txt", false, ""}};
  source.folders["/docs"] = {{"/docs/b.txt", false, std::string("k\0v\0", 4)}, {"/docs/sub", true, ""}};
  source.folders["/docs/sub"] = {{"/docs/sub/c", false, ""}};
  converter.Convert(3);
  EXPECT_TRUE(converter.finished.load());
  EXPECT_EQ(converter.filesDone.load(), 3);
  EXPECT_EQ(converter.filesFailed.load(), 0);
  EXPECT_EQ(destination.directories, (std::set<std::string>{"/docs", "/docs/sub"}));
  EXPECT_EQ(destination.attributes["/docs"], std::string("mtime\0" "7\0", 8));
  EXPECT_EQ(destination.files["/docs/b.txt"], "obj1:/docs/b.txt");
  EXPECT_EQ(destination.copies, 3);

  ZorvikConverter again(&source, &destination);
  Run(again, 3);
  EXPECT_TRUE(again.finished.load());
  EXPECT_EQ(again.filesDone.load(), 3);
  EXPECT_EQ(destination.copies, 3);  // nothing copied again
}

TEST_F(ConverterTest, AnEmptyDiskFinishesWithNothingDone) {
  converter.Convert(0);
  EXPECT_TRUE(converter.finished.load());
  EXPECT_EQ(converter.filesDone.load(), 0);
}

TEST_F(ConverterTest, InvalidUTF8NamesAreRepairedIntoDistinctStableNames) {
  source.folders[""] = {{"/r\xE9.txt", false, ""}, {"/r\xE8.txt", false, ""}, {"/r_.txt", false, ""},
                        {"/d\xE9", true, ""}, {"/NOEXT\xFF", false, ""}};
  source.folders["/d\xE9"] = {{"/d\xE9/in\xE9.", false, ""}};
  converter.Convert(5);
  std::set<std::string> names;
  for (const auto& [path, object] : destination.files) names.insert(path);
  // "r_.txt" exists as a valid name, so both repaired names get a tag of
  // their own original bytes; the source objects keep the listed bytes.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_TRUE(names.count("/r_.txt"));
  EXPECT_TRUE(names.count("/NOEXT_"));
  EXPECT_TRUE(names.count("/d_/in_."));
  EXPECT_EQ(destination.files["/d_/in_."], "obj1:/d\xE9/in\xE9.");
  int tagged = 0;
  for (const std::string& name : names) {
    if (name.rfind("/r_-", 0) == 0 && name.size() == std::string("/r_-12345678.txt").size()) ++tagged;
  }
  EXPECT_EQ(tagged, 2);
  EXPECT_EQ(converter.filesDone.load(), 5);

  // The same listing maps to the same names: a rerun copies nothing.
  ZorvikConverter again(&source, &destination);
  Run(again, 5);
  EXPECT_EQ(destination.copies, 5);
  EXPECT_EQ(again.filesDone.load(), 5);
  EXPECT_EQ(again.filesFailed.load(), 0);
}

TEST_F(ConverterTest, ANameThatStillCollidesFailsAndIsNeverCountedAsCopied) {
  CStr digest;
  MD5HexOfText(CStr("a\xE9"), digest);
  const std::string tagged = "/a_-" + std::string(digest.View().substr(0, 8));
  // Both the repaired name and its tagged form are taken by valid names.
  source.folders[""] = {{"/a\xE9", false, ""}, {"/a_", false, ""}, {tagged, false, ""}};
  converter.Convert(3);
  EXPECT_TRUE(converter.finished.load());
  EXPECT_EQ(converter.filesDone.load(), 3);
  EXPECT_EQ(converter.filesFailed.load(), 1);
  EXPECT_EQ(destination.files["/a_"], "obj1:/a_");
  EXPECT_EQ(destination.files[tagged], "obj1:" + tagged);
  EXPECT_EQ(destination.copies, 2);
}

TEST_F(ConverterTest, MissingSourcesAndSkippedObjectsCountAsFailedAndTheRunFinishes) {
  source.folders[""] = {{"/gone.txt", false, ""}, {"/kept.txt", false, ""}};
  source.skipped[""] = 1;  // e.g. an object decoding to "/a/../b"
  destination.missing.insert("obj1:/gone.txt");
  converter.Convert(2);
  EXPECT_TRUE(converter.finished.load());
  EXPECT_EQ(converter.filesFailed.load(), 2);
  EXPECT_EQ(converter.filesDone.load(), 2);
  EXPECT_EQ(destination.files.count("/kept.txt"), 1u);
}

TEST_F(ConverterTest, NetworkFailuresAreRetriedWithGrowingPausesUntilTheTenthRetry) {
  source.folders[""] = {{"/flaky", false, ""}, {"/dead", false, ""}};
  destination.failures["obj1:/flaky"] = 2;
  destination.failures["obj1:/dead"] = 100;
  source.listingFailures = 1;
  converter.Convert(2);
  EXPECT_TRUE(converter.finished.load());
  EXPECT_EQ(destination.files.count("/flaky"), 1u);
  EXPECT_EQ(converter.filesFailed.load(), 1);
  EXPECT_EQ(converter.filesDone.load(), 2);
  // flaky: 1000, 2000; dead: 1000 ... 10000; no waits for the network (online).
  std::vector<uint32_t> expected = {1000, 2000};
  for (uint32_t i = 1; i <= 10; ++i) expected.push_back(i * 1000);
  EXPECT_EQ(sleeps, expected);
  EXPECT_EQ(destination.failures["obj1:/dead"], 89);  // eleven tries
}

TEST_F(ConverterTest, CancelDuringAnOutageEndsTheWaitWithoutFinishing) {
  source.folders[""] = {{"/a", false, ""}};
  destination.failures["obj1:/a"] = 1;
  online = false;
  onSleep = [this] {
    if (sleeps.size() == 3) converter.Cancel();
  };
  const ZVException e = CaughtOrNone([&] { converter.Convert(1); });
  EXPECT_EQ(e.GetCode(), ZVCode::xConnectFailed);
  EXPECT_FALSE(converter.finished.load());
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000, 1000, 1000}));
  EXPECT_EQ(source.cancels, 1);
  EXPECT_EQ(converter.filesDone.load(), 0);
}

TEST_F(ConverterTest, AListingThatKeepsFailingEndsTheConversion) {
  source.listingFailures = 11;
  const ZVException e = CaughtFrom([&] { converter.Convert(0); });
  EXPECT_EQ(e.GetCode(), ZVCode::xConnectFailed);
  EXPECT_FALSE(converter.finished.load());
  EXPECT_EQ(source.listingFailures, 0);
}

}  // namespace
