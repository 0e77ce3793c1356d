#include "onlinedisk/InMemoryZorvikAPI.h"

#include <algorithm>

#include "core/platform/ZorvikPathChars.h"

namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind(kRemotePathSeparator);
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void InMemoryZorvikAPI::AddFolder(const std::string& path, int64_t modifiedTime) {
  Node node;
  node.isDirectory = true;
  node.modifiedTime = modifiedTime;
  nodes_[path] = node;
}

void InMemoryZorvikAPI::AddFile(const std::string& path, const std::string& content, int64_t modifiedTime) {
  Node node;
  node.content = content;
  node.modifiedTime = modifiedTime;
  nodes_[path] = node;
}

const InMemoryZorvikAPI::Node* InMemoryZorvikAPI::Find(const std::string& path) const {
  const auto found = nodes_.find(path);
  return found != nodes_.end() ? &found->second : nullptr;
}

void InMemoryZorvikAPI::FailNext(const std::string& operation, const ZVException& failure) {
  failures_.insert_or_assign(operation, failure);
}

void InMemoryZorvikAPI::Record(const char* operation, const CStr& path, const CStr* other) {
  std::string call = std::string(operation) + " " + std::string(path.View());
  if (other != nullptr) call += " " + std::string(other->View());
  calls_.push_back(call);
  const auto failure = failures_.find(operation);
  if (failure != failures_.end()) {
    const ZVException e = failure->second;
    failures_.erase(failure);
    throw e;
  }
}

void InMemoryZorvikAPI::CheckWriteAccess() const {
  if ((accessBits & kAccessWrite) == 0) {
    ZV_THROW(xAccessDenied, "You do not have %s access to this online disk", "write");
  }
}

void InMemoryZorvikAPI::Notify(const CStr& path, bool isDirectory, int32_t changeType, const CStr& otherPath) {
  FileChangeEvent event;
  event.path = path;
  event.entryType = isDirectory ? fseFolder : fseFile;
  event.changeType = changeType;
  event.origin = fcoLocal;
  event.otherPath = otherPath;
  NotifyObservers(event);
}

std::vector<std::string> InMemoryZorvikAPI::ChildrenOf(const std::string& folder, bool recursive) const {
  std::vector<std::string> children;
  const std::string prefix = folder + kRemotePathSeparator;
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix); ++it) {
    if (recursive || it->first.find(kRemotePathSeparator, prefix.size()) == std::string::npos) {
      children.push_back(it->first);
    }
  }
  return children;
}

void InMemoryZorvikAPI::CreateDirectoryW(const CStr& path, int32_t) {
  Record("CreateDirectoryW", path);
  CheckWriteAccess();
  if (!CheckCreateDirectoryRequest(path)) return;
  const std::string key(path.View());
  const std::string parent = ParentOf(key);
  if (!parent.empty() && (Find(parent) == nullptr || !Find(parent)->isDirectory)) {
    ZV_THROW(xInvalidDirectory, "No parent folder for %!", path);
  }
  AddFolder(key, now);
  Notify(path, true, fctCreated);
}

void InMemoryZorvikAPI::ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool, bool,
                                 int32_t) {
  Record("ReadFile", path);
  const Node* node = Find(std::string(path.View()));
  if (node == nullptr || node->isDirectory) ZV_THROW(xFileNotFound, "No such file: %!", path);
  const std::string content = node->content;
  ZorvikReadProgress progress;
  progress.transferSize = static_cast<int64_t>(content.size());
  progress.totalSize = static_cast<int64_t>(content.size());
  progress.context = context;
  for (size_t offset = 0; offset < content.size(); offset += blockSize) {
    const size_t length = std::min<size_t>(blockSize, content.size() - offset);
    callback(content.data() + offset, static_cast<uint32_t>(length), progress);
  }
}

void InMemoryZorvikAPI::WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context,
                                  bool, bool, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t,
                                  BackupJobConfig*) {
  Record("WriteFile", path);
  CheckWriteAccess();
  const std::string key(path.View());
  const Node* parent = ParentOf(key).empty() ? nullptr : Find(ParentOf(key));
  if (key.empty() || (!ParentOf(key).empty() && (parent == nullptr || !parent->isDirectory))) {
    ZV_THROW(xInvalidDirectory, "No parent folder for %!", path);
  }
  const Node* existing = Find(key);
  if (existing != nullptr && existing->isDirectory) ZV_THROW(xFileExists, "A folder has the name %!", path);
  std::string content;
  std::vector<char> buffer(blockSize);
  uint32_t length = 0;
  while (static_cast<int64_t>(content.size()) < size && callback(buffer.data(), length, blockSize, context)) {
    content.append(buffer.data(), length);
  }
  const bool created = existing == nullptr;
  Node node;
  node.content = content;
  node.modifiedTime = now;
  if (attributes != nullptr) node.attributes = *attributes;
  nodes_[key] = node;
  if (bytesSent != nullptr) *bytesSent = static_cast<int64_t>(content.size());
  if (etag != nullptr) etag->Format("%08x", static_cast<uint32_t>(std::hash<std::string>()(content)));
  Notify(path, false, created ? fctCreated : fctModified);
}

