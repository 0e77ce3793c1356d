// ZFileFinder: lists one folder, and walks folder trees for the backup
// searches, the backup selection, folder sync, the log folder and the
// settings backups.
//
// A search skips "." and "..", matches names against a wildcard pattern
// ("*" any run, "?" any one character, "[...]" a set; case-sensitive; a
// backslash is an ordinary character) and lets the caller choose whether
// folders and symbolic links (reparse points) are reported. Every entry is a
// ZFoundFile with the attribute bits of the entry itself: a link to a folder
// is a folder and a reparse point at once.
//
// A folder that cannot be listed (missing, no access, a path too long for
// the system) gives no entries; nothing is thrown except for a folder that
// cannot be made absolute.
//
// States: idle (no search open) -> FindFirst -> searching (a search open)
// -> FindNext at the end, or FindClose -> idle. FindFirst may be called in
// any state and starts over; the destructor closes an open search, also
// while an exception unwinds.
//
// Invariants:
//   1. A search is open exactly while the finder is searching; at most one
//      descriptor per finder is ever open.
//   2. The entry FindFirst and FindNext return is the finder's own current
//      entry; the next call of either overwrites it.
//   3. Traverse never enters a symbolic link, so every folder it lists lies
//      inside the starting folder and no link can make a walk loop; its
//      depth is bounded by PATH_MAX.
//
// A finder belongs to one thread at a time; several walks may run at once,
// each with its own finders.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZFileFinderCallbacks.h"
#include "core/ZFoundFile.h"
#include "core/platform/ZFindData.h"

class ZFileFinder {
 public:
  // Levels of a walk whose per-level finder and path buffer live on the
  // stack; deeper levels use the heap.
  static constexpr int32_t kStackLevels = 32;

  ZFileFinder() = default;
  ~ZFileFinder() { FindClose(); }
  ZFileFinder(const ZFileFinder&) = delete;
  ZFileFinder& operator=(const ZFileFinder&) = delete;

  // Starts a search of the folder for names matching the pattern and returns
  // the first entry to report, or null when there is none (also when the
  // folder cannot be listed or the pattern is null). A relative folder is
  // taken from the current working folder; when that is not available (or
  // the folder is null or empty) the call throws 89 "xAssertFailed" with the
  // condition "IsAbsolutePath(searchPath)". A search still open is closed
  // first.
  ZFoundFile* FindFirst(const char* folder, const char* pattern, bool includeDirectories,
                        bool includeReparsePoints);
  // The next entry to report, or null at the end (the search is then closed)
  // or when no search is open.
  ZFoundFile* FindNext();
  // Closes the search when one is open.
  void FindClose();

  // Walks the tree below folder depth-first, reporting to callbacks, and
  // answers false when the walk was aborted. finder lists folder; every level
  // below gets a finder of its own (with folders included, whatever
  // includeDirectories says for the top level). Without twoPass each folder
  // is entered right after it was reported; with twoPass every entry of a
  // folder is reported before the first of its subfolders is entered.
  // Symbolic links are reported (when includeReparsePoints) and never
  // entered. A subfolder whose path would reach PATH_MAX bytes is reported
  // but not entered (traced at level 2). depth is 0 for the top call.
  // Exceptions of the callbacks pass through, every search below closed.
  static bool Traverse(ZFileFinder& finder, ZFileFinderCallbacks& callbacks, const char* folder,
                       bool includeDirectories, bool includeReparsePoints, bool twoPass, int32_t depth = 0);

 private:
  // Reads entries of the open search until one passes the filters and
  // converts into the current entry; closes the search at the end.
  ZFoundFile* NextMatch();

  bool includeDirectories_ = false;
  bool includeReparsePoints_ = false;
  ZFoundFile current_;
  ZFindHandle handle_ = kInvalidFindHandle;
  // The pattern of the open search.
  CStr pattern_;
};
