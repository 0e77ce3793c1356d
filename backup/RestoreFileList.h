// RestoreFileList: which remote files go to which target paths, for the
// online-disk restore, the vault restore and the sync job's downloads.
//
// The list keeps every text in an arena of its own and stores a directory
// once for a run of entries in the same directory, so lists of many
// thousands of files stay small. It travels inside a ZXR value as this
// document (no spaces or line breaks between elements, texts XML-encoded,
// attribute values in single quotes):
//
//   <restoreFileList defaultOwner='…' restoreOptions='%d'><restoreFiles>
//     <file remotePath='%d' remoteFileName='…' localPath='%d'
//           localFileName='…' lastModified='%lld' hasResourceFork='0|1'
//           isLocalRestore='0|1' isDir='0|1' fileSize='%lld' />…
//   </restoreFiles><strings><s>…</s>…</strings></restoreFileList>
//
// remotePath and localPath are indexes into the string table; each text
// gets the next index the first time the writer meets it (for each entry
// the local directory is looked up before the remote one).
//
// Invariants:
//   1. Every text of every entry lives in the arena; texts may be shared
//      between neighbouring entries (a directory of a run of entries, a local
//      name equal to the remote name), so no entry's text is ever freed or
//      changed on its own. Clear frees them all at once.
//   2. lastRemoteDir_ and lastLocalDir_ are null or point into the arena
//      (Clear and DeserializeFrom forget them), so AddFile never shares a text
//      with an entry added before a Clear.
//   3. The total size is the sum of fileSize over every entry appended since
//      the last Clear less those RemoveView took out; SortForRestore
//      removes entries without changing it.
//
// Arena memory that runs out throws 1 "xFailed"; the entries appended before
// stay. Not thread-safe: a list belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZXRSerializable.h"
#include "core/ZorvikArena.h"
#include "core/ZorvikList.h"

// One entry; every text lives in the owning list's arena.
struct RestoreFileInfo {
  const char* remotePath = "";      // source directory with its separator; a directory entry's whole path
  const char* remoteFileName = "";  // empty for a directory entry
  const char* localPath = "";       // target directory with its separator; a directory entry's whole path
  const char* localFileName = "";   // empty for a directory entry
  int64_t lastModified = 0;         // Unix seconds; the vault restore reads it as the backup id
  bool hasResourceFork = false;
  int64_t fileSize = 0;
  bool isLocalRestore = true;  // false: a copy inside the same online disk
  void* owner = nullptr;       // the sync job that added the entry; never serialized
  bool conflictCopy = false;   // never serialized
  int32_t viewIndex = 0;       // the monitor's row; never serialized
  bool isDir = false;

  RestoreFileInfo* prev = nullptr;
  RestoreFileInfo* next = nullptr;
};

class RestoreFileList : public ZXRDirectlySerializable {
 public:
  static constexpr int32_t kArenaBlockSize = 16384;
  // Option bit: an existing target is kept.
  static constexpr int32_t kKeepExisting = 4;

  RestoreFileList();
  ~RestoreFileList();
  RestoreFileList(const RestoreFileList&) = delete;
  RestoreFileList& operator=(const RestoreFileList&) = delete;

  // Adds one entry. A directory keeps both paths whole; a file's paths are
  // split after their last separator ("/" when the path begins with one,
  // else "\"). Directories equal to the previous entry's are shared.
  void AddFile(const char* remotePath, const char* localPath, bool isDir, bool hasResourceFork,
               int64_t lastModified, bool isLocalRestore, int64_t fileSize, void* owner = nullptr,
               bool conflictCopy = false, int32_t viewIndex = 0);
  // Appends an entry whose texts already lie in this list's arena.
  void AppendEntry(const char* remoteDir, const char* remoteFileName, const char* localDir,
                   const char* localFileName, bool isDir, bool hasResourceFork, int64_t lastModified,
                   bool isLocalRestore, int64_t fileSize, void* owner = nullptr, bool conflictCopy = false,
                   int32_t viewIndex = 0);

  void SerializeTo(CStr& out) const override;
  // element holds the "restoreFileList" child. Entries read are appended.
  // 10 "xXMLParseFailed" without "restoreFileList", "restoreFiles" or
  // "strings"; 89 "xAssertFailed" ("idx < stringsArraySize") for a directory
  // index outside the string table, keeping the entries read before it.
  void DeserializeFrom(const ZXMLElement* element) override;
  // Removes every entry and text; defaultOwner and restoreOptions stay.
  void Clear();
  // Takes out every entry whose viewIndex is viewIndex (the monitor's group
  // of one add) and lowers the total size by their sizes; their texts stay
  // in the arena until Clear. Answers how many were taken out.
  int32_t RemoveView(int32_t viewIndex);
  // Sorts by remote directory then local file name (bytes, unsigned) and
  // drops an entry whose local directory and name equal the one kept before.
  void SortForRestore();

  RestoreFileInfo* GetHead() const { return entries_.GetHead(); }
  int32_t GetCount() const { return entries_.GetCount(); }
  int64_t GetTotalSize() const { return totalSize_; }
  int32_t GetRestoreOptions() const { return restoreOptions_; }
  void SetRestoreOptions(int32_t options) { restoreOptions_ = options; }
  const CStr& GetDefaultOwner() const { return defaultOwner_; }
  void SetDefaultOwner(const CStr& owner) { defaultOwner_ = owner; }
  // The arena that owns the texts, for callers of AppendEntry.
  ZorvikArena& GetArena() { return arena_; }
  // A copy of n bytes of text (NUL added) in the arena; throws 1 "xFailed"
  // when memory runs out.
  const char* CopyText(const char* text, size_t n);

 private:
  ZorvikList<RestoreFileInfo, ZNullMutex> entries_;
  CStr defaultOwner_;
  int64_t totalSize_ = 0;
  int32_t restoreOptions_ = 0;
  ZorvikArena arena_{kArenaBlockSize};
  const char* lastRemoteDir_ = nullptr;
  const char* lastLocalDir_ = nullptr;

  const char* ShareDirectory(const char* dir, size_t n, const char*& last);
};
