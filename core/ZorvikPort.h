// The platform layer: process start-up and the program's one way to the file
// system.
//
// Every path inside the program is UTF-8 text; these functions hand it to the
// POSIX calls (core/platform/ZorvikPortPosix.cpp) and report each failure with
// the fixed value given per function. Functions that return a status never
// throw: only CreateDirUTF8 (null path), CreateHardlinkUTF8 and
// WriteFileAtomically throw, with the codes given there. The backup engine,
// the online disk, folder sync, the settings file, the logs and the monitor
// use these functions instead of calling the file system directly, which makes
// this layer the seam where file faults are injected.
//
// A path "cannot be converted" when it is null or holds PATH_MAX bytes or
// more; such a call fails as stated without touching the file system.
//
// Invariants:
//   1. No function of this module leaves a descriptor or stream open, except
//      the handle or stream it returns.
//   2. The case-sensitivity cache only grows; each folder's answer is computed
//      once per process (under one lock) and never changes afterwards.
#ifndef ZORVIK_CORE_ZORVIK_PORT_H
#define ZORVIK_CORE_ZORVIK_PORT_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "core/CStr.h"

// --- start-up and shutdown ------------------------------------------------------

// The first call of the process start-up, before any thread starts: installs
// the trace file as the trace log's file writer. OpenSSL 3 locks for itself,
// so no lock table for the TLS library is needed. Starts no thread; calling
// it again does nothing more.
void InitializePort();
// Called at process exit after the web-transfer and TLS libraries were
// cleaned up. There is no lock table to free, so it does nothing.
void ShutdownSSLThreadLocks();

// --- file attributes --------------------------------------------------------------
// Attribute bits keep the values stored by the program's databases and sent on
// the wire. They are derived from the file's mode and name:
//   read-only  the file has no write permission bit at all
//   hidden     the name begins with "." (not "." or "..")
//   system     a device, pipe or socket
//   directory  a folder, or a symbolic link to one
//   normal     a regular file with none of the bits above
//   reparse    a symbolic link
inline constexpr uint32_t kFileAttributeReadOnly = 0x1;
inline constexpr uint32_t kFileAttributeHidden = 0x2;
inline constexpr uint32_t kFileAttributeSystem = 0x4;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeArchive = 0x20;
inline constexpr uint32_t kFileAttributeNormal = 0x80;
inline constexpr uint32_t kFileAttributeReparsePoint = 0x400;
// GetFileAttributesUTF8's answer for a missing or unconvertible path (-1).
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

// --- handles ------------------------------------------------------------------------
// A file handle is a POSIX descriptor; kInvalidFileHandle is the failure value.
using ZorvikFileHandle = int;
inline constexpr ZorvikFileHandle kInvalidFileHandle = -1;

// Access bits and dispositions of CreateFileUTF8.
inline constexpr uint32_t kFileAccessRead = 0x80000000u;
inline constexpr uint32_t kFileAccessWrite = 0x40000000u;
enum ZorvikFileDisposition : uint32_t {
  kCreateNew = 1,         // fails when the file exists
  kCreateAlways = 2,      // creates or truncates
  kOpenExisting = 3,      // fails when the file is missing
  kOpenAlways = 4,        // opens or creates
  kTruncateExisting = 5,  // fails when missing, else truncates
};

// Flags of CreateFileUTF8.
//   backup semantics   opening never waits: a pipe without a writer opens at
//                      once (O_NONBLOCK; regular files and folders read as
//                      usual). Folders open with read access in any case.
//   open reparse point a symbolic link in the last component is not
//                      followed: opening it fails (O_NOFOLLOW).
inline constexpr uint32_t kFileFlagBackupSemantics = 0x02000000u;
inline constexpr uint32_t kFileFlagOpenReparsePoint = 0x00200000u;

// Opens or creates a file. The share mode has no POSIX counterpart and is not
// enforced; of the flags only the two above have an effect. The descriptor
// is close-on-exec. On failure errno tells why (ENAMETOOLONG for a path that
// cannot be converted).
ZorvikFileHandle CreateFileUTF8(const char* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                                uint32_t flags);
// Closes the handle it points to, when valid, and marks it invalid. Scoped
// holders of handles use it as their clean-up.
void CloseHandleRef(ZorvikFileHandle* handle);

// --- file functions ------------------------------------------------------------------

// fopen with the C mode text ("rb", "wb", "at", ...); "t" (text mode) is
// accepted and means nothing here. Modes of 20 characters or more fail. The
// stream is close-on-exec. Null on failure.
FILE* OpenFileUTF8(const char* path, const char* mode);

// Creates one folder (mode before umask). True when created. A null path
// throws 89 "xAssertFailed" ("0 != path").
bool CreateDirUTF8(const char* path, mode_t mode = 0777);

// 0 removed, 1 not removed, -1 path not convertible.
int RemoveDirUTF8(const char* path);
// 0 deleted, else -1. Never removes a folder.
int UnlinkUTF8(const char* path);
// 0 on success, else non-zero; -1 when either path is not convertible. Like
// the rename of the platform the program was designed on, it fails when the
// new name exists (it never replaces a file; see WriteFileAtomically for that).
int RenameUTF8(const char* oldPath, const char* newPath);

// Moves the file or folder to the user's trash (the freedesktop.org trash:
// $XDG_DATA_HOME/Trash, or the trash at the top of the file system that holds
// the path when that is another file system). 0 on success, the errno value
// of the failure otherwise, -1 when the path is not convertible.
int MoveToRecycleBinUTF8(const char* path);

