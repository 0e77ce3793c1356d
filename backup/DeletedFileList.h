// DeletedFileList: the entries of a backup job that a search found deleted,
// handed to the manager and across the link as
//   <deletedFileList bucketID="1" backupJobID="2">
//   <file isDir="0" path="/data/old.txt" />...</deletedFileList>
//
// Entries keep their insertion order. Entry cells and path texts come from
// an arena the list owns (blocks of 16,384 bytes), so an entry lives exactly
// as long as its list. A folder and a name are joined with the local path
// separator. Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikArena.h"

struct DeletedFileEntry {
  const char* path = "";
  bool isDir = false;
  DeletedFileEntry* next = nullptr;
};

class DeletedFileList {
 public:
  static constexpr int32_t kArenaBlockSize = 16384;

  DeletedFileList();
  virtual ~DeletedFileList() = default;
  DeletedFileList(const DeletedFileList&) = delete;
  DeletedFileList& operator=(const DeletedFileList&) = delete;

  // Appends an entry; the path is copied. 89 when memory runs out.
  void AddFile(const char* path, bool isDir);
  // Appends folder + separator + name.
  void AddFile(const CStr& folder, const char* name, bool isDir);

  // Appends the XML form (paths through XMLEncode).
  virtual void ToXML(CStr& out) const;
  // Reads a "deletedFileList" element: the ids from its attributes (missing:
  // 0), then one entry per child element, appended after any entries already
  // held: "isDir" not 0 (missing: 0) and "path" (missing: empty). Attribute
  // names ignore case; child names are not checked.
  virtual void LoadFromXML(const ZXMLElement* element);

  const DeletedFileEntry* GetHead() const { return head_; }
  int32_t GetCount() const { return count_; }

  int32_t bucketID = 0;
  int32_t backupJobID = 0;

 private:
  ZorvikArena arena_;
  DeletedFileEntry* head_ = nullptr;
  DeletedFileEntry* tail_ = nullptr;
  int32_t count_ = 0;
};
