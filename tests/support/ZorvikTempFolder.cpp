#include "support/ZorvikTempFolder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/ZorvikSystemInfo.h"

ZorvikTempFolder::ZorvikTempFolder() : path_(folder_.Path().c_str()) {
  if (path_.IsEmpty()) throw std::runtime_error("no temporary folder");
}

CStr ZorvikTempFolder::Join(const char* relative) const { return path_ + "/" + relative; }

CStr ZorvikTempFolder::WriteFile(const char* relative, const std::string& content) const {
  return CStr(folder_.WriteFile(relative, content).c_str());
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

ScopedSpecialFolder::ScopedSpecialFolder(int folder, const CStr& path) : folder_(folder) {
  OverrideSpecialFolderPath(folder, path);
}

ScopedSpecialFolder::~ScopedSpecialFolder() { OverrideSpecialFolderPath(folder_, CStr()); }
