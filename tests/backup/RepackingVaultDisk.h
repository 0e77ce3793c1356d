// An online disk that holds one backup vault in memory, for the tests of
// garbage collection and chunk validation without a storage peer: chunk
// objects by id, database versions and journals by number, and the
// collection session of the client-side repacker (GarbageCollectionHelper,
// with the test's pauses and online check) over those chunk objects.
//
// Every collection call, chunk deletion and database write is recorded in order
// ("start", "create 5", "repack 1", "upload 5", "complete", "journal 4",
// "database 4", "delete 1").
// Scripts: chunk writes that fail (code per chunk id, every attempt), upload
// and repack calls that answer false as a server-side session may, a hook
// before each recorded call, failing version uploads, and whether validation
// is allowed.
//
// Threads: called by the vault's worker; the test reads between runs.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backup/GarbageCollectionHelper.h"
#include "core/ZVException.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/InMemoryLayout.h"

class RepackingVaultDisk : public InMemoryLayout {
 public:
  RepackingVaultDisk() {
    GarbageCollectionHelper::Hooks hooks;
    hooks.sleepMs = [this](uint32_t) { ++pauses; };
    hooks.isOnline = [] { return true; };
    helper.SetHooks(hooks);
  }

  // --- what the test looks at and scripts -----------------------------------------------------
  std::map<int64_t, std::string> chunks;
  std::map<int32_t, std::string> databases;
  std::set<int32_t> journals;
  std::vector<std::string> calls;
  std::map<int64_t, int32_t> failingWrites;  // chunk id -> code of every write attempt
  std::set<int64_t> falseUploads;            // GCUploadChunk answers false
  std::set<int64_t> falseRepacks;            // GCDownloadAndRepackChunk answers false
  std::function<void(const std::string& call)> beforeCall;
  bool validationAllowed = true;
  bool failDatabaseWrites = false;  // version uploads fail (journals do not)
  int32_t pauses = 0;
  GarbageCollectionHelper helper;

  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& c : calls) {
      if (c.rfind(prefix, 0) == 0) found.push_back(c);
    }
    return found;
  }

  // --- vault storage -------------------------------------------------------------------------
  void ReadChunkFile(const CStr&, int64_t chunkID, ZorvikReadDataCallback consumer, void* context,
                     int32_t) override {
    const auto found = chunks.find(chunkID);
    if (found == chunks.end()) throw ZVException(ZVCode::xFileNotFound);
    ZorvikReadProgress progress;
    progress.context = context;
    progress.totalSize = static_cast<int64_t>(found->second.size());
    const std::string body = found->second;
    for (size_t at = 0; at < body.size(); at += kPiece) {
      consumer(body.data() + at, static_cast<uint32_t>(std::min(kPiece, body.size() - at)), progress);
    }
  }

  void WriteChunkFile(const CStr&, int64_t chunkID, int64_t size, ZorvikGetDataCallback source, void* context,
                      int32_t) override {
    const auto failing = failingWrites.find(chunkID);
    if (failing != failingWrites.end()) {
      throw ZVException(failing->second, __FILE__, __LINE__, "RepackingVaultDisk", "xScripted", nullptr,
                        CStrFormat("chunk %lld", chunkID));
    }
    std::string body = ReadAll(source, context);
    if (static_cast<int64_t>(body.size()) != size) throw ZVException(ZVCode::xFailed);
    chunks[chunkID] = std::move(body);
  }

  void DeleteChunkFile(const CStr&, int64_t chunkID, int32_t) override {
    Record("delete " + std::to_string(chunkID));
    chunks.erase(chunkID);
  }

  std::set<int64_t> CheckStorageForChunks(const CStr&, std::set<int64_t>& wanted) override {
    std::set<int64_t> missing;
    for (const int64_t id : wanted) {
      if (chunks.count(id) == 0) missing.insert(id);
    }
    wanted.clear();
    return missing;
  }

  int64_t WriteBackupDatabase(const CStr&, int32_t index, int32_t, bool journal, int64_t, ZorvikGetDataCallback source,
                              void* context, int32_t) override {
    if (journal) {
      Record("journal " + std::to_string(index));
      journals.insert(index);
      return 0;
    }
    Record("database " + std::to_string(index));
    if (failDatabaseWrites) throw ZVException(ZVCode::xFileWriteFailed);
    databases[index] = ReadAll(source, context);
    return static_cast<int64_t>(databases[index].size());
  }

  BackupDatabaseInfoList* GetBackupDatabases(const CStr& vaultGUID) override {
    auto* list = new BackupDatabaseInfoList();
    for (const auto& [index, body] : databases) {
      auto* d = new BackupDatabaseInfo();
      d->backupGUID = vaultGUID;
      d->index = index;
      d->size = static_cast<int64_t>(body.size());
      list->Append(d);
    }
    return list;
  }

  void DeleteBackupDatabase(const CStr&, int32_t index, int32_t) override { databases.erase(index); }

  // --- the collection session ------------------------------------------------------------------
  CStr GCStart(const CStr& vaultGUID, int32_t) override {
    Record("start");
    helper.SetSessionTarget(this, vaultGUID);
    CStr session;
    return helper.GCStart(session);
  }
  void GCCreateChunk(const CStr& session, int64_t chunkID, int32_t logID) override {
    Record("create " + std::to_string(chunkID));
    helper.GCCreateChunk(session, chunkID, logID);
  }
  bool GCDownloadAndRepackChunk(const CStr& vaultGUID, const CStr& session, int64_t chunkID, const CStr& sortMap,
                                int32_t logID) override {
    Record("repack " + std::to_string(chunkID));
    if (falseRepacks.count(chunkID) != 0) return false;
    return helper.GCDownloadAndRepackChunk(vaultGUID, session, chunkID, sortMap, logID);
  }
  bool GCUploadChunk(const CStr& vaultGUID, const CStr& session, int64_t chunkID, int32_t logID) override {
    Record("upload " + std::to_string(chunkID));
    if (falseUploads.count(chunkID) != 0) return false;
    return helper.GCUploadChunk(vaultGUID, session, chunkID, logID);
  }
  void GCComplete(const CStr& session, int32_t logID) override {
    Record("complete");
    helper.GCComplete(session, logID, this);
  }
  bool CanRunValidation() override { return validationAllowed; }

 private:
  static constexpr size_t kPiece = 65536;

  void Record(const std::string& call) {
    calls.push_back(call);
    if (beforeCall) beforeCall(call);
  }

  static std::string ReadAll(ZorvikGetDataCallback source, void* context) {
    std::string body;
    char buffer[kPiece];
    uint32_t n = 0;
    while (source != nullptr && source(buffer, n, kPiece, context)) body.append(buffer, n);
    return body;
  }
};
