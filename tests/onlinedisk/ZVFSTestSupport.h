// The fixture of the network drive's file-cache tests: a ZVFSCache in a
// temporary folder over the normalising wrapper of an in-memory disk, a clock
// the test moves, and a recorder of the download pauses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "onlinedisk/InMemoryZorvikAPI.h"
#include "onlinedisk/ZVFSCache.h"
#include "onlinedisk/ZorvikNorm.h"
#include "support/ScopedTempFolder.h"

inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The regular files in a folder (names only), sorted; none when it is missing.
inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

template <class Disk>
class ZVFSFixtureOf : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void Start() {
    cache = std::make_unique<ZVFSCache>(CStr(DiskFolder().c_str()), CStr(ServiceFolder().c_str()), &norm,
                                        [this] { return now.load(); });
    cache->SetSleeper([this](uint32_t ms) { pauses.push_back(ms); });
  }
  std::string ServiceFolder() const { return folder.Path().string(); }
  std::string DiskFolder() const { return (folder.Path() / "zv2-disk").string(); }
  std::filesystem::path CacheFolder() const { return folder.Path() / "zv2-disk" / "zvfs"; }
  std::filesystem::path FailedUploads() const { return folder.Path() / "FailedUploads"; }

  std::string ReadAll(ZVFSFile* file) {
    std::string text(static_cast<size_t>(std::max<int64_t>(file->GetSize(), 0)), '\0');
    uint32_t got = 0;
    EXPECT_TRUE(file->Read(text.data(), static_cast<uint32_t>(text.size()), &got, 0));
    text.resize(got);
    return text;
  }
  void WriteAt(ZVFSFile* file, const std::string& text, int64_t offset) {
    uint32_t put = 0;
    ASSERT_TRUE(file->Write(text.data(), static_cast<uint32_t>(text.size()), &put, offset));
    ASSERT_EQ(text.size(), put);
  }

  ScopedTempFolder folder;
  Disk disk;
  ZorvikNorm norm{&disk, ZorvikNorm::kComposed};
  std::atomic<int64_t> now{2000};
  std::vector<uint32_t> pauses;
  std::unique_ptr<ZVFSCache> cache;
};
