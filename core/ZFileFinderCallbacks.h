// ZFileFinderCallbacks: what a tree walk of ZFileFinder::Traverse reports to.
// The backup searches and the folder-sync scan implement it.
//
// Every operation gets the path of the folder being listed (not of the
// entry), the entry, and the walk's abort flag, which any of them may set to
// stop the walk: once it is set no further entry is reported and no further
// folder entered, and Traverse answers false through every level. The
// callbacks run on the thread that called Traverse. The entry is the
// finder's current one: it is valid only during the call.
#pragma once

#include "core/ZFoundFile.h"

class ZFileFinderCallbacks {
 public:
  virtual ~ZFileFinderCallbacks() = default;

  // A file (anything that is not a folder) was found. The walk does not use
  // the result.
  virtual bool OnFile(const char* directoryPath, const ZFoundFile& entry, bool& abort) = 0;
  // A folder was found. The walk does not use the result.
  virtual bool OnDirectory(const char* directoryPath, const ZFoundFile& entry, bool& abort) = 0;
  // Whether the walk is to descend into the folder. Never asked for a
  // symbolic link.
  virtual bool ShouldEnterDirectory(const char* directoryPath, const ZFoundFile& entry, bool& abort) = 0;
};
