// The machine's drives: what the backup selection shows under "All Folders".
//
// This system has no drive letters; its volumes are the mounts of the mount
// table (/proc/self/mountinfo). A drive is:
//   - "/" always, first;
//   - then each mount of a block device (a source below "/dev/" or a major
//     device number other than 0) or of a network file system, once per mount
//     point, in the table's order;
//   - leaving out pseudo file systems (proc, sysfs, tmpfs, cgroup, overlay,
//     squashfs images, ...), mount points that are not folders (files bound
//     into containers; what stands for a volume whose information cannot be
//     read), and mount points equal to or below one of the caller's excluded
//     paths (the mount paths of mapped online disks).
// A drive's name is its file system's label, found among the links of the
// label folder (/dev/disk/by-label) that lead to the mount's source; empty
// when it has none.
//
// Directly below a drive, "lost+found" and every name beginning with ".Trash"
// (the file system's repair folder and its recycle folders) are hidden, and so are the mount
// points of pseudo file systems ("/proc", "/sys", "/dev", "/run").
//
// The mount table and the label folder are read from the paths of a
// VolumeSources, so tests can hand in fixtures. Nothing here throws; an
// unreadable table gives "/" alone.
#pragma once

#include <vector>

#include "core/CStr.h"

struct VolumeSources {
  CStr mountInfoPath{"/proc/self/mountinfo"};
  CStr labelFolder{"/dev/disk/by-label"};
};

// One line of the mount table, its octal escapes ("\040") decoded.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  CStr root;        // the folder of the file system that is mounted
  CStr mountPoint;  // where it is mounted
  CStr fsType;
  CStr source;
};

struct LocalDrive {
  CStr mountPoint;
  CStr label;  // empty: the file system has no label
};

// The lines of the table in file order; lines that do not parse are skipped.
// False (and no entries) when the file cannot be read.
bool ReadMountTable(const CStr& mountInfoPath, std::vector<MountEntry>& entries);

bool IsPseudoFileSystem(const CStr& fsType);
bool IsNetworkFileSystem(const CStr& fsType);

// The drives described above. Empty entries of excludedPaths are ignored,
// and "/" itself is never left out.
std::vector<LocalDrive> EnumerateLocalDrives(const VolumeSources& sources, const std::vector<CStr>& excludedPaths);

// Decides which entries of one drive's folder the selection hides. Built once
// per listing of that folder (it reads the mount table).
class DriveFolderFilter {
 public:
  DriveFolderFilter(const VolumeSources& sources, const CStr& drivePath);
  // name: the entry's name; path: the drive path joined with it.
  bool Hides(const char* name, const CStr& path) const;

 private:
  std::vector<CStr> pseudoMountPoints_;
};
