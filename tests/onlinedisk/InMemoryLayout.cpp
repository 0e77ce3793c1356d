#include "onlinedisk/InMemoryLayout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ZVErrorCodes.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

std::string LayoutParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Text(const CStr& s) { return std::string(s.View()); }

}  // namespace

InMemoryLayout::InMemoryLayout() {
  Node root;
  root.isDirectory = true;
  nodes_[""] = root;
}

InMemoryLayout::~InMemoryLayout() {
  GetCopyPool().StopAll();
  WaitUntilIdle();
  StopLocalState();
}

void InMemoryLayout::AddFolder(const std::string& path, int64_t modifiedTime) {
  std::lock_guard<std::mutex> hold(lock_);
  Node node;
  node.isDirectory = true;
  node.modifiedTime = modifiedTime;
  node.version = nextVersion_++;
  nodes_[path] = node;
  nodes_[LayoutParentOf(path)].version = nextVersion_++;
}

void InMemoryLayout::AddFile(const std::string& path, const std::string& content, int64_t modifiedTime) {
  std::lock_guard<std::mutex> hold(lock_);
  Node node;
  node.content = content;
  node.modifiedTime = modifiedTime;
  node.version = nextVersion_++;
  nodes_[path] = node;
  nodes_[LayoutParentOf(path)].version = nextVersion_++;
}

std::optional<InMemoryLayout::Node> InMemoryLayout::Find(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = nodes_.find(path);
  if (found == nodes_.end()) return std::nullopt;
  return found->second;
}

std::map<std::string, InMemoryLayout::Node> InMemoryLayout::Snapshot() {
  std::lock_guard<std::mutex> hold(lock_);
  return nodes_;
}

int32_t InMemoryLayout::Calls(const std::string& operation) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = calls_.find(operation);
  return found != calls_.end() ? found->second : 0;
}

void InMemoryLayout::ResetCalls() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}

void InMemoryLayout::Count(const std::string& operation) {
  std::lock_guard<std::mutex> hold(lock_);
  ++calls_[operation];
}

void InMemoryLayout::FailNext(const std::string& operation, const ScriptedFailure& failure) {
  std::lock_guard<std::mutex> hold(lock_);
  failures_[operation] = failure;
}

void InMemoryLayout::HoldReads(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  heldPath_ = path;
  holding_ = true;
}

void InMemoryLayout::ReleaseReads() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    holding_ = false;
  }
  holdWake_.notify_all();
}

void InMemoryLayout::MaybeFail(const std::string& operation, int64_t bytes) {
  ScriptedFailure failure;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = failures_.find(operation);
    if (found == failures_.end() || bytes < found->second.afterBytes) return;
    failure = found->second;
    if (--found->second.times <= 0) failures_.erase(found);
  }
  ZVException e(failure.code, __FILE__, __LINE__, "InMemoryLayout", ZVErrorCodeString(failure.code));
  if (failure.status != 0) e.SetResultCode(failure.status);
  throw e;
}

void InMemoryLayout::Touch(const std::string& path) {
  nodes_[path].version = nextVersion_++;
  if (!path.empty()) nodes_[LayoutParentOf(path)].version = nextVersion_++;
}

DirectoryEntry* InMemoryLayout::MakeEntry(DirectoryList& list, const std::string& path, const Node& node) {
  DirectoryEntry* entry =
      list.AddEntry(path.c_str(), node.isDirectory, static_cast<int64_t>(node.content.size()), node.modifiedTime, 0);
  entry->attributes = node.attributes;
  return entry;
}

// --- layout operations ---------------------------------------------------------------------------

void InMemoryLayout::CreateDirectoryW(const CStr& path, int32_t /*logID*/) {
  Count("CreateDirectoryW");
  if (!CheckCreateDirectoryRequest(path)) return;
  MaybeFail("CreateDirectoryW", 0);
  DirectoryList list;
  CStr etag;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (nodes_.count(LayoutParentOf(Text(path))) == 0) ZV_THROW(xInvalidDirectory, "Path: %!", path);
    Node node;
    node.isDirectory = true;
    node.modifiedTime = Now();
    nodes_[Text(path)] = node;
    Touch(Text(path));
    MakeEntry(list, Text(path), nodes_[Text(path)]);
    etag = CStr(std::to_string(nodes_[Text(path)].version).c_str());
  }
  AddNewDirectoryToCache(*list.GetHead(), etag);
  NotifyFileChange(path, fseFolder, fctCreated);
}

void InMemoryLayout::SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t /*logID*/) {
  Count("SetFileAttributesW");
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = nodes_.find(Text(path));
  if (found == nodes_.end()) ZV_THROW(xFileNotFound, "Path: %!", path);
  found->second.attributes = attributes;
  Touch(Text(path));
}

