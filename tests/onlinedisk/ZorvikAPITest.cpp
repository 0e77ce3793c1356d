#include "onlinedisk/ZorvikAPI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CaughtException.h"
#include "onlinedisk/InMemoryZorvikAPI.h"

namespace {

class ZorvikAPIHelpers : public ::testing::Test {
 protected:
  ZorvikAPIHelpers() {
    disk_.AddFolder("/docs");
    disk_.AddFile("/docs/a.txt", "abc");
  }
  InMemoryZorvikAPI disk_;
};

TEST_F(ZorvikAPIHelpers, CheckCreateDirectoryRequestAnswersOrRefuses) {
  // Each row: a path and the answer (1 true, 0 false) or the code thrown.
  const struct {
    const char* path;
    int32_t answer;
    int32_t code;
  } table[] = {
      {"", 0, 0},                                        // the root exists
      {"/docs", 0, 0},                                   // an existing folder
      {"/new", 1, 0},                                    // nothing there yet
      {"/docs/a.txt", -1, ZVCode::xFileExists},          // a file has the name
      {"/x/", -1, ZVCode::xInvalidFilename},             // trailing '/'
      {"/bad\xff\xfe", -1, ZVCode::xInvalidFilename},    // not UTF-8
      {"/half\xc3", -1, ZVCode::xInvalidFilename},       // truncated sequence
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.path);
    if (row.code == 0) {
      EXPECT_EQ(disk_.CheckCreateDirectoryRequest(CStr(row.path)), row.answer == 1);
    } else {
      EXPECT_EQ(CaughtFrom([&] { disk_.CheckCreateDirectoryRequest(CStr(row.path)); }).GetCode(), row.code);
    }
  }
  // The root and the invalid paths are decided without asking the disk.
  EXPECT_EQ(disk_.Calls(), (std::vector<std::string>{"GetDirectoryEntry /docs", "GetDirectoryEntry /new",
                                                     "GetDirectoryEntry /docs/a.txt"}));
}

TEST_F(ZorvikAPIHelpers, CreateDirectoryRecursiveCreatesParentsOutermostFirst) {
  disk_.CreateDirectoryRecursive(CStr("/a/b/c/"), 0);
  std::vector<std::string> creates;
  for (const std::string& call : disk_.Calls()) {
    if (call.starts_with("CreateDirectoryW")) creates.push_back(call);
  }
  EXPECT_EQ(creates, (std::vector<std::string>{"CreateDirectoryW /a", "CreateDirectoryW /a/b",
                                               "CreateDirectoryW /a/b/c"}));
  ASSERT_NE(disk_.Find("/a/b/c"), nullptr);
  EXPECT_TRUE(disk_.Find("/a/b/c")->isDirectory);

  // Existing parents are not created again; the folder itself is left to
  // CreateDirectoryW, which finds it there.
  disk_.ClearCalls();
  disk_.CreateDirectoryRecursive(CStr("/docs/sub"), 0);
  EXPECT_EQ(disk_.Calls(), (std::vector<std::string>{"GetDirectoryEntry /docs", "CreateDirectoryW /docs/sub",
                                                     "GetDirectoryEntry /docs/sub"}));
}

TEST_F(ZorvikAPIHelpers, CreateDirectoryRecursiveRefusesNamesOutsideTheTree) {
  EXPECT_EQ(CaughtFrom([&] { disk_.CreateDirectoryRecursive(CStr("abc"), 0); }).GetCode(), ZVCode::xInvalidDirectory);
  EXPECT_EQ(CaughtFrom([&] { disk_.CreateDirectoryRecursive(CStr("/docs/a.txt/x"), 0); }).GetCode(),
            ZVCode::xInvalidDirectory);
  // The root (also written as "/") needs nothing.
  disk_.ClearCalls();
  disk_.CreateDirectoryRecursive(CStr("/"), 0);
  disk_.CreateDirectoryRecursive(CStr(""), 0);
  EXPECT_TRUE(disk_.Calls().empty());
}

TEST_F(ZorvikAPIHelpers, PathExistsAsksTheDiskExceptForTheRoot) {
  EXPECT_TRUE(disk_.PathExists(CStr("")));
  EXPECT_TRUE(disk_.Calls().empty());
  EXPECT_TRUE(disk_.PathExists(CStr("/docs/a.txt")));
  EXPECT_FALSE(disk_.PathExists(CStr("a")));
  EXPECT_FALSE(disk_.PathExists(CStr("/missing")));
}

// Records what it is handed; owns and deletes each event.
class RecordingObserver : public IObserver<FileChangeEvent> {
 public:
  void OnEvent(int32_t id, FileChangeEvent* event) override {
    keys.push_back(id);
    events.emplace_back(event);
  }
  std::vector<int32_t> keys;
  std::vector<std::unique_ptr<FileChangeEvent>> events;
};

TEST_F(ZorvikAPIHelpers, ObserverAddedTwiceIsCalledOnceWithItsLastKeyAndOwnsItsCopy) {
  RecordingObserver first;
  RecordingObserver second;
  disk_.AddObserver(&first, 7);
  disk_.AddObserver(&second, 8);
  disk_.AddObserver(&first, 9);
  disk_.CreateDirectoryW(CStr("/docs/new"), 0);
  disk_.CopyMovePath(CStr("/docs/a.txt"), CStr("/docs/b.txt"), false, true, false, 0);

  EXPECT_EQ(first.keys, (std::vector<int32_t>{9, 9}));
  EXPECT_EQ(second.keys, (std::vector<int32_t>{8, 8}));
  ASSERT_EQ(first.events.size(), 2u);
  ASSERT_EQ(second.events.size(), 2u);
  EXPECT_NE(first.events[1].get(), second.events[1].get());
  const FileChangeEvent& moved = *first.events[1];
  EXPECT_EQ(moved.path, "/docs/b.txt");
  EXPECT_EQ(moved.otherPath, "/docs/a.txt");
  EXPECT_EQ(moved.changeType, fctMoved);
  EXPECT_EQ(moved.entryType, fseFile);
  EXPECT_EQ(moved.origin, fcoLocal);
  EXPECT_EQ(first.events[0]->changeType, fctCreated);
  EXPECT_EQ(first.events[0]->entryType, fseFolder);
  disk_.RemoveObserver(&first);
  disk_.RemoveObserver(&second);
}

}  // namespace
