// Test helpers for code that touches the file system: a private folder under
// $TMPDIR that is removed with everything in it when the test ends, and a
// scoped change of an environment variable.
#pragma once

#include <string>

#include "core/CStr.h"

class ZorvikTempFolder {
 public:
  ZorvikTempFolder();
  ~ZorvikTempFolder();
  ZorvikTempFolder(const ZorvikTempFolder&) = delete;
  ZorvikTempFolder& operator=(const ZorvikTempFolder&) = delete;

  // The folder, without a trailing separator.
  const CStr& Path() const { return path_; }
  // Path() + "/" + relative.
  CStr Join(const char* relative) const;
  // Writes (creating or replacing) a file below the folder; returns its path.
  CStr WriteFile(const char* relative, const std::string& content) const;

 private:
  CStr path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const CStr& path);
// True when something (file, folder, link) exists under that name.
bool PathExists(const CStr& path);

// Sets (or, with null, unsets) an environment variable until the end of scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};