// Creates the hard link newLink to the existing file. Throws 13
// "xInvalidFilename" naming a path that cannot be converted, and 143
// "xCreateHardlinkFailed" with "%s (%d)" (system text, errno) when linking fails.
void CreateHardlinkUTF8(const char* newLink, const char* existingFile);

// The attribute bits of the entry itself (a symbolic link is not followed,
// see above), or kInvalidFileAttributes.
uint32_t GetFileAttributesUTF8(const char* path);
// The attribute bits of an entry that is not a symbolic link, from its
// status and its path (whose last component gives the hidden bit).
uint32_t FileAttributesFromStatus(const struct stat& status, const char* path);
// Sets what the mode of the open file can express: read-only clears every
// write bit, its absence restores the owner's write bit. Other bits are
// ignored. status: the file's status when the caller has it (else read
// through the handle). True on success (also when nothing needs to change).
// Only through a handle: a name in a folder another user can write may be a
// link by the time its mode is changed.
bool SetFileAttributesOnHandle(ZorvikFileHandle handle, uint32_t attributes, const struct stat* status = nullptr);

// Last-write time as Unix seconds; 0 on failure.
int64_t GetFileModifiedTimeUTF8(const char* path);
// Sets the last-access and last-write times of the entry itself (a symbolic
// link put in its place is not followed); true when set. Time 0 changes no
// time and answers whether the file exists.
bool SetFileTimesUTF8(const char* path, int64_t unixTime);
// stat (following links). st_ctim holds the creation time where the file
// system records one (otherwise the status-change time). 0 on success, -1 on
// failure or an unconvertible path.
int StatUTF8(const char* path, struct stat* record);
// Size in bytes (0 for a folder), -1 on failure.
int64_t GetFileSizeUTF8(const char* path);
// The on-disk spelling of the last path component (which differs from the
// given one only on case-insensitive file systems); empty when not found.
CStr GetActualFileNameUTF8(const char* path);

// Writes data to path atomically: a temporary file in the same folder gets
// the data and the mode, is flushed to disk and renamed over path, and the
// folder is flushed. Readers see the old file or the new one, never a part.
// Throws 15 "xFileOpenFailed", 16 "xFileWriteFailed" or 20
// "xFileRenameFailed" (the temporary file removed) with the system's text.
void WriteFileAtomically(const CStr& path, const void* data, size_t size, mode_t mode = 0600);
// WriteFileAtomically without exceptions: 0 when path was replaced, else the
// errno value of the step that failed (EINVAL for a path that cannot be
// converted); path is then untouched and the temporary file removed.
int TryWriteFileAtomically(const CStr& path, const void* data, size_t size, mode_t mode = 0600);

// For tests of what a crash or a failure at the last step leaves behind: a
// function every atomic write calls once its temporary file is complete and
// synced, just before the rename. Returning false fails the write there, as
// a failed rename would (EIO). Null removes it.
using AtomicWriteHook = bool (*)(const char* temporaryPath);
void SetAtomicWriteHook(AtomicWriteHook hook);

// Modes of what holds secrets (settings, keys, databases with credentials).
inline constexpr mode_t kSecretFolderMode = 0700;
inline constexpr mode_t kSecretFileMode = 0600;

// --- volume and path functions --------------------------------------------------------

// True when the path lies on a FAT file system (vfat/msdos); false when the
// query fails.
bool IsFATVolume(const char* path);
// Whether names in the folder are case-sensitive, found by creating two probe
// files whose names differ in case and cached per folder for the process.
// Failures to create the probes make the answer false.
bool IsFileSystemCaseSensitive(const CStr& folder);

// True for a null or empty path and for a path whose second character is "/";
// false when the second character is a drive colon or the path holds a
// backslash; true otherwise. Callers use it to choose between the remote and
// the local separator when they join a name to a path.
bool IsRelativePath(const char* path);
// The local form of a remote path: remote separators become local ones (the
// same character here); an empty path becomes the root.
CStr ToBackslashPath(const CStr& path);
void ToBackslashPath(char* path);

// The attribute bits the network drive reports for an entry: for attributes
// -1 (not known), 16 for a folder and 128 for a file; otherwise the bits
// read-only, hidden, system, directory, archive and normal (mask 0xb7), the
// directory bit added for a folder, and 128 for a file left with none.
uint32_t MakeFileAttributeMask(uint32_t attributes, bool isDirectory);

// The first case-insensitive (ASCII) occurrence of pattern in text, or null.
// An empty pattern matches at the start of a non-empty text; an empty text
// gives null.
const char* FindTextNoCase(const char* text, const char* pattern);

// Creates every missing folder of a path; what follows the last separator is
// a file name and is never created. True without any separator or when the
// folder exists. Outer folders are created first; a file in the way of a
// folder is deleted and the folder created in its place. onCreated, when
// given, receives each folder actually created (outer first) and context.
// The text is cut in place during the call and restored before it returns.
using CreateDirectoryCallback = void (*)(const char* folder, void* context);
bool CreateDirectoryPath(char* path, CreateDirectoryCallback onCreated = nullptr, void* context = nullptr,
                         mode_t mode = 0777);
bool CreateDirectoryPath(const CStr& path, CreateDirectoryCallback onCreated = nullptr, void* context = nullptr,
                         mode_t mode = 0777);
// Creates the folder itself and every missing parent.
bool CreateDirectoryPathForDir(const CStr& folder, mode_t mode = 0777);

// The system's text for an errno value (strerror_r), or "Unknown Error".
// Exceptions carry it with the details "%s (%d)": text and number.
CStr FormatSystemError(int code);

#endif  // ZORVIK_CORE_ZORVIK_PORT_H