DirectoryEntry* InMemoryZorvikAPI::GetDirectoryEntry(const CStr& path) {
  Record("GetDirectoryEntry", path);
  const Node* node = Find(std::string(path.View()));
  if (node == nullptr) return nullptr;
  auto* entry = new DirectoryEntry(path.c_str(), node->isDirectory, static_cast<int64_t>(node->content.size()),
                                   node->modifiedTime, 0);
  entry->attributes = node->attributes;
  return entry;
}

DirectoryList* InMemoryZorvikAPI::GetDirectoryListing(const CStr& path, bool* exists) {
  Record("GetDirectoryListing", path);
  const std::string key(path.View());
  const Node* node = Find(key);
  const bool found = key.empty() || (node != nullptr && node->isDirectory);
  if (exists != nullptr) *exists = found;
  auto* list = new DirectoryList;
  if (!found) return list;
  for (const std::string& child : ChildrenOf(key, false)) {
    const Node& entry = nodes_.at(child);
    list->AddEntry(child.c_str(), entry.isDirectory, static_cast<int64_t>(entry.content.size()),
                   entry.modifiedTime, 0)->attributes = entry.attributes;
  }
  return list;
}

void InMemoryZorvikAPI::SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t) {
  Record("SetFileAttributesW", path);
  CheckWriteAccess();
  auto found = nodes_.find(std::string(path.View()));
  if (found == nodes_.end()) ZV_THROW(xFileNotFound, "No such entry: %!", path);
  found->second.attributes = attributes;
  Notify(path, found->second.isDirectory, fctModified);
}

void InMemoryZorvikAPI::CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move, bool,
                                     int32_t) {
  Record("CopyMovePath", source, &destination);
  CheckWriteAccess();
  const std::string from(source.View());
  const std::string to(destination.View());
  const auto found = nodes_.find(from);
  if (found == nodes_.end()) ZV_THROW(xFileNotFound, "No such entry: %!", source);
  if (Find(to) != nullptr && !overwrite) ZV_THROW(xFileExists, "Already exists: %!", destination);
  const bool isDirectory = found->second.isDirectory;
  std::vector<std::string> moved = ChildrenOf(from, true);
  moved.insert(moved.begin(), from);
  std::map<std::string, Node> copies;
  for (const std::string& name : moved) copies[to + name.substr(from.size())] = nodes_.at(name);
  if (move) {
    for (const std::string& name : moved) nodes_.erase(name);
  }
  for (auto& [name, node] : copies) nodes_[name] = node;
  Notify(destination, isDirectory, move ? fctMoved : fctModified, source);
}

void InMemoryZorvikAPI::Delete(const CStr& path, int32_t, BackupJobConfig*) {
  Record("Delete", path);
  CheckWriteAccess();
  const std::string key(path.View());
  const auto found = nodes_.find(key);
  if (found == nodes_.end()) ZV_THROW(xFileNotFound, "No such entry: %!", path);
  const bool isDirectory = found->second.isDirectory;
  for (const std::string& child : ChildrenOf(key, true)) nodes_.erase(child);
  nodes_.erase(key);
  Notify(path, isDirectory, fctDeleted);
}

void InMemoryZorvikAPI::StartArchiveCleanup(int32_t daysToKeep) {
  Record("StartArchiveCleanup", CStrFormat("%d", daysToKeep));
}

void InMemoryZorvikAPI::StartConsistencyCheck() { Record("StartConsistencyCheck", CStr()); }

CStr InMemoryZorvikAPI::GetOperationReportXML() {
  Record("GetOperationReportXML", CStr());
  return CStr("<operations/>");
}

OperationReport* InMemoryZorvikAPI::GetOperationReport(OperationReport* report) {
  Record("GetOperationReport", CStr());
  return report != nullptr ? report : new OperationReport;
}

bool InMemoryZorvikAPI::HasAccess(int32_t access) { return (accessBits & access) != 0; }
