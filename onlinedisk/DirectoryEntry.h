// DirectoryEntry: one file or folder of a directory listing, with its name,
// kind, size, times, block size, an optional marker of the advanced layout
// and a list of named attributes.
//
// Entries either live in a DirectoryList's arena (arena set: the cell and the
// two texts are arena memory, released with the list) or on the heap (arena
// null: the entry owns its texts and its memory). Either way `delete entry`
// (or Free) is the right release: it drops the attribute reference, and frees
// texts and memory only when the entry owns them. The attribute string is a
// shared CStr, so copies of an entry in other lists share it.
//
// Attribute list: "name" NUL "value" NUL ..., names compared byte by byte,
// each name at most once (CStr::SetAttribute and friends). Names the
// system uses: "wattr" (file attribute bits, "%u"), "ctime", "mtime" and
// "btime" (seconds since 1970; "btime" is the time an archived version had
// when it was archived), "md5" (32 lower-case hex digits of the plain data).
//
// Not thread-safe: an entry belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "core/CStr.h"

class BackupDirectoryConfig;
class ZorvikArena;

struct DirectoryEntry {
  // A heap entry owning a copy of name (null stays null); no marker, no
  // attributes.
  DirectoryEntry(const char* name, bool isDirectory, int64_t fileSize, int64_t modifiedTime, int32_t blockSize);
  // Frees the texts when the entry owns them and drops the attribute
  // reference; the entry's own memory is left to the caller.
  ~DirectoryEntry();
  DirectoryEntry(const DirectoryEntry&) = delete;
  DirectoryEntry& operator=(const DirectoryEntry&) = delete;

  // `delete entry` destroys the entry and frees its memory only when it is a
  // heap entry; an arena entry's memory stays with its list.
  void operator delete(DirectoryEntry* entry, std::destroying_delete_t);

  // A heap copy: name, kind, size, time, block size, hasResourceFork, marker
  // (copied) and attributes (shared).
  DirectoryEntry* Clone() const;
  // Releases an entry (null does nothing); the same as delete.
  static void Free(DirectoryEntry* entry);

  // Replace a text: in place when the old one is at least as long, else a new
  // copy from the owning arena (or the heap). SetMarker(null) clears it.
  void SetName(const char* name);
  void SetMarker(const char* markerText);

  // The part of fileName after the last '/', or the whole name ("" for none).
  const char* GetBaseName() const;
  // The part of fileName before the last '/' ("" for none).
  CStr GetParentPath() const;
  // The base name without an archive prefix: "ARCHIVE...-x" gives "x",
  // "._ARCHIVE...-x" gives "._x" (text after the first '-'); other names
  // are returned unchanged.
  CStr GetNameWithoutArchivePrefix() const;

  // Attribute getters; each answers the default when the attribute is absent.
  int64_t GetCreationTime(int64_t defaultTime) const;  // "ctime"
  int64_t GetWriteTime(int64_t defaultTime) const;     // "mtime"
  uint32_t GetWindowsAttributes(uint32_t defaultAttributes) const;  // "wattr"
  // "mtime", else the default; a result below 1 is answered as 1.
  int64_t GetModifiedTime(int64_t defaultTime) const;

  // The local path of this remote entry of a sync folder (basePath,
  // directoryName); see MapToLocalPath.
  CStr GetLocalPath(const BackupDirectoryConfig* folder) const;
  // The local path of a remote path below basePath: directoryName followed by
  // the rest of the remote path. An empty remote path or basePath gives
  // directoryName. A remote path outside basePath, and a basePath or
  // directoryName that would be cut to nothing, throw 89 "xAssertFailed".
  // The rest is outside input: a component that is empty, ".", "..", or
  // holds NUL or a control character throws 86 "xInvalidPath", so the result
  // always stays under directoryName.
  static CStr MapToLocalPath(const CStr& remotePath, const CStr& basePath, const CStr& directoryName);

  ZorvikArena* arena = nullptr;  // the owning list's arena, or null for a heap entry
  char* fileName = nullptr;      // full path from the root in listings of the disk layers; may be null
  char* marker = nullptr;        // 32 hex digits in the advanced layout; else null
  bool isDirectory = false;
  int64_t fileSize = 0;          // bytes; -1 unknown
  int32_t blockSize = 0;
  int64_t modifiedTime = 0;      // seconds since 1970 UTC
  CStr attributes;               // empty when there are none
  bool hasResourceFork = false;  // a "._" companion of this file was removed from the listing

  // Links in the owning list.
  DirectoryEntry* prev = nullptr;
  DirectoryEntry* next = nullptr;

 private:
  friend class DirectoryList;
  // An empty entry in an arena cell.
  explicit DirectoryEntry(ZorvikArena* owner) : arena(owner) {}
  // A copy of text from the arena, or from the heap without one; null stays null.
  static char* CopyText(const char* text, ZorvikArena* owner);
  void ReplaceText(char*& field, const char* text);
};

// Holds an entry and releases it.
struct DirectoryEntryDeleter {
  void operator()(DirectoryEntry* entry) const { DirectoryEntry::Free(entry); }
};
using DirectoryEntryPtr = std::unique_ptr<DirectoryEntry, DirectoryEntryDeleter>;
