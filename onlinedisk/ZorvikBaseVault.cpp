// The vault-storage operations of layers that cannot hold a backup vault.
#include "core/ZVException.h"
#include "onlinedisk/ZorvikBase.h"

#define ZORVIK_NO_VAULT() ZV_THROW(xNotImplemented, "%s", "This online disk cannot hold backup vaults")

BackupVaultInfoList* ZorvikBase::GetBackupVaultList() { ZORVIK_NO_VAULT(); }
BackupDatabaseInfoList* ZorvikBase::GetBackupDatabases(const CStr&) { ZORVIK_NO_VAULT(); }
BackupGCJournalInfoList* ZorvikBase::GetBackupGCJournals(const CStr&) { ZORVIK_NO_VAULT(); }
void ZorvikBase::ReadBackupDatabase(const CStr&, int32_t, bool, ZorvikReadDataCallback, void*, int32_t) {
  ZORVIK_NO_VAULT();
}
int64_t ZorvikBase::WriteBackupDatabase(const CStr&, int32_t, int32_t, bool, int64_t, ZorvikGetDataCallback, void*,
                                        int32_t) {
  ZORVIK_NO_VAULT();
}
void ZorvikBase::ReadChunkFile(const CStr&, int64_t, ZorvikReadDataCallback, void*, int32_t) { ZORVIK_NO_VAULT(); }
void ZorvikBase::WriteChunkFile(const CStr&, int64_t, int64_t, ZorvikGetDataCallback, void*, int32_t) {
  ZORVIK_NO_VAULT();
}
void ZorvikBase::DeleteChunkFile(const CStr&, int64_t, int32_t) { ZORVIK_NO_VAULT(); }
void ZorvikBase::WriteBackupInfo(const CStr&, const CStr&, const CStr&, const CStr&, int64_t, const CStr*, const CStr*,
                                 const CStr*) {
  ZORVIK_NO_VAULT();
}
void ZorvikBase::DeleteEntireBackup(const CStr&, int32_t) { ZORVIK_NO_VAULT(); }
void ZorvikBase::DeleteBackupDatabase(const CStr&, int32_t, int32_t) { ZORVIK_NO_VAULT(); }
ChunkFileInfoList* ZorvikBase::GetChunkFileList(const CStr&, int32_t) { ZORVIK_NO_VAULT(); }
std::set<int64_t> ZorvikBase::CheckStorageForChunks(const CStr&, std::set<int64_t>&) { ZORVIK_NO_VAULT(); }
CStr ZorvikBase::GCStart(const CStr&, int32_t) { ZORVIK_NO_VAULT(); }
void ZorvikBase::GCCreateChunk(const CStr&, int64_t, int32_t) { ZORVIK_NO_VAULT(); }
bool ZorvikBase::GCDownloadAndRepackChunk(const CStr&, const CStr&, int64_t, const CStr&, int32_t) {
  ZORVIK_NO_VAULT();
}
bool ZorvikBase::GCUploadChunk(const CStr&, const CStr&, int64_t, int32_t) { ZORVIK_NO_VAULT(); }
void ZorvikBase::GCComplete(const CStr&, int32_t) { ZORVIK_NO_VAULT(); }
bool ZorvikBase::CanRunValidation() { ZORVIK_NO_VAULT(); }
