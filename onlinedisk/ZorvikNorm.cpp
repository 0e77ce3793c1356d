#include "onlinedisk/ZorvikNorm.h"

#include <string_view>

#include "core/ZVException.h"
#include "core/ZorvikUnicode.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

bool HasNonAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

ZorvikAPI* CheckedDisk(ZorvikAPI* onlineDisk) {
  ZV_ASSERT(NULL != onlineDisk);
  return onlineDisk;
}

}  // namespace

ZorvikNorm::ZorvikNorm(ZorvikAPI* onlineDisk, int32_t callerForm, bool keepStoredNames)
    : callerForm_(callerForm),
      otherForm_(1 - callerForm),
      keepStoredNames_(keepStoredNames),
      disk_(CheckedDisk(onlineDisk)) {}

ZorvikNorm::~ZorvikNorm() = default;

CStr ZorvikNorm::NormalizePathForDisk(const CStr& path) {
  if (!HasNonAscii(path.View())) return path;
  if (disk_->PathExists(path)) return path;
  const CStr other = ZorvikUnicode::NormalizePath(path, IsDecomposed(otherForm_));
  if (other != path && disk_->PathExists(other)) return other;

  // Something new: it takes the form of its parent on the disk.
  int32_t form = newNameForm_;
  const std::string_view view = path.View();
  const size_t slash = view.rfind(kRemotePathSeparator);
  const CStr parent(slash == std::string_view::npos ? CStr() : CStr(std::string(view.substr(0, slash)).c_str()));
  if (HasNonAscii(parent.View())) {
    if (disk_->PathExists(parent)) {
      form = callerForm_;
    } else {
      const CStr otherParent = ZorvikUnicode::NormalizePath(parent, IsDecomposed(otherForm_));
      if (otherParent != parent && disk_->PathExists(otherParent)) form = otherForm_;
    }
  }
  if (form == callerForm_) return path;
  return ZorvikUnicode::NormalizePath(path, IsDecomposed(form));
}

void ZorvikNorm::CreateDirectoryW(const CStr& path, int32_t logID) {
  disk_->CreateDirectoryW(NormalizePathForDisk(path), logID);
}

void ZorvikNorm::ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked,
                          bool noCache, int32_t logID) {
  disk_->ReadFile(NormalizePathForDisk(path), callback, context, untracked, noCache, logID);
}

void ZorvikNorm::WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context,
                           bool noCache, bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag,
                           int32_t logID, BackupJobConfig* jobConfig) {
  disk_->WriteFile(NormalizePathForDisk(path), size, callback, context, noCache, untracked, attributes, bytesSent,
                   etag, logID, jobConfig);
}

DirectoryEntry* ZorvikNorm::GetDirectoryEntry(const CStr& path) {
  DirectoryEntry* entry = disk_->GetDirectoryEntry(path);
  if (entry != nullptr || !HasNonAscii(path.View())) return entry;
  const CStr other = ZorvikUnicode::NormalizePath(path, IsDecomposed(otherForm_));
  if (other == path) return nullptr;
  entry = disk_->GetDirectoryEntry(other);
  if (entry != nullptr && !keepStoredNames_) entry->SetName(path.c_str());
  return entry;
}

DirectoryList* ZorvikNorm::GetDirectoryListing(const CStr& path, bool* exists) {
  bool found = false;
  DirectoryList* list = disk_->GetDirectoryListing(path, &found);
  if (!found) {
    if (!HasNonAscii(path.View())) {
      if (exists != nullptr) *exists = false;
      return list;
    }
    delete list;
    list = disk_->GetDirectoryListing(ZorvikUnicode::NormalizePath(path, IsDecomposed(otherForm_)), &found);
    if (!found) {
      if (exists != nullptr) *exists = false;
      return list;
    }
  }
  for (DirectoryEntry* entry = keepStoredNames_ ? nullptr : list->GetHead(); entry != nullptr; entry = entry->next) {
    if (entry->fileName == nullptr || !HasNonAscii(entry->fileName)) continue;
    const CStr name(entry->fileName);
    const CStr inCallerForm = ZorvikUnicode::NormalizePath(name, IsDecomposed(callerForm_));
    if (inCallerForm != name) entry->SetName(inCallerForm.c_str());
  }
  if (exists != nullptr) *exists = true;
  return list;
}

void ZorvikNorm::SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) {
  disk_->SetFileAttributesW(NormalizePathForDisk(path), attributes, logID);
}

void ZorvikNorm::CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move,
                              bool copyOption, int32_t logID) {
  const CStr from = NormalizePathForDisk(source);
  CStr to = NormalizePathForDisk(destination);
  // A move to another Unicode spelling of the entry's own name: the entry
  // takes the spelling given (mapped to the stored one, it would be moved
  // onto itself).
  if (move && to == from && destination != from) {
    const std::string_view view = destination.View();
    const size_t slash = view.rfind(kRemotePathSeparator);
    if (slash != std::string_view::npos) {
      const CStr parent(std::string(view.substr(0, slash)).c_str());
      to = CStrFormat("%!/%s", parent.IsEmpty() ? parent : NormalizePathForDisk(parent),
                      std::string(view.substr(slash + 1)).c_str());
    }
  }
  disk_->CopyMovePath(from, to, overwrite, move, copyOption, logID);
}

void ZorvikNorm::Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) {
  disk_->Delete(NormalizePathForDisk(path), logID, jobConfig);
}

void ZorvikNorm::StartArchiveCleanup(int32_t) { disk_->StartArchiveCleanup(-1); }

void ZorvikNorm::StartConsistencyCheck() { disk_->StartConsistencyCheck(); }

CStr ZorvikNorm::GetOperationReportXML() { return disk_->GetOperationReportXML(); }

OperationReport* ZorvikNorm::GetOperationReport(OperationReport* report) { return disk_->GetOperationReport(report); }

bool ZorvikNorm::HasAccess(int32_t access) { return disk_->HasAccess(access); }
