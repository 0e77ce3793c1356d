// The fake manager with a backup vault to restore from: scripted answers of
// the vault and machine calls the restore windows make, on top of
// FakeManager's recording and chosen failures (each call goes through
// FakeManager first, so it is recorded and fails as the test chose).
//
//   backups          GetBackupList, in this order
//   listings         GetBackupDirectoryListing by path: (name, folder, size)
//   sizes            GetBackupDirectorySize by path: files and bytes
//   openAnswers      OpenBackupVaultForRestore, one per call (then 100)
//   localFolders     GetLocalDirectoryListing by path (folders)
//   createAnswers    CreateLocalDirectory, one per call (then true)
//   platform         GetPlatform
// StartBlockBackupRestore keeps the list it is handed (restored).
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_VAULTFAKEMANAGER_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_VAULTFAKEMANAGER_H

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/BackupInfo.h"
#include "backup/RestoreFileList.h"
#include "onlinedisk/DirectoryList.h"
#include "support/monitor/FakeManager.h"

class VaultFakeManager : public FakeManager {
 public:
  struct Listed {
    std::string name;
    bool folder = false;
    int64_t size = 0;
    int64_t modifiedTime = 0;
  };

  using FakeManager::FakeManager;

  std::vector<BackupInfo> backups;
  std::map<std::string, std::vector<Listed>> listings;
  std::map<std::string, std::pair<int32_t, int64_t>> sizes;
  std::deque<int32_t> openAnswers;
  std::map<std::string, std::vector<std::string>> localFolders;
  std::deque<bool> createAnswers;
  int32_t platform = 2;
  std::unique_ptr<RestoreFileList> restored;

  BackupInfoList* GetBackupList(int32_t bucketID, const char* guid) override {
    delete FakeManager::GetBackupList(bucketID, guid);
    auto list = std::make_unique<BackupInfoList>();
    for (const BackupInfo& backup : backups) {
      auto* copy = new BackupInfo();
      copy->backupID = backup.backupID;
      copy->startTime = backup.startTime;
      list->Append(copy);
    }
    return list.release();
  }

  DirectoryList* GetBackupDirectoryListing(int32_t bucketID, const char* guid, int32_t backupID, const char* path,
                                           bool dirs, bool files) override {
    delete FakeManager::GetBackupDirectoryListing(bucketID, guid, backupID, path, dirs, files);
    auto list = std::make_unique<DirectoryList>();
    const auto found = listings.find(path != nullptr ? path : "");
    if (found == listings.end()) return list.release();
    for (const Listed& entry : found->second) {
      if (entry.folder ? !dirs : !files) continue;
      list->AddEntry(entry.name.c_str(), entry.folder, entry.size, entry.modifiedTime, 0);
    }
    return list.release();
  }

  void GetBackupDirectorySize(int32_t bucketID, const char* guid, int32_t backupID, const char* path, bool subdirs,
                              int32_t& fileCount, int64_t& totalSize) override {
    FakeManager::GetBackupDirectorySize(bucketID, guid, backupID, path, subdirs, fileCount, totalSize);
    const auto found = sizes.find(path != nullptr ? path : "");
    if (found == sizes.end()) return;
    fileCount = found->second.first;
    totalSize = found->second.second;
  }

  int32_t OpenBackupVaultForRestore(int32_t bucketID, const char* guid, bool open) override {
    FakeManager::OpenBackupVaultForRestore(bucketID, guid, open);
    if (openAnswers.empty()) return 100;
    const int32_t answer = openAnswers.front();
    openAnswers.pop_front();
    return answer;
  }

  DirectoryList* GetLocalDirectoryListing(const char* path, bool includeFiles) override {
    delete FakeManager::GetLocalDirectoryListing(path, includeFiles);
    auto list = std::make_unique<DirectoryList>();
    const auto found = localFolders.find(path != nullptr ? path : "");
    if (found == localFolders.end()) return list.release();
    for (const std::string& name : found->second) list->AddEntry(name.c_str(), true, 0, 0, 0);
    return list.release();
  }

  bool CreateLocalDirectory(const char* path) override {
    FakeManager::CreateLocalDirectory(path);
    if (createAnswers.empty()) return true;
    const bool answer = createAnswers.front();
    createAnswers.pop_front();
    return answer;
  }

  int32_t GetPlatform() override {
    FakeManager::GetPlatform();
    return platform;
  }

  void StartBlockBackupRestore(int32_t bucketID, const char* guid, RestoreFileList* list) override {
    restored.reset(list);
    FakeManager::StartBlockBackupRestore(bucketID, guid, new RestoreFileList());
  }
};

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_VAULTFAKEMANAGER_H
