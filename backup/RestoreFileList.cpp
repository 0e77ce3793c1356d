#include "backup/RestoreFileList.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ZVException.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikUnicode.h"
#include "core/ZorvikUtil.h"

namespace {

// Buckets of the string table's lookup while a list is written.
constexpr size_t kRestoreNameBuckets = 5000;

int CompareBytes(const char* a, const char* b) {
  return strcmp(a, b);  // strcmp compares as unsigned char
}

void AppendFlag(CStr& out, const char* name, bool value) {
  out.AppendFormat(" %s='%d'", name, value ? 1 : 0);
}

}  // namespace

RestoreFileList::RestoreFileList() = default;

RestoreFileList::~RestoreFileList() { Clear(); }

const char* RestoreFileList::CopyText(const char* text, size_t n) {
  if (n > static_cast<size_t>(INT32_MAX) - 1) ZV_THROW(xFailed, "%s", "Restore list text too long");
  auto* copy = static_cast<char*>(arena_.Alloc(static_cast<int32_t>(n + 1)));
  if (copy == nullptr) ZV_THROW(xFailed, "%s", "Out of memory for the restore list");
  if (n > 0) memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

const char* RestoreFileList::ShareDirectory(const char* dir, size_t n, const char*& last) {
  if (last != nullptr && strlen(last) == n && memcmp(last, dir, n) == 0) return last;
  last = CopyText(dir, n);
  return last;
}

void RestoreFileList::AddFile(const char* remotePath, const char* localPath, bool isDir, bool hasResourceFork,
                              int64_t lastModified, bool isLocalRestore, int64_t fileSize, void* owner,
                              bool conflictCopy, int32_t viewIndex) {
  if (remotePath == nullptr) remotePath = "";
  if (localPath == nullptr) localPath = "";
  if (isDir) {
    const char* remote = CopyText(remotePath, strlen(remotePath));
    const char* local = CopyText(localPath, strlen(localPath));
    AppendEntry(remote, "", local, "", true, hasResourceFork, lastModified, isLocalRestore, fileSize, owner,
                conflictCopy, viewIndex);
    return;
  }
  // The directory part ends after the last separator; "/" for paths that
  // begin with one, "\" for the others.
  auto split = [](const char* path) -> size_t {
    const char separator = path[0] == '/' ? '/' : '\\';
    const char* last = strrchr(path, separator);
    return last == nullptr ? 0 : static_cast<size_t>(last - path) + 1;
  };
  const size_t remoteDirLength = split(remotePath);
  const size_t localDirLength = split(localPath);
  const char* remoteDir = ShareDirectory(remotePath, remoteDirLength, lastRemoteDir_);
  const char* localDir = ShareDirectory(localPath, localDirLength, lastLocalDir_);
  const char* remoteName = remotePath + remoteDirLength;
  const char* localName = localPath + localDirLength;
  const char* remoteNameCopy = CopyText(remoteName, strlen(remoteName));
  const char* localNameCopy =
      strcmp(remoteName, localName) == 0 ? remoteNameCopy : CopyText(localName, strlen(localName));
  AppendEntry(remoteDir, remoteNameCopy, localDir, localNameCopy, false, hasResourceFork, lastModified,
              isLocalRestore, fileSize, owner, conflictCopy, viewIndex);
}

void RestoreFileList::AppendEntry(const char* remoteDir, const char* remoteFileName, const char* localDir,
                                  const char* localFileName, bool isDir, bool hasResourceFork,
                                  int64_t lastModified, bool isLocalRestore, int64_t fileSize, void* owner,
                                  bool conflictCopy, int32_t viewIndex) {
  void* memory = arena_.AllocAligned(static_cast<int32_t>(sizeof(RestoreFileInfo)),
                                     static_cast<int32_t>(alignof(RestoreFileInfo)));
  if (memory == nullptr) ZV_THROW(xFailed, "%s", "Out of memory for the restore list");
  auto* info = new (memory) RestoreFileInfo();
  info->remotePath = remoteDir != nullptr ? remoteDir : "";
  info->remoteFileName = remoteFileName != nullptr ? remoteFileName : "";
  info->localPath = localDir != nullptr ? localDir : "";
  info->localFileName = localFileName != nullptr ? localFileName : "";
  info->lastModified = lastModified;
  info->hasResourceFork = hasResourceFork;
  info->fileSize = fileSize;
  info->isLocalRestore = isLocalRestore;
  info->owner = owner;
  info->conflictCopy = conflictCopy;
  info->viewIndex = viewIndex;
  info->isDir = isDir;
  entries_.Append(info);
  totalSize_ += fileSize;
}

void RestoreFileList::SerializeTo(CStr& out) const {
  out.Append("<restoreFileList defaultOwner='");
  AppendXMLEncoded(out, defaultOwner_.c_str());
  out.AppendFormat("' restoreOptions='%d'><restoreFiles>", restoreOptions_);

  std::unordered_map<std::string_view, int32_t> indexes(kRestoreNameBuckets);
  std::vector<const char*> table;
  auto indexOf = [&](const char* text) {
    auto [it, added] = indexes.try_emplace(std::string_view(text), static_cast<int32_t>(table.size()));
    if (added) table.push_back(text);
    return it->second;
  };
  for (const RestoreFileInfo* e = entries_.GetHead(); e != nullptr; e = e->next) {
    const int32_t local = indexOf(e->localPath);
    const int32_t remote = indexOf(e->remotePath);
    out.AppendFormat("<file remotePath='%d' remoteFileName='", remote);
    AppendXMLEncoded(out, e->remoteFileName);
    out.AppendFormat("' localPath='%d' localFileName='", local);
    AppendXMLEncoded(out, e->localFileName);
    out.AppendFormat("' lastModified='%lld'", static_cast<long long>(e->lastModified));
    AppendFlag(out, "hasResourceFork", e->hasResourceFork);
    AppendFlag(out, "isLocalRestore", e->isLocalRestore);
    AppendFlag(out, "isDir", e->isDir);
    out.AppendFormat(" fileSize='%lld' />", static_cast<long long>(e->fileSize));
  }
  out.Append("</restoreFiles><strings>");
  for (const char* text : table) {
    out.Append("<s>");
    AppendXMLEncoded(out, text);
    out.Append("</s>");
  }
  out.Append("</strings></restoreFileList>");
}

void RestoreFileList::DeserializeFrom(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  lastRemoteDir_ = nullptr;
  lastLocalDir_ = nullptr;

  const ZXMLElement* list = element->FindChild("restoreFileList");
  if (list == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Expected restoreFileList");
  defaultOwner_ = list->GetAttribute("defaultOwner", "");
  restoreOptions_ = atoi(list->GetAttribute("restoreOptions", "0"));

  const ZXMLElement* files = list->FindChild("restoreFiles");
  if (files == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Unable to find files");
  const ZXMLElement* strings = list->FindChild("strings");
  if (strings == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Unable to find strings");
  if (strings->GetFirstChild() == nullptr) return;

  std::vector<const char*> table;
  table.reserve(static_cast<size_t>(strings->GetChildCount()));
  for (const ZXMLElement* s = strings->GetFirstChild(); s != nullptr; s = s->GetNextSibling()) {
    table.push_back(CopyText(s->GetTextData(), static_cast<size_t>(s->GetTextLength())));
  }
  const int64_t stringsArraySize = static_cast<int64_t>(table.size());

  for (const ZXMLElement* file = files->GetFirstChild(); file != nullptr; file = file->GetNextSibling()) {
    // Indexes are read as 64-bit numbers so that a huge value cannot wrap
    // into the table.
    const int64_t remoteIndex = atoll(file->GetAttribute("remotePath", "0"));
    const int64_t localIndex = atoll(file->GetAttribute("localPath", "0"));
    ZV_ASSERT_TEXT(remoteIndex >= 0 && remoteIndex < stringsArraySize, "idx < stringsArraySize");
    ZV_ASSERT_TEXT(localIndex >= 0 && localIndex < stringsArraySize, "idx < stringsArraySize");

    const char* remoteName = file->GetAttribute("remoteFileName", "");
    const char* localName = file->GetAttribute("localFileName", "");
    const char* remoteCopy = CopyText(remoteName, strlen(remoteName));
    const char* localCopy = CompareNamesNormalized(remoteName, localName, true) == 0
                                ? remoteCopy
                                : CopyText(localName, strlen(localName));
    AppendEntry(table[static_cast<size_t>(remoteIndex)], remoteCopy, table[static_cast<size_t>(localIndex)],
                localCopy, atoi(file->GetAttribute("isDir", "0")) != 0,
                atoi(file->GetAttribute("hasResourceFork", "0")) != 0,
                atoll(file->GetAttribute("lastModified", "0")),
                atoi(file->GetAttribute("isLocalRestore", "1")) != 0, atoll(file->GetAttribute("fileSize", "0")));
  }
}

void RestoreFileList::Clear() {
  entries_.RemoveAll(false);
  totalSize_ = 0;
  arena_.FreeAll();
  lastRemoteDir_ = nullptr;
  lastLocalDir_ = nullptr;
}

int32_t RestoreFileList::RemoveView(int32_t viewIndex) {
  int32_t removed = 0;
  RestoreFileInfo* entry = entries_.GetHead();
  while (entry != nullptr) {
    RestoreFileInfo* next = entry->next;
    if (entry->viewIndex == viewIndex) {
      entries_.Remove(entry);  // arena memory; nothing to free
      totalSize_ -= entry->fileSize;
      ++removed;
    }
    entry = next;
  }
  // A later entry must not share a directory text with one taken out.
  lastRemoteDir_ = nullptr;
  lastLocalDir_ = nullptr;
  return removed;
}

void RestoreFileList::SortForRestore() {
  entries_.Sort([](const RestoreFileInfo* a, const RestoreFileInfo* b) {
    const int byDir = CompareBytes(a->remotePath, b->remotePath);
    return byDir != 0 ? byDir : CompareBytes(a->localFileName, b->localFileName);
  });
  RestoreFileInfo* kept = entries_.GetHead();
  while (kept != nullptr) {
    RestoreFileInfo* next = kept->next;
    if (next != nullptr && strcmp(next->localFileName, kept->localFileName) == 0 &&
        strcmp(next->localPath, kept->localPath) == 0) {
      entries_.Remove(next);  // arena memory; nothing to free
      continue;
    }
    kept = next;
  }
}