void InMemoryLayout::RunConsistencyCheck(int32_t& checked, int32_t& fixed, int32_t& failed, int32_t& other) {
  Count("RunConsistencyCheck");
  if (duringConsistencyCheck) duringConsistencyCheck();
  checked = fixed = failed = other = 0;
}

void InMemoryLayout::SetInitialConfiguration(BucketConfig* config, RemoteRequestSigner* /*signer*/,
                                             BandwidthReporter* /*reporter*/) {
  StartLocalState(config, GetCacheDirectory());
}

void InMemoryLayout::ArchiveIfWanted(const CStr& path, const Node& old, int32_t logID, bool isDelete,
                                     BackupJobConfig* jobConfig) {
  if (!ShouldArchive(path, logID, isDelete, static_cast<int64_t>(old.content.size()), jobConfig)) return;
  bool timeShared = false;
  CStr copyPath;
  int64_t archiveTime = 0;
  if (!BuildArchivePath(path, old.modifiedTime, timeShared, copyPath, archiveTime)) return;
  const CStr parent = GetRemoteParentDirectory(copyPath, true);
  if (!PathExists(parent)) CreateDirectoryRecursive(parent, logID);
  CopyMovePath(path, copyPath, true, false, false, logID);
  RecordRecentArchive(path, old.modifiedTime, archiveTime, timeShared);
  try {
    TrimArchiveOfFile(copyPath, logID, jobConfig);
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Error");
  }
}

void InMemoryLayout::NetworkWriteFile(const CStr& path, int64_t size, const CStr* attributes,
                                      ZorvikGetDataCallback source, void* sourceContext, ActiveOperation& /*operation*/,
                                      int64_t* bytesSent, CStr* etag, int32_t logID, BackupJobConfig* jobConfig) {
  Count("NetworkWriteFile");
  const std::optional<Node> old = Find(Text(path));
  if (old && !old->isDirectory) ArchiveIfWanted(path, *old, logID, false, jobConfig);
  std::string content;
  std::vector<char> buffer(4096);
  for (;;) {
    MaybeFail("NetworkWriteFile", static_cast<int64_t>(content.size()));
    uint32_t count = 0;
    if (!source(buffer.data(), count, static_cast<uint32_t>(buffer.size()), sourceContext)) break;
    content.append(buffer.data(), count);
    if (size >= 0 && static_cast<int64_t>(content.size()) >= size) break;
  }
  DirectoryList list;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (nodes_.count(LayoutParentOf(Text(path))) == 0) ZV_THROW(xInvalidDirectory, "Path: %!", path);
    Node node;
    node.content = content;
    node.attributes = attributes != nullptr ? *attributes : CStr();
    node.modifiedTime = Now();
    if (attributes != nullptr && !attributes->IsEmpty()) {
      DirectoryEntry probe("", false, 0, 0, 0);
      probe.attributes = *attributes;
      node.modifiedTime = probe.GetWriteTime(node.modifiedTime);
    }
    nodes_[Text(path)] = node;
    Touch(Text(path));
    MakeEntry(list, Text(path), nodes_[Text(path)]);
    if (etag != nullptr) *etag = CStr(std::to_string(nodes_[Text(path)].version).c_str());
  }
  if (bytesSent != nullptr) *bytesSent = static_cast<int64_t>(content.size());
  directoryCache.ModifyCachedDirectoryEntry(CStr(LayoutParentOf(Text(path)).c_str()), list.GetHead(), nullptr);
}

void InMemoryLayout::NetworkReadFile(const CStr& path, NetworkDataCallback onData, HeaderCallback onHeaders,
                                     void* context, CStr* versionStamp) {
  Count("NetworkReadFile");
  std::string content;
  std::string version;
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (holding_ && heldPath_ == Text(path)) {
      ++heldReaders_;
      holdWake_.wait(hold, [this] { return !holding_; });
      --heldReaders_;
    }
    const auto found = nodes_.find(Text(path));
    if (found == nodes_.end() || found->second.isDirectory) ZV_THROW(xFileNotFound, "Path: %!", path);
    content = found->second.content;
    version = std::to_string(found->second.version);
  }
  const int64_t size = static_cast<int64_t>(content.size());
  if (onHeaders != nullptr) {
    const CStr headers =
        CStrFormat("HTTP/1.1 200 OK\r\nETag: \"%s\"\r\nContent-Length: %lld\r\n\r\n", version.c_str(), size);
    onHeaders(200, size, headers, context);
  }
  if (versionStamp != nullptr) *versionStamp = CStr(version.c_str());
  std::vector<char> block(blockSize);
  for (size_t at = 0; at < content.size(); at += blockSize) {
    MaybeFail("NetworkReadFile", static_cast<int64_t>(at));
    if (beforeReadBlock) beforeReadBlock(static_cast<int64_t>(at));
    const size_t count = std::min<size_t>(blockSize, content.size() - at);
    std::memcpy(block.data(), content.data() + at, count);
    ZorvikReadProgress progress;
    progress.transferSize = size;
    progress.totalSize = size;
    progress.context = context;
    onData(block.data(), static_cast<uint32_t>(count), progress);
  }
  MaybeFail("NetworkReadFile", size);
}

