#include "onlinedisk/DirectoryList.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ZVException.h"
#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr const char kJoinSeparator[] = "-+-";

// The time MergeVersions compares: "mtime" for files when present, else
// modifiedTime.
int64_t VersionTime(const DirectoryEntry* entry) {
  return entry->isDirectory ? entry->modifiedTime : entry->GetWriteTime(entry->modifiedTime);
}

// The archive time of an archived version's base name ("ARCHIVE" or
// "._ARCHIVE", digits, '-'); false for any other name.
bool ParseArchiveTime(std::string_view base, int64_t& archiveTime) {
  size_t skip = 0;
  if (base.starts_with("ARCHIVE")) {
    skip = 7;
  } else if (base.starts_with("._ARCHIVE")) {
    skip = 9;
  } else {
    return false;
  }
  size_t end = skip;
  while (end < base.size() && base[end] >= '0' && base[end] <= '9') ++end;
  if (end == skip || end >= base.size() || base[end] != '-') return false;
  archiveTime = ZXRValue::ParseInt64(CStr(base.substr(skip, end - skip)).c_str());
  return true;
}

}  // namespace

DirectoryList::DirectoryList() = default;

DirectoryList::~DirectoryList() {
  RemoveAll(true);
  unlinked_.RemoveAll(true);
}

DirectoryEntry* DirectoryList::NewCell() {
  void* cell = arena_.AllocAligned(sizeof(DirectoryEntry), alignof(DirectoryEntry));
  ZV_ASSERT(cell != nullptr);
  return new (cell) DirectoryEntry(&arena_);
}

DirectoryEntry* DirectoryList::AddEntry(const char* name, bool isDirectory, int64_t fileSize, int64_t modifiedTime,
                                        int32_t blockSize) {
  DirectoryEntry* entry = NewCell();
  entry->fileName = DirectoryEntry::CopyText(name, &arena_);
  entry->isDirectory = isDirectory;
  entry->fileSize = fileSize;
  entry->modifiedTime = modifiedTime;
  entry->blockSize = blockSize;
  Append(entry);
  return entry;
}

void DirectoryList::CopyEntry(DirectoryEntry* target, const DirectoryEntry* source, ZorvikArena* arena) {
  target->arena = arena;
  target->fileName = DirectoryEntry::CopyText(source->fileName, arena);
  target->marker = DirectoryEntry::CopyText(source->marker, arena);
  target->isDirectory = source->isDirectory;
  target->fileSize = source->fileSize;
  target->modifiedTime = source->modifiedTime;
  target->blockSize = source->blockSize;
  target->hasResourceFork = source->hasResourceFork;
  target->attributes = source->attributes;
}

DirectoryEntry* DirectoryList::AddCopy(const DirectoryEntry* entry) {
  DirectoryEntry* copy = NewCell();
  CopyEntry(copy, entry, &arena_);
  Append(copy);
  return copy;
}

void DirectoryList::AppendCopies(const DirectoryList& other) {
  // Walks to the tail as it was, so appending to itself copies each entry once.
  const DirectoryEntry* last = other.GetTail();
  for (const DirectoryEntry* entry = other.GetHead(); entry != nullptr; entry = entry->next) {
    AddCopy(entry);
    if (entry == last) break;
  }
}

std::vector<DirectoryEntry*> DirectoryList::TakeEntries() {
  std::vector<DirectoryEntry*> entries;
  entries.reserve(static_cast<size_t>(GetCount()));
  for (DirectoryEntry* entry = GetHead(); entry != nullptr; entry = entry->next) entries.push_back(entry);
  Base::RemoveAll(false);
  return entries;
}

void DirectoryList::LinkInOrder(const std::vector<DirectoryEntry*>& entries) {
  for (DirectoryEntry* entry : entries) Append(entry);
}

void DirectoryList::Sort(Compare compare) {
  // Bubble passes over the entries in list order, then the list is re-linked
  // in the new order: the same result as swapping the links.
  std::vector<DirectoryEntry*> entries = TakeEntries();
  const auto count = static_cast<int64_t>(entries.size());
  bool swapped = true;
  for (int64_t pass = 0; swapped; ++pass) {
    swapped = false;
    for (int64_t i = 0; i < count - pass - 1; ++i) {
      if (compare(entries[i], entries[i + 1]) > 0) {
        std::swap(entries[i], entries[i + 1]);
        swapped = true;
      }
    }
  }
  LinkInOrder(entries);
}

int DirectoryList::CompareNamesNoCase(const DirectoryEntry* a, const DirectoryEntry* b) {
  return strcasecmp(a->fileName != nullptr ? a->fileName : "", b->fileName != nullptr ? b->fileName : "");
}

void DirectoryList::Release(DirectoryEntry* entry) {
  Remove(entry);
  delete entry;
}

void DirectoryList::RemoveAll(bool releaseEntries) {
  if (!releaseEntries) {
    Base::RemoveAll(false);
    return;
  }
  while (DirectoryEntry* entry = GetHead()) Release(entry);
}

