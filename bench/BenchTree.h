// The generated folder tree of the backup benchmarks: 40 top folders of 50
// folders of 50 empty files each (100,000 files in 2,000 folders), named
// "d<nn>/s<nn>/file-<8 digits>-abc<extension>" with the given extensions in
// turn. It is made under ZORVIK_BENCH_DIR (or the current folder) on first
// use and removed at exit; CountingCallbacks is the bare walk to compare with.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ZFileFinderCallbacks.h"

namespace bench_tree {

constexpr int kTopFolders = 40;
constexpr int kLeafFolders = 50;
constexpr int kFilesPerFolder = 50;
constexpr int kFiles = kTopFolders * kLeafFolders * kFilesPerFolder;

class Tree {
 public:
  Tree(const char* name, std::vector<const char*> extensions) {
    const char* base = std::getenv("ZORVIK_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : ".") + "/" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = std::filesystem::absolute(pattern).string();
    int number = 0;
    for (int t = 0; t < kTopFolders; ++t) {
      for (int l = 0; l < kLeafFolders; ++l) {
        char folderName[32];
        std::snprintf(folderName, sizeof folderName, "/d%02d/s%02d", t, l);
        const std::string folder = root_ + folderName;
        std::filesystem::create_directories(folder);
        for (int f = 0; f < kFilesPerFolder; ++f, ++number) {
          char fileName[64];
          std::snprintf(fileName, sizeof fileName, "/file-%08d-abc%s", number,
                        extensions[static_cast<size_t>(number) % extensions.size()]);
          const int fd = ::open((folder + fileName).c_str(), O_CREAT | O_WRONLY, 0600);
          if (fd < 0) std::abort();
          ::close(fd);
        }
      }
    }
  }
  ~Tree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

// Counts files and enters every folder: the walk with nothing to decide.
class CountingCallbacks : public ZFileFinderCallbacks {
 public:
  bool OnFile(const char*, const ZFoundFile&, bool&) override {
    ++files;
    return true;
  }
  bool OnDirectory(const char*, const ZFoundFile&, bool&) override { return true; }
  bool ShouldEnterDirectory(const char*, const ZFoundFile&, bool&) override { return true; }
  int64_t files = 0;
};

}  // namespace bench_tree
