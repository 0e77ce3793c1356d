// BackupSearchFileFinder: what a backup folder search (BackupDirectorySearch)
// hands every entry to, with its verdict. The backup searches keep the
// files (BackupThreadSearchData); the selection views count and show them.
//
// Calls come on the thread that runs the walk; the entry is valid only
// during the call. Setting abort stops the walk.
#pragma once

#include <cstdint>

#include "core/ZFoundFile.h"

// Why an entry is left out of a backup; 0 means it is in.
enum ExclusionReason : int32_t {
  erIncluded = 0,
  erFolderNotBackedUp = 1,    // the folder's include type is "no files"
  erNotInFileList = 2,        // the include type is a list of files, and this one is not on it
  erExcludedByName = 3,       // matched by excludeFiles / excludeDirectories
  erExcludedByWildcard = 4,   // matched by excludeFilesWildcard / excludeDirectoriesWildcard
  erExcludedByExtension = 5,  // the type list (only / all except those types) leaves it out
  erParentExcluded = 6,       // a folder above it is excluded (the selection's file lists only)
};

class BackupSearchFileFinder {
 public:
  virtual ~BackupSearchFileFinder() = default;

  // A file of folder, with its verdict.
  virtual void OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason, bool& abort) = 0;
  // A subfolder of folder, with its verdict. The walk enters it when the
  // verdict is 0, whatever the answer.
  virtual bool OnDirectory(const char* folder, const ZFoundFile& directory, ExclusionReason reason,
                           bool& abort) = 0;
};