void DirectoryList::RemoveResourceForkEntries() {
  DirectoryEntry* entry = GetHead();
  while (entry != nullptr) {
    DirectoryEntry* following = entry->next;
    const std::string_view base = entry->GetBaseName();
    if (!entry->isDirectory && base.starts_with("._")) {
      const std::string_view partnerName = base.substr(2);
      DirectoryEntry* partner = GetHead();
      for (; partner != nullptr; partner = partner->next) {
        if (partner->fileName != nullptr && std::strchr(partner->fileName, kRemotePathSeparator) != nullptr &&
            partnerName == partner->GetBaseName()) {
          break;
        }
      }
      if (partner != nullptr) {
        if (!partner->isDirectory) {
          partner->hasResourceFork = true;
          Release(entry);
        }
      } else if (base.starts_with("._ARCHIVE") && base.find('-') != std::string_view::npos) {
        Release(entry);
      }
    }
    entry = following;
  }
}

void DirectoryList::MergeVersions() {
  RemoveResourceForkEntries();
  SortEntries([](const DirectoryEntry* a, const DirectoryEntry* b) {
    if (a->isDirectory != b->isDirectory) return a->isDirectory ? 1 : -1;
    return a->GetNameWithoutArchivePrefix().Compare(b->GetNameWithoutArchivePrefix().c_str());
  });
  DirectoryEntry* previous = nullptr;
  CStr previousName;
  DirectoryEntry* entry = GetHead();
  while (entry != nullptr) {
    DirectoryEntry* following = entry->next;
    CStr name = entry->GetNameWithoutArchivePrefix();
    if (previous != nullptr && previous->isDirectory == entry->isDirectory && name == previousName) {
      if (VersionTime(entry) < VersionTime(previous)) {
        Release(entry);
        entry = following;
        continue;
      }
      Release(previous);
    }
    previous = entry;
    previousName = name;
    entry = following;
  }
}

void DirectoryList::FilterAsOf(int64_t time) {
  DirectoryEntry* entry = GetHead();
  while (entry != nullptr) {
    DirectoryEntry* following = entry->next;
    bool keep = true;
    if (!entry->isDirectory) {
      int64_t archiveTime = 0;
      if (ParseArchiveTime(entry->GetBaseName(), archiveTime)) {
        const char* birth = entry->attributes.GetAttribute("btime");
        if (birth == nullptr) birth = entry->attributes.GetAttribute("mtime");
        if (birth == nullptr) birth = entry->attributes.GetAttribute("ctime");
        const int64_t birthTime = birth != nullptr ? ZXRValue::ParseInt64(birth) : 0;
        keep = birthTime <= time && archiveTime >= time;
      } else {
        keep = entry->modifiedTime <= time;
      }
    }
    if (!keep) {
      Remove(entry);
      unlinked_.Append(entry);
    }
    entry = following;
  }
}

void DirectoryList::SerializeTo(CStr& out) const {
  out.Append("<array><data>");
  for (const DirectoryEntry* entry = GetHead(); entry != nullptr; entry = entry->next) {
    out.Append("<value><struct>");
    ZXRWriteStringMember(out, "fileName", entry->fileName != nullptr ? entry->fileName : "");
    ZXRWriteBoolMember(out, "isDirectory", entry->isDirectory);
    ZXRWriteInt64Member(out, "fileSize", entry->fileSize);
    ZXRWriteInt64Member(out, "modifiedTime", entry->modifiedTime);
    ZXRWriteIntMember(out, "blockSize", entry->blockSize);
    // Joined form: each string followed by "-+-", up to the first empty one.
    CStr joined;
    const char* item = entry->attributes.c_str();
    const char* end = item + entry->attributes.Length();
    while (item < end && *item != '\0') {
      const size_t length = std::strlen(item);
      joined.Append(item, length);
      joined.Append(kJoinSeparator);
      item += length + 1;
    }
    ZXRWriteStringMember(out, "attributes", joined.c_str());
    out.Append("</struct></value>");
  }
  out.Append("</data></array>");
}

void DirectoryList::DeserializeFrom(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  const ZXMLElement* data = element->FindArrayData();
  if (data == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Directory listing without array data");
  for (const ZXMLElement* item = data->GetFirstChild(); item != nullptr; item = item->GetNextSibling()) {
    const ZXMLElement* entry = item->FindChild("struct");
    if (entry == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Directory listing entry without struct");
    DeserializeStructElement(entry);
  }
}

void DirectoryList::DeserializeStructElement(const ZXMLElement* structElement) {
  CStr name;
  bool isDirectory = false;
  int64_t fileSize = 0;
  int64_t modifiedTime = 0;
  int32_t blockSize = 0;
  CStr joined;
  bool hasAttributes = false;
  ZXRForEachMember(structElement, [&](const CStr& member, const ZXMLElement* value) {
    if (member == "fileName") {
      name = DeserializeString(value);
    } else if (member == "isDirectory") {
      isDirectory = DeserializeBool(value);
    } else if (member == "fileSize") {
      fileSize = DeserializeInt64(value);
    } else if (member == "modifiedTime") {
      modifiedTime = DeserializeInt64(value);
    } else if (member == "blockSize") {
      blockSize = DeserializeInt(value);
    } else if (member == "attributes") {
      joined = DeserializeString(value);
      hasAttributes = true;
    }
  });
  if (name.View().find('\0') != std::string_view::npos) {
    ZV_THROW(xXMLParseFailed, "%s", "File name holds a NUL character");
  }
  DirectoryEntry* entry = AddEntry(name.c_str(), isDirectory, fileSize, modifiedTime, blockSize);
  if (hasAttributes) entry->attributes.ParseAttributeList(joined.c_str());
}
