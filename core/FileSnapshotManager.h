// FileSnapshotManager: how the backup engine reads a file for a block backup
// and how restore writes it back, with everything the file carries besides
// its content, and (where a volume-snapshot library exists) through a
// snapshot so that files open in other programs can be read.
//
// The backup stream of a file, as BackupFile hands it to IBackupCallback:
//   1. the properties (SetFileProperty), in this order:
//        "wattr"    the attribute bits (core/ZorvikPort.h)
//        "mtime"    last write, Unix seconds
//        "ctime"    creation (where the file system records it, else the
//                   last status change), Unix seconds
//        "atime"    last access, Unix seconds
//        "mode"     permission bits with the set-id and sticky bits
//        "uid", "gid"           the owner and group numbers
//        "mtimens", "atimens"   the nanoseconds of the two times
//      Times from 1970 to 2106 are written as unsigned 32-bit decimals; other
//      times as their full signed value.
//   2. when the file has streams besides its main data (extended
//      attributes, core/platform/ZorvikBackupStream.h): one WriteStreamHeader
//      (0), then their bytes through WriteData;
//   3. when the file is a non-empty regular file and not a folder entry:
//      one EndOfFileData, then the content in pieces of at most 1 MiB
//      through WriteFileData.
// RestoreFile takes the same back from IRestoreCallback and applies what the
// file system allows: content, owner (when permitted), mode, times (creation
// cannot be set), extended attributes.
//
// Volume-snapshot libraries do not exist on this system: SetUpSnapshots
// finds none, snapshots stay disabled, and every file is read from its own
// path.
//
// Invariants:
//   1. Handles opened by BackupFile and RestoreFile are closed before they
//      return, also when they throw; handles of OpenUTF8 and OpenForBackup
//      belong to the caller.
//   2. A symbolic link is never followed in the last component of a path
//      this class opens: opening one fails.
//   3. Stored data (properties, stream bytes, lengths) is checked before it
//      acts on the file system; invalid data fails with 156
//      "xInvalidFileData" or 89 "xAssertFailed" and changes nothing further.
//
// A manager belongs to the one backup or restore thread that created it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "core/CStr.h"
#include "core/IBackupCallback.h"
#include "core/IRestoreCallback.h"
#include "core/ZorvikPort.h"

class ZorvikBackupStreamWriter;

// BackupFile flags.
inline constexpr uint32_t kBackupFlagDirectory = 0x1;     // no main data is read
inline constexpr uint32_t kBackupFlagReparsePoint = 0x2;  // set by the engine; no effect here
// RestoreFile flags.
inline constexpr uint32_t kRestoreFlagNoSecurity = 0x1;  // owner, mode, security attributes left out
inline constexpr uint32_t kRestoreFlagOnlyMainData = 0x2;  // with kRestoreFlagNoSecurity: no stream part
inline constexpr size_t kBackupBufferSize = 1024 * 1024;

inline constexpr const char* kSnapshotLibraryName = "zorvikvss2003.dll";
inline constexpr const char* kSnapshotLibraryNameXP = "zorvikvssxp.dll";

class FileSnapshotManager {
 public:
  // No library, no snapshot, snapshots disabled.
  FileSnapshotManager() = default;
  ~FileSnapshotManager() { Release(); }
  FileSnapshotManager(const FileSnapshotManager&) = delete;
  FileSnapshotManager& operator=(const FileSnapshotManager&) = delete;

  // The backup run's snapshot set-up: with useSnapshots, looks for the
  // snapshot library of the version code and enables snapshots only when it
  // offers both entries. Here no library is ever found.
  void SetUpSnapshots(bool useSnapshots);
  bool SnapshotsEnabled() const { return snapshotsEnabled_; }

  // The path to open for reading: with snapshots disabled the path itself,
  // traced at level 5.
  CStr AttemptSnapshot(const char* path);
  // Opens for reading (through AttemptSnapshot, then the plain path) or
  // creates for writing; the invalid handle on failure (errno set).
  ZorvikFileHandle OpenForBackup(const char* path, bool forReading);
  // OpenForBackup that throws: 13 "xInvalidFilename" for a name the system
  // cannot take, 15 "xFileOpenFailed" with "%s (%d)" otherwise.
  ZorvikFileHandle OpenUTF8(const char* path, bool forReading);
  // Reads up to 1024 bytes and moves back to the start; 76
  // "xFileReadFailed" with "%s (%d)" when the read fails.
  static void TestFileReadable(ZorvikFileHandle handle);
  // Sends the properties of the open file; path gives the hidden bit. 76
  // "xFileReadFailed" ("BackupFileAttributes failed: %s (%d)") when the
  // file's status cannot be read.
  static void BackupFileAttributes(ZorvikFileHandle handle, const char* path, IBackupCallback* callback);
  // The backup stream of one file or folder (see above). Throws 15 when the
  // file cannot be opened, 76 when it cannot be read, and whatever the
  // callback throws, each with this function's frame.
  void BackupFile(uint32_t flags, const char* path, IBackupCallback* callback);
  // Writes one file or folder back. Throws 32 "xCreateDirectoryFailed", 15
  // "xFileOpenFailed", 16 "xFileWriteFailed", 156 "xInvalidFileData", 89
  // "xAssertFailed" for lengths the callback breaks, 160
  // "xExcessRestoreData" (after the file was written) when more main data
  // comes than announced, each with this function's frame. A failed file is
  // left as far as it was written.
  static void RestoreFile(bool isDirectory, const char* path, IRestoreCallback* callback, uint32_t restoreFlags);
  // RestoreFile into a file or folder the caller opened (and keeps): the
  // stream is written from the handle's current position, properties are
  // applied to the handle. shownPath only names it in traces.
  static void RestoreFileToHandle(ZorvikFileHandle handle, const char* shownPath, IRestoreCallback* callback,
                                  uint32_t restoreFlags);
  // Applies the properties to the open file: attribute bits, compression,
  // owner and mode (unless restoreFlags has kRestoreFlagNoSecurity), times.
  // Properties that are missing or malformed are left out. status, when
  // given, is the handle's fstat from after it was opened (its owner and
  // mode as they are now), so that it is not asked again.
  static void RestoreFileAttributes(const char* path, ZorvikFileHandle handle, IRestoreCallback* callback,
                                    uint32_t restoreFlags = 0, const struct stat* status = nullptr);
  // Deletes the active snapshot and unloads the library, when there are
  // any; snapshots are disabled afterwards.
  void Release();

  // The most bytes one read of the stream part takes (1 MiB); tests make it
  // small to split stream identifiers across reads.
  void SetStreamReadLimit(size_t bytes) { streamReadLimit_ = bytes; }

 private:
  bool snapshotsEnabled_ = false;
  size_t streamReadLimit_ = kBackupBufferSize;
};

// One write of restore stream bytes. Throws 156 "xInvalidFileData"
// ("RestoreFile:BackupWrite invalid file data: %s (%d)") for bytes that are
// no valid stream, 16 "xFileWriteFailed" ("RestoreFile:BackupWrite failed:
// %s (%d)") when writing fails, and 16 ("BackupFile:BackupWrite failed to
// write requested length (%d/%d)") for a short write.
void BackupWriteHelper(const void* bytes, uint32_t length, uint32_t restoreFlags, ZorvikBackupStreamWriter& context);
