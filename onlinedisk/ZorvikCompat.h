// ZorvikCompat: an online disk of the compat layout on S3: object names are
// the paths as given ("a/b.txt", directories "a/b/", the root "0.dir"), no
// attributes, and new files are never encrypted (earlier keys still
// decrypt).
#pragma once

#include "onlinedisk/ZorvikSimple.h"

class ZorvikCompat final : public ZorvikSimple {
 public:
  ZorvikCompat() = default;
  ~ZorvikCompat() override { TakeDownLayout(); }

  CStr GetObjectNameForPath(const CStr& path, int32_t kind) override { return GetCompatObjectName(path, kind); }
  CStr GetPathFromObjectName(int32_t, const char* name, int32_t* kind, CStr*) override {
    return GetCompatPathFromObjectName(name, kind);
  }
  CStr GetDirectoryPrefix(const CStr& path) override { return GetCompatDirectoryPrefix(path); }
  const char* GetListingDelimiter() override { return "/"; }

  // Moves a configured encryption key to the decryption keys (the disk's
  // configuration is changed), then sets the keys without one.
  void SetupKeyManager() override;
  bool SupportsAttributes() override { return false; }
  void SetFileAttributesW(const CStr&, const CStr&, int32_t) override {}
  void RunConsistencyCheck(int32_t& issues, int32_t& fixed, int32_t& files, int32_t& directories) override {
    RunConsistencyCheckInternal(issues, fixed, files, directories, false);
  }
};
