// The network-drive restore without its window: the listings of an online
// disk in the three restore modes (its current files, its folders as they
// were at a moment, its version archive), the place a disk folder was
// backed up from, and the adds of whole folders and single files into the
// restore list with the targets the service writes to.
//
// Names from the disk are outside input. Every name a target gains from a
// listed path (the part of a file's path below the folder added, an
// archived version's original name, a listed file's shown name) must be a
// plain name: not empty, ".", "..", no NUL or control character, no
// separator (and no backslash for a service with backslash paths). A file
// that fails is left out with a trace line and counted; every target is
// joined below its destination by JoinPathChecked. The service checks the
// list it is given again.
//
// GUI thread only; the manager's failures reach the caller.
#ifndef ZORVIK_MONITOR_MODEL_NETWORKDRIVERESTOREMODEL_H
#define ZORVIK_MONITOR_MODEL_NETWORKDRIVERESTOREMODEL_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/CStr.h"
#include "monitor/model/RestoreListModel.h"
#include "onlinedisk/DirectoryList.h"

class BucketConfig;
class IZVManager;

// "Restore From": what the views list.
enum : int32_t { kRestoreCurrent = 0, kRestoreAsOf = 1, kRestoreVersions = 2 };
// "Restore To": where the files go.
enum : int32_t { kRestoreToOriginalLocal = 0, kRestoreToThisFolder = 1, kRestoreToOriginalRemote = 2 };

// The place the disk folder at path was backed up from. remoteForm (modes
// 1 and 2): the folder on the disk the path mirrors, with a trailing '/'.
// Otherwise the local folder on the service's machine: the backed-up folder
// of the disk's jobs whose remote folder holds the path (the longest), or a
// folder read from the "/backups/<computer>/" layout; empty when none fits.
// Mode 2 with a path shorter than archivePath throws 89 "xAssertFailed".
CStr AutoRestoreLocation(const BucketConfig& bucket, int32_t platform, int32_t restoreType, const CStr& path,
                         bool remoteForm);

// True for a name that may become one component of a restore target (see
// the header); backslashSeparates for a service with backslash paths.
bool IsSafeRestoreName(std::string_view name, bool backslashSeparates);

// The progress of a folder add.
class IFolderAddProgress {
 public:
  virtual ~IFolderAddProgress() = default;
  // Shows message; false once the person pressed Cancel.
  virtual bool Pulse(const CStr& message) = 0;
};

struct FolderAddResult {
  bool added = false;  // false: cancelled, nothing of the group stays
  int32_t fileCount = 0;
  int64_t totalSize = 0;
  int32_t skipped = 0;  // files (and folders) left out for their names
};

class NetworkDriveRestoreModel {
 public:
  static constexpr int32_t kPulseEvery = 50;

  NetworkDriveRestoreModel(IZVManager& manager, int32_t bucketID, const BucketConfig& bucket, int32_t platform);

  const CStr& ArchivePath() const { return archivePath_; }
  int32_t Platform() const { return platform_; }
  // '/' for the disk's own folders, else the service's separator.
  char Separator(int32_t destination) const;

  // The folder's listing for a mode: mode 1 the folder as of asOfTime;
  // modes 0 and 2 its current entries, without resource-fork companions
  // when removeForks. A failure gets this frame and is rethrown.
  std::unique_ptr<DirectoryList> GetDirectoryList(const CStr& path, bool removeForks, int32_t restoreType,
                                                  int64_t asOfTime);

  // Adds every file below folder (walked depth first) to list under group,
  // each to target plus its path below folder; an archived version under its
  // original name. Pulses progress first and after every kPulseEvery files;
  // a Cancel there drops the group. A listing failure drops the group and
  // reaches the caller.
  FolderAddResult AddFolder(RestoreListModel& list, const CStr& target, const CStr& folder, int32_t group,
                            int32_t restoreType, int32_t destination, int64_t asOfTime, IFolderAddProgress& progress);

  // The target of a single file: destination, the separator unless it ends
  // with one, the file's shown name; none when the name is not safe.
  std::optional<CStr> FileTarget(const CStr& destination, const CStr& name, int32_t toWhere) const;

 private:
  // The listed folder's files and folders, each checked to lie directly in
  // it; adds the files, pushes listings of the folders.
  struct Walk;

  IZVManager& manager_;
  int32_t bucketID_;
  CStr archivePath_;
  int32_t platform_;
};

#endif  // ZORVIK_MONITOR_MODEL_NETWORKDRIVERESTOREMODEL_H
