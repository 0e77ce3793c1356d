// Test helpers for code that takes CStr paths: a ScopedTempFolder (a private
// folder under $TMPDIR, removed with everything in it when the test ends)
// that answers with CStr, and scoped changes of an environment variable and
// of a special folder (OverrideSpecialFolderPath).
#pragma once

#include <string>

#include "core/CStr.h"
#include "support/ScopedTempFolder.h"

class ZorvikTempFolder {
 public:
  // Throws std::runtime_error when no folder could be made.
  ZorvikTempFolder();

  // The folder, without a trailing separator.
  const CStr& Path() const { return path_; }
  // Path() + "/" + relative.
  CStr Join(const char* relative) const;
  // Writes (creating or replacing) a file below the folder; returns its path.
  CStr WriteFile(const char* relative, const std::string& content) const;

 private:
  ScopedTempFolder folder_;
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

// Points a special folder (core/ZorvikSystemInfo.h) at path until the end of
// scope; the override is removed afterwards.
class ScopedSpecialFolder {
 public:
  ScopedSpecialFolder(int folder, const CStr& path);
  ~ScopedSpecialFolder();
  ScopedSpecialFolder(const ScopedSpecialFolder&) = delete;
  ScopedSpecialFolder& operator=(const ScopedSpecialFolder&) = delete;

 private:
  int folder_;
};
