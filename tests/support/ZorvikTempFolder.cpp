#include "support/ZorvikTempFolder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ZorvikTempFolder::ZorvikTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zorvik-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = CStr(pattern.c_str());
}

ZorvikTempFolder::~ZorvikTempFolder() {
  std::error_code ignored;
  // Folders a test made read-only would keep their entries from being removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_.c_str(), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_.c_str(), ignored);
}

CStr ZorvikTempFolder::Join(const char* relative) const { return path_ + "/" + relative; }

CStr ZorvikTempFolder::WriteFile(const char* relative, const std::string& content) const {
  const CStr path = Join(relative);
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << content;
  return path;
}

std::string ReadWholeFile(const CStr& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PathExists(const CStr& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  hadOld_ = old != nullptr;
  if (hadOld_) old_ = old;
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (hadOld_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}