void InMemoryLayout::NetworkDeleteFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) {
  Count("NetworkDeleteFile");
  MaybeFail("NetworkDeleteFile", 0);
  const std::string path(entry.fileName);
  const std::optional<Node> old = Find(path);
  if (!old) ZV_THROW(xFileNotFound, "Path: %s", path.c_str());
  ArchiveIfWanted(CStr(path.c_str()), *old, logID, true, jobConfig);
  std::lock_guard<std::mutex> hold(lock_);
  nodes_.erase(path);
  Touch(LayoutParentOf(path));
}

void InMemoryLayout::NetworkDeleteEmptyDirectory(const DirectoryEntry& entry, int32_t /*logID*/) {
  Count("NetworkDeleteEmptyDirectory");
  MaybeFail("NetworkDeleteEmptyDirectory", 0);
  std::lock_guard<std::mutex> hold(lock_);
  const std::string path(entry.fileName);
  nodes_.erase(path);
  Touch(LayoutParentOf(path));
}

CStr InMemoryLayout::GetObjectNameForReadFile(const CStr& path, CStr* versionStamp) {
  const std::optional<Node> node = Find(Text(path));
  if (versionStamp != nullptr && node) *versionStamp = CStr(std::to_string(node->version).c_str());
  return path;
}

void InMemoryLayout::FastFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& /*operation*/,
                                  bool /*noCache*/, bool /*move*/, int32_t /*logID*/) {
  Count("FastFileCopy");
  if (failFastCopy) ZV_THROW(xRemoteFileCopyFailed, "%s", "copy refused");
  MaybeFail("FastFileCopy", 0);
  DirectoryList list;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = nodes_.find(entry.fileName);
    if (found == nodes_.end()) ZV_THROW(xFileNotFound, "Path: %s", entry.fileName);
    if (nodes_.count(LayoutParentOf(Text(destination))) == 0) ZV_THROW(xInvalidDirectory, "Path: %!", destination);
    Node copy = found->second;
    nodes_[Text(destination)] = copy;
    Touch(Text(destination));
    MakeEntry(list, Text(destination), nodes_[Text(destination)]);
  }
  directoryCache.ModifyCachedDirectoryEntry(CStr(LayoutParentOf(Text(destination)).c_str()), list.GetHead(), nullptr);
}

// --- directory provider ---------------------------------------------------------------------------

DirectoryList* InMemoryLayout::GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool& /*markDirty*/) {
  Count("GetNetworkDirectoryListing");
  MaybeFail("GetNetworkDirectoryListing", 0);
  std::lock_guard<std::mutex> hold(lock_);
  const auto self = nodes_.find(Text(path));
  if (self == nodes_.end() || !self->second.isDirectory) return nullptr;
  if (etag.IsEmpty()) etag = CStr(std::to_string(self->second.version).c_str());
  auto* list = new DirectoryList;
  for (const auto& [key, node] : nodes_) {
    if (key.empty() || LayoutParentOf(key) != Text(path)) continue;
    MakeEntry(*list, key, node);
  }
  return list;
}

bool InMemoryLayout::CheckPathModified(const CStr& path, bool /*isDirectory*/, CStr& etag, int64_t* lastModified) {
  Count("CheckPathModified");
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = nodes_.find(Text(path));
  if (found == nodes_.end()) return true;
  if (lastModified != nullptr) *lastModified = found->second.modifiedTime;
  const CStr current(std::to_string(found->second.version).c_str());
  if (current == etag) return false;
  etag = current;
  return true;
}

void InMemoryLayout::FlushDirtyDirectory(const CStr& path, CStr& etag) {
  Count("FlushDirtyDirectory");
  if (onFlush) onFlush(Text(path));
  bool exists = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = nodes_.find(Text(path));
    exists = found != nodes_.end();
    if (exists) etag = CStr(std::to_string(found->second.version).c_str());
  }
  if (!exists) directoryCache.RemoveCachedDirectory(path);
}
