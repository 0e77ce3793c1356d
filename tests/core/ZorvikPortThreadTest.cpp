#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikTraceFile.h"
#include "support/ZorvikTempFolder.h"

namespace {

TEST(ZorvikPortThreads, ConcurrentCaseProbesOfOneFolderAgreeAndLeaveNothing) {
  ZorvikTempFolder folder;
  constexpr int kThreads = 8;
  std::vector<CStr> folders;
  for (int f = 0; f < 3; ++f) {
    folders.push_back(folder.Join(std::to_string(f).c_str()));
    ASSERT_TRUE(CreateDirUTF8(folders.back().c_str()));
  }
  std::vector<int> answers(kThreads * folders.size(), -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t f = 0; f < folders.size(); ++f) answers[t * folders.size() + f] = IsFileSystemCaseSensitive(folders[f]);
    });
  }
  for (auto& th : threads) th.join();
  for (int answer : answers) EXPECT_EQ(answer, 1);
  for (const CStr& f : folders) EXPECT_TRUE(std::filesystem::is_empty(f.c_str())) << f.c_str();
}

TEST(ZorvikPortThreads, TraceFileEntriesOfManyThreadsNeverInterleave) {
  ZorvikTempFolder folder;
  ScopedEnvironment tmp("TMPDIR", folder.Path().c_str());
  ResetTraceFilePath();
  InstallTraceFile();
  const int32_t savedLevel = zorvikDebugLevel.load();
  zorvikDebugLevel.store(LEVEL_VERBOSE);
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) ZTRACE(5, "thread %d line %d %s", t, i, "payload-payload-payload");
    });
  }
  for (auto& th : threads) th.join();
  zorvikDebugLevel.store(savedLevel);
  SetTraceFileWriter(nullptr);
  ResetTraceFilePath();

  std::istringstream log(ReadWholeFile(folder.Join("zorvikserver.log")));
  int lines = 0;
  for (std::string line; std::getline(log, line); ++lines) {
    EXPECT_NE(line.find(": thread "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" payload-payload-payload")) << line;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
