// SyncUtil: the small name rules of folder sync: conflict-copy names, the
// program's own temporary suffixes, the file and folder names never synced in
// either direction, and the name of a file's resource-fork companion on the
// online disk. Pure string tests; paths are "/" separated.
#pragma once

#include <cstdint>

#include "core/CStr.h"

class SyncUtil {
 public:
  static constexpr const char* kConflictFormat = " - Conflict %d";
  static constexpr const char* kSyncingSuffix = ".$$$syncing$$$";
  static constexpr const char* kRestoringSuffix = ".$$$restoring$$$";
  static constexpr const char* kCaseTestSuffix = ".$$$cs-test$$$";

  // The conflict name of path with copy number copyCount (> 0, else 89):
  // the suffix goes before the last "." of the last path component when that
  // "." is not its first character, else at the end. "a/Report.txt" gives
  // "a/Report - Conflict 1.txt", "dir.v2/README" "dir.v2/README - Conflict 1".
  static CStr PathToConflictedPath(const CStr& path, int32_t copyCount);
  // True when path ends with one of the three temporary suffixes.
  static bool HasTemporarySuffix(const char* path);
  // The never-synced tests, case-sensitive, on a bare name.
  static bool IsIgnoredFileName(const char* name);
  static bool IsIgnoredFolderName(const char* name);
  // The companion of a remote file: its folder up to the last "/", then "._"
  // and the name ("/a/b.txt" gives "/a/._b.txt").
  static CStr GetResourceForkPath(const CStr& remotePath);
};
