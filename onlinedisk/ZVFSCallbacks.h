// ZVFSCallbacks: the network drive's 23 request handlers.
//
// Each handler turns one file-system request into calls on the drive's disk
// (its ZorvikNorm) and file cache, and answers 0 or a drive error number
// (ZVFSError.h; a local failure as kZVFSErrorLocalFlag | errno). They know
// nothing of the kernel interface: the FUSE adapter (ZVFS.cpp) calls them,
// and so do the tests, with no mount.
//
// Names are drive paths: "/" is the root, everything else "/a/b"; a name of
// 1024 bytes or more is refused with kZVFSErrorInvalidName. Times are
// FILETIME values (100 ns since 1601); attributes are the drive's bits
// (0x1 read-only, 0x10 folder, 0x80 normal, 0x4000 encrypted).
//
// Handlers run concurrently; one process-wide lock serialises the steps of
// every enumeration and their closing (never held while the storage is
// asked), everything else relies on the file cache's and the disk's locks.
#pragma once

#include <cstdint>

#include "core/CStr.h"

class DirectoryEntry;
class DirectoryList;
class ZVFS;
class ZVFSFile;

// One open of a file or folder: its name and, for a file, the cache's context.
struct ZVFSFileInfo {
  CStr name;
  ZVFSFile* context = nullptr;
  // The program closed the handle (close(2) flushed it); its release may
  // still be on its way. Guarded by the drive's lock of its open handles.
  bool programClosed = false;
};

// What GetFileInfo and EnumerateDirectory answer about one entry.
struct ZVFSEntryInfo {
  bool exists = false;
  CStr name;  // EnumerateDirectory: the base name
  int64_t creationTime = 0;
  int64_t lastWriteTime = 0;
  int64_t endOfFile = 0;
  int64_t allocationSize = 0;
  uint32_t attributes = 0;
};

// The state of one directory enumeration between its calls: the filtered
// listing, the current entry and the folder's path.
struct ZVFSEnumeration {
  DirectoryList* listing = nullptr;
  DirectoryEntry* current = nullptr;
  CStr path;
};

// Desired-access bits that ask for writing.
inline constexpr uint32_t kZVFSWriteData = 0x2;
inline constexpr uint32_t kZVFSAppendData = 0x4;
inline constexpr uint32_t kZVFSAttributeReadOnly = 0x1;
inline constexpr uint32_t kZVFSAttributeDirectory = 0x10;
inline constexpr uint32_t kZVFSAttributeNormal = 0x80;
inline constexpr uint32_t kZVFSAttributeEncrypted = 0x4000;
inline constexpr uint32_t kZVFSNoAttributes = 0xFFFFFFFF;
inline constexpr int64_t kZVFSVolumeSize = 536870912000;  // 500 GiB

// FILETIME <-> seconds since 1970.
int64_t ZVFSToFileTime(int64_t unixSeconds);
int64_t ZVFSFromFileTime(int64_t fileTime);
// Whether a base name matches an enumeration mask ("?" one character, "*"
// any run, others without regard to ASCII case).
bool ZVFSMatchesMask(const char* name, const char* mask);
// Whether a listing of the root by this executable is refused (a scanner).
bool ZVFSIsBlockedScanner(const CStr& process);
// Whether a rename by this executable is done as copy and delete.
bool ZVFSIsOfficeProgram(const CStr& process);

uint32_t CbFsMount(ZVFS* drive);
uint32_t CbFsUnmount(ZVFS* drive);
uint32_t CbFsGetVolumeSize(ZVFS* drive, uint32_t sectorSize, int64_t* totalUnits, int64_t* availableUnits);
uint32_t CbFsGetVolumeLabel(ZVFS* drive, CStr* label);
uint32_t CbFsSetVolumeLabel(ZVFS* drive, const CStr& label);
uint32_t CbFsGetVolumeId(ZVFS* drive, uint32_t* volumeId);
uint32_t CbFsCreateFile(ZVFS* drive, const CStr& name, uint32_t desiredAccess, uint32_t attributes,
                        uint32_t shareMode, ZVFSFileInfo* info);
uint32_t CbFsOpenFile(ZVFS* drive, const CStr& name, uint32_t desiredAccess, uint32_t attributes, uint32_t shareMode,
                      ZVFSFileInfo* info);
uint32_t CbFsCloseFile(ZVFS* drive, ZVFSFileInfo* info);
uint32_t CbFsFlushFile(ZVFS* drive, ZVFSFileInfo* info);
uint32_t CbFsGetFileInfo(ZVFS* drive, const CStr& name, ZVFSEntryInfo* out);
// What an open file's handle shows of its own copy when no name leads to it
// any more (a rename gave its name to another file): the copy's size and the
// attributes and times it has. kZVFSErrorFileNotFound for a folder's handle.
uint32_t CbFsGetHandleInfo(ZVFS* drive, ZVFSFileInfo* info, ZVFSEntryInfo* out);
// found false ends the enumeration (the context is freed then).
uint32_t CbFsEnumerateDirectory(ZVFS* drive, const CStr& name, ZVFSEnumeration** enumeration, const CStr& mask,
                                bool restart, const CStr& process, bool* found, ZVFSEntryInfo* out);
uint32_t CbFsCloseEnumeration(ZVFS* drive, ZVFSEnumeration** enumeration);
uint32_t CbFsSetAllocationSize(ZVFS* drive, ZVFSFileInfo* info, int64_t size);
uint32_t CbFsSetEndOfFile(ZVFS* drive, ZVFSFileInfo* info, int64_t size);
// A time of 0 is "not given"; attributes 0 or kZVFSNoAttributes too.
uint32_t CbFsSetFileAttributes(ZVFS* drive, ZVFSFileInfo* info, int64_t creationTime, int64_t lastAccessTime,
                               int64_t lastWriteTime, uint32_t attributes);
uint32_t CbFsCanFileBeDeleted(ZVFS* drive, const CStr& name, bool* canBeDeleted);
uint32_t CbFsDeleteFile(ZVFS* drive, const CStr& name);
uint32_t CbFsRenameOrMoveFile(ZVFS* drive, const CStr& name, const CStr& newName, const CStr& process);
uint32_t CbFsReadFile(ZVFS* drive, ZVFSFileInfo* info, int64_t offset, void* buffer, uint32_t length,
                      uint32_t* bytesRead);
uint32_t CbFsWriteFile(ZVFS* drive, ZVFSFileInfo* info, int64_t offset, const void* buffer, uint32_t length,
                       uint32_t* bytesWritten);
uint32_t CbFsIsDirectoryEmpty(ZVFS* drive, const CStr& name, bool* empty);
