// The tree walk of ZFileFinder. The searches themselves are the platform's
// (core/platform/ZFileFinderPosix.cpp).
#include "core/ZFileFinder.h"

#include <climits>
#include <cstring>
#include <memory>

#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

// What one level of a walk needs for the folders it enters: the finder that
// lists them and the buffer of their path, both reused for every sibling.
struct TraverseLevel {
  ZFileFinder finder;
  char childPath[PATH_MAX];

  // folder + separator (unless folder ends with one) + name; false when the
  // path would not fit the system's limit.
  bool SetChildPath(const char* folder, const char* name) {
    const size_t folderLength = std::strlen(folder);
    const bool addSeparator = folderLength == 0 || folder[folderLength - 1] != kPathSeparator;
    const size_t nameLength = std::strlen(name);
    const size_t length = folderLength + (addSeparator ? 1 : 0) + nameLength;
    if (length >= sizeof childPath) return false;
    char* out = childPath;
    std::memcpy(out, folder, folderLength);
    out += folderLength;
    if (addSeparator) *out++ = kPathSeparator;
    std::memcpy(out, name, nameLength + 1);
    return true;
  }
};

struct WalkArguments {
  ZFileFinderCallbacks& callbacks;
  const char* folder;
  bool includeDirectories;
  bool includeReparsePoints;
  bool twoPass;
  int32_t depth;
};

// The walk of one folder with finder. stackLevel is the level storage of the
// caller's frame, or null when this level's storage is to come from the heap
// (made at the first folder entered, freed on return).
bool WalkFolder(ZFileFinder& finder, const WalkArguments& walk, TraverseLevel* stackLevel) {
  std::unique_ptr<TraverseLevel> heapLevel;
  TraverseLevel* level = stackLevel;
  bool abort = false;
  const int passes = walk.twoPass ? 2 : 1;
  for (int pass = 0; pass < passes && !abort; ++pass) {
    const bool reportPass = pass == 0;
    const bool enterPass = pass == passes - 1;
    for (const ZFoundFile* entry = finder.FindFirst(walk.folder, "*", walk.includeDirectories,
                                                    walk.includeReparsePoints);
         entry != nullptr && !abort; entry = finder.FindNext()) {
      if (!entry->IsDirectory()) {
        if (reportPass) walk.callbacks.OnFile(walk.folder, *entry, abort);
        continue;
      }
      if (reportPass) walk.callbacks.OnDirectory(walk.folder, *entry, abort);
      if (!enterPass || abort || entry->IsReparsePoint()) continue;
      // A callback that asks to stop is obeyed even when it also says "enter".
      if (!walk.callbacks.ShouldEnterDirectory(walk.folder, *entry, abort) || abort) continue;
      if (level == nullptr) {
        heapLevel = std::make_unique<TraverseLevel>();
        level = heapLevel.get();
      }
      if (!level->SetChildPath(walk.folder, entry->fileName)) {
        ZTRACE(2, "Folder not searched, its path is too long: \"%s\" in %s", entry->fileName, walk.folder);
        continue;
      }
      if (!ZFileFinder::Traverse(level->finder, walk.callbacks, level->childPath, true, walk.includeReparsePoints,
                                 walk.twoPass, walk.depth + 1)) {
        abort = true;
      }
    }
  }
  if (level != nullptr) level->finder.FindClose();
  return !abort;
}

// The walk of a level whose storage lives in this frame. Kept out of line so
// that deeper levels, which do not call it, carry no such frame.
[[gnu::noinline]] bool WalkFolderWithStackLevel(ZFileFinder& finder, const WalkArguments& walk) {
  TraverseLevel level;
  return WalkFolder(finder, walk, &level);
}

}  // namespace

bool ZFileFinder::Traverse(ZFileFinder& finder, ZFileFinderCallbacks& callbacks, const char* folder,
                           bool includeDirectories, bool includeReparsePoints, bool twoPass, int32_t depth) {
  const WalkArguments walk{callbacks, folder, includeDirectories, includeReparsePoints, twoPass, depth};
  if (depth < kStackLevels) return WalkFolderWithStackLevel(finder, walk);
  return WalkFolder(finder, walk, nullptr);
}
