// InMemoryLayout: a bucket layout held in memory under the real base and bulk
// layers, for tests of what those layers add (caches, access checks, active
// operations, logs, events, the version archive, the slow copy).
//
// The six layout operations and the three directory-provider calls work on a
// map of nodes keyed by path (the root is implied). Each node carries a
// version counter that changes with every change of the node (a folder's
// also with every change of its entries); the version is the version stamp
// the caches keep. Every layout call is counted by name ("NetworkReadFile",
// "NetworkWriteFile", ...); a failure can be scripted for the next call of a
// name, optionally after a number of bytes (reads deliver, writes pull that
// many first). Overwrites and deletes archive the old version the way the
// older layouts do: a copy through CopyMovePath.
//
// Invariants:
//   1. Every path in the map has its parent in the map (or the root).
//   2. The map is changed and read only under lock_.
//
// Threads: any; the slow copy's readers call in from the pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "onlinedisk/ZorvikBulk.h"

class InMemoryLayout : public ZorvikBulk {
 public:
  struct Node {
    bool isDirectory = false;
    std::string content;
    CStr attributes;
    int64_t modifiedTime = 0;
    int64_t version = 0;
  };
  struct ScriptedFailure {
    int32_t code = 0;
    int32_t status = 0;         // HTTP status for code 9
    int64_t afterBytes = 0;     // bytes delivered or pulled before the failure
    int32_t times = 1;          // how many calls fail
    bool ignoreCancel = false;  // a read that hangs until released, ignoring its cancel flag
  };

  InMemoryLayout();
  ~InMemoryLayout() override;

  // Set-up without counting or events; parents must exist.
  void AddFolder(const std::string& path, int64_t modifiedTime = 100);
  void AddFile(const std::string& path, const std::string& content, int64_t modifiedTime = 100);
  std::optional<Node> Find(const std::string& path);
  std::map<std::string, Node> Snapshot();

  int32_t Calls(const std::string& operation);
  void ResetCalls();
  void FailNext(const std::string& operation, const ScriptedFailure& failure);
  // A read of the path blocks (ignoring its cancel flag) until ReleaseReads;
  // the destructor waits for such reads.
  void HoldReads(const std::string& path);
  void ReleaseReads();
  int32_t HeldReaders() const { return heldReaders_.load(); }

  // Server-side copies fail for every file (the slow copy then runs).
  bool failFastCopy = false;
  // Bytes per delivered block.
  uint32_t blockSize = 4096;
  // Called on the reading thread before each block of a read is delivered,
  // with the block's offset (a test's way to act in the middle of a transfer).
  std::function<void(int64_t offset)> beforeReadBlock;
  // Told of every folder written back (may outlive the layout).
  std::function<void(const std::string& path)> onFlush;
  // Called on the checking thread inside each consistency check (set it
  // before the check is queued).
  std::function<void()> duringConsistencyCheck;

  // --- ZorvikAPI / ZorvikBase -----------------------------------------------------------
  void CreateDirectoryW(const CStr& path, int32_t logID) override;
  void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) override;
  void RunConsistencyCheck(int32_t& checked, int32_t& fixed, int32_t& failed, int32_t& other) override;
  void SetInitialConfiguration(BucketConfig* config, RemoteRequestSigner* signer, BandwidthReporter* reporter) override;
  void NetworkWriteFile(const CStr& path, int64_t size, const CStr* attributes, ZorvikGetDataCallback source,
                        void* sourceContext, ActiveOperation& operation, int64_t* bytesSent, CStr* etag, int32_t logID,
                        BackupJobConfig* jobConfig) override;
  void NetworkReadFile(const CStr& path, NetworkDataCallback onData, HeaderCallback onHeaders, void* context,
                       CStr* versionStamp) override;
  void NetworkDeleteFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) override;
  void NetworkDeleteEmptyDirectory(const DirectoryEntry& entry, int32_t logID) override;
  CStr GetMetadataPrefix() override { return CStr("x-amz-meta-"); }
  void SetupKeyManager() override { Count("SetupKeyManager"); }
  CStr GetObjectNameForReadFile(const CStr& path, CStr* versionStamp) override;
  void FastFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation, bool noCache,
                    bool move, int32_t logID) override;

  // --- IDirectoryProvider ---------------------------------------------------------------------
  DirectoryList* GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool& markDirty) override;
  bool CheckPathModified(const CStr& path, bool isDirectory, CStr& etag, int64_t* lastModified) override;
  void FlushDirtyDirectory(const CStr& path, CStr& etag) override;

  using ZorvikBase::HandleFailure;
  using ZorvikBase::WaitUntilIdle;

 private:
  void Count(const std::string& operation);
  // Throws the scripted failure of operation when one is due at bytes.
  void MaybeFail(const std::string& operation, int64_t bytes);
  std::optional<ScriptedFailure> TakeFailure(const std::string& operation);
  void Touch(const std::string& path);  // new version of path and its parent
  void ArchiveIfWanted(const CStr& path, const Node& old, int32_t logID, bool isDelete, BackupJobConfig* jobConfig);
  DirectoryEntry* MakeEntry(DirectoryList& list, const std::string& path, const Node& node);

  std::mutex lock_;
  std::map<std::string, Node> nodes_;
  int64_t nextVersion_ = 1;
  std::map<std::string, int32_t> calls_;
  std::map<std::string, ScriptedFailure> failures_;
  std::string heldPath_;
  bool holding_ = false;
  std::condition_variable holdWake_;
  std::atomic<int32_t> heldReaders_{0};
};
