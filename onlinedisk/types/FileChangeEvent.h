// FileChangeEvent: one change of a file or folder of an online disk.
//
// Every successful change made through an online-disk layer is broadcast to
// the disk's observers (folder sync, the manager's cross-computer change
// channel) through ZObservable<FileChangeEvent>; changes reported by other
// computers arrive in the same form with origin fcoRemote. Each observer
// receives a heap copy of its own and deletes it.
#pragma once

#include <cstdint>

#include "core/CStr.h"

// entryType: the same values as the sync engine's entry kinds.
enum FileChangeEntryType : int32_t {
  fseFolder = 1,
  fseFile = 2,
};

enum FileChangeType : int32_t {
  fctModified = 1,  // content or attributes changed; also the destination of a copy
  fctDeleted = 2,
  fctMoved = 3,     // moved or renamed; the old path is in otherPath
  fctCreated = 4,
};

enum FileChangeOrigin : int32_t {
  fcoLocal = 1,   // made through this computer's online-disk layer
  fcoRemote = 2,  // reported by another computer through the change-notification channel
};

struct FileChangeEvent {
  CStr path;  // the entry that changed; for a copy or move the destination
  int32_t entryType = fseFile;
  int32_t changeType = fctModified;
  int32_t origin = fcoLocal;
  CStr otherPath;  // the source of a copy or move; empty otherwise
};
