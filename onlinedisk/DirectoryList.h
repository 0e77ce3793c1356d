// DirectoryList: the contents of a directory as the whole system hands them
// around: the disk layers' listings, the directory cache, the network drive,
// the backup browser, folder sync, snapshot views, and the monitor link (as
// a ZXR array of structs).
//
// Entries (DirectoryEntry.h) and their name and marker texts are
// bump-allocated from the list's arena in 4000-byte blocks and released all
// at once with the list; only an entry's attribute string is a separately
// counted CStr, shared with copies in other lists.
//
// ZXR form: <array><data>, per entry <value><struct> with the members
// "fileName" <string>, "isDirectory" <boolean>, "fileSize" and
// "modifiedTime" <string>_i8:...</string>, "blockSize" <int>, "attributes"
// <string> (the list joined: every name and value followed by "-+-"), then
// </struct></value>; </data></array>. marker and hasResourceFork do not
// travel.
//
// Invariants:
//   1. The count equals the number of linked entries; an entry is in at most
//      one list.
//   2. Every entry added through AddEntry, AddCopy or AppendCopies has this
//      list's arena; its cell and texts are never freed one by one.
//   3. An entry a list operation takes out is released at once (its
//      attribute reference dropped) unless the operation only unlinks it
//      (FilterAsOf): such an entry is kept aside, untouched, until the list
//      dies.
//
// Not thread-safe: a list belongs to one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/ZXRSerializable.h"
#include "core/ZorvikArena.h"
#include "core/ZorvikList.h"
#include "onlinedisk/DirectoryEntry.h"

class DirectoryList : public ZorvikList<DirectoryEntry, ZNullMutex>, public ZXRDirectlySerializable {
 public:
  using Base = ZorvikList<DirectoryEntry, ZNullMutex>;
  // Orders two entries: negative, 0 or positive.
  using Compare = int (*)(const DirectoryEntry* a, const DirectoryEntry* b);

  static constexpr int32_t kArenaBlockSize = 4000;

  DirectoryList();
  // Releases every entry, then the arena.
  ~DirectoryList() override;
  DirectoryList(const DirectoryList&) = delete;
  DirectoryList& operator=(const DirectoryList&) = delete;

  // Appends a new arena entry: name copied (null stays null), no marker, no
  // attributes. Throws 89 "xAssertFailed" when the heap refuses memory.
  DirectoryEntry* AddEntry(const char* name, bool isDirectory, int64_t fileSize, int64_t modifiedTime,
                           int32_t blockSize);
  // Appends a copy of entry (CopyEntry into a new arena cell).
  DirectoryEntry* AddCopy(const DirectoryEntry* entry);
  // Fills the empty cell target with a copy of source whose texts come from
  // arena: name and marker copied, the rest as it is, attributes shared.
  static void CopyEntry(DirectoryEntry* target, const DirectoryEntry* source, ZorvikArena* arena);
  // Appends a copy of every entry of other, in its order; other is unchanged.
  void AppendCopies(const DirectoryList& other);

  // Introsort (std::sort) through the entries (not stable); for long lists.
  // compare (a Compare or any callable of that form) must be a consistent
  // order.
  template <class EntryCompare>
  void SortEntries(EntryCompare compare) {
    std::vector<DirectoryEntry*> entries = TakeEntries();
    std::sort(entries.begin(), entries.end(),
              [&compare](const DirectoryEntry* a, const DirectoryEntry* b) { return compare(a, b) < 0; });
    LinkInOrder(entries);
  }
  // Bubble sort on the links (stable); for short lists.
  void Sort(Compare compare);
  // fileName without regard to case (strcasecmp); a null name sorts as "".
  static int CompareNamesNoCase(const DirectoryEntry* a, const DirectoryEntry* b);

  // Takes out each file "._x" whose partner "x" (a listed entry whose name
  // has a '/') is a file, and marks the partner hasResourceFork; a "._x" whose
  // partner is a folder stays; one without a partner is taken out only when
  // it is an archive copy ("._ARCHIVE...-...").
  void RemoveResourceForkEntries();
  // One entry per name: of the current entries and archived versions of a
  // name ("ARCHIVE<time>-name") of the same kind, the one with the greatest
  // time ("mtime" for files when present, else modifiedTime) survives; on
  // equal times the one sorted last. The list ends up sorted, files first.
  void MergeVersions();
  // Keeps what existed at time: folders; files with modifiedTime <= time;
  // archived versions whose birth time ("btime", else "mtime", else "ctime",
  // else 0) <= time <= archive time. Taken-out entries are only unlinked
  // (invariant 3).
  void FilterAsOf(int64_t time);

  // Releases (true) or only forgets (false) every entry.
  void RemoveAll(bool releaseEntries);

  // Appends the ZXR form.
  void SerializeTo(CStr& out) const override;
  // Appends one entry per struct of the value element's "array"/"data".
  // Missing "array" or "data", an element of it without "struct", a member
  // without "name" or "value", or a file name holding a NUL: 10
  // "xXMLParseFailed"; a member value of the wrong type: 87 "xNotSupported".
  // Entries read before a failure stay.
  void DeserializeFrom(const ZXMLElement* element) override;
  // Reads one entry struct and appends it.
  void DeserializeStructElement(const ZXMLElement* structElement);

 private:
  // Unlinks every entry and hands them over in list order; LinkInOrder
  // links them again in the order given.
  std::vector<DirectoryEntry*> TakeEntries();
  void LinkInOrder(const std::vector<DirectoryEntry*>& entries);
  // A new empty arena cell.
  DirectoryEntry* NewCell();
  // Unlinks and releases an entry.
  void Release(DirectoryEntry* entry);

  ZorvikArena arena_{kArenaBlockSize};
  // Entries FilterAsOf unlinked; released with the list (invariant 3).
  Base unlinked_;
};
