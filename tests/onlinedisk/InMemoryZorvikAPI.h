// InMemoryZorvikAPI: an online disk held in memory, for tests of whatever
// works through ZorvikAPI (the interface's own helpers, and later sync,
// restore and backup code).
//
// Folders and files live in a map keyed by path (the root is implied); every
// call of an operation is recorded as "<Operation> <path>" (a copy or move as
// "CopyMovePath <source> <destination>") in the order of the calls, and each
// successful change is broadcast as a FileChangeEvent like the disk layers do.
// Content is read in blocks of blockSize bytes; access bits, and a failure
// to inject into the next call of a named operation, are settable.
//
// Invariants:
//   1. Every path in the map has its parent in the map (or the root).
//   2. Files never have entries below them.
//
// Threads: one test thread at a time; the observer list is locked as usual.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ZObservable.h"
#include "core/ZVException.h"
#include "onlinedisk/ZorvikAPI.h"
#include "onlinedisk/types/FileChangeEvent.h"

class InMemoryZorvikAPI : public ZorvikAPI, public ZObservable<FileChangeEvent> {
 public:
  struct Node {
    bool isDirectory = false;
    std::string content;
    CStr attributes;
    int64_t modifiedTime = 0;
  };

  InMemoryZorvikAPI() = default;
  ~InMemoryZorvikAPI() override = default;

  // Test set-up without recording or events; parents must exist.
  void AddFolder(const std::string& path, int64_t modifiedTime = 0);
  void AddFile(const std::string& path, const std::string& content, int64_t modifiedTime = 0);

  // The operations. Paths that name nothing fail with 19 "xFileNotFound"
  // (folders: 14 "xInvalidDirectory"); writes need write access (97
  // "xAccessDenied"); CreateDirectoryW runs CheckCreateDirectoryRequest.
  void CreateDirectoryW(const CStr& path, int32_t logID) override;
  void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked, bool noCache,
                int32_t logID) override;
  void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                 bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                 BackupJobConfig* jobConfig) override;
  DirectoryEntry* GetDirectoryEntry(const CStr& path) override;
  DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) override;
  void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) override;
  void CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move, bool copyOption,
                    int32_t logID) override;
  void Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) override;
  void StartArchiveCleanup(int32_t daysToKeep) override;
  void StartConsistencyCheck() override;
  CStr GetOperationReportXML() override;
  OperationReport* GetOperationReport(OperationReport* report) override;
  bool HasAccess(int32_t access) override;

  // What the test reads back.
  const std::vector<std::string>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  const std::map<std::string, Node>& Nodes() const { return nodes_; }
  const Node* Find(const std::string& path) const;

  // Settings of the fake.
  int32_t accessBits = kAccessRead | kAccessWrite;
  uint32_t blockSize = 4096;
  int64_t now = 1000;  // modified time of what the operations write
  // The next call of the named operation throws this instead of running.
  void FailNext(const std::string& operation, const ZVException& failure);

 private:
  void Record(const char* operation, const CStr& path, const CStr* other = nullptr);
  void CheckWriteAccess() const;
  void Notify(const CStr& path, bool isDirectory, int32_t changeType, const CStr& otherPath = CStr());
  std::vector<std::string> ChildrenOf(const std::string& folder, bool recursive) const;

  std::map<std::string, Node> nodes_;
  std::vector<std::string> calls_;
  std::map<std::string, ZVException> failures_;
};
