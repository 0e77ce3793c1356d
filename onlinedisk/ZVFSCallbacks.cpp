// The network drive's request handlers; see ZVFSCallbacks.h.
#include "onlinedisk/ZVFSCallbacks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUnicode.h"
#include "onlinedisk/DirectoryEntry.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZVFS.h"
#include "onlinedisk/ZVFSCache.h"
#include "onlinedisk/ZVFSError.h"
#include "onlinedisk/ZVFSFile.h"
#include "onlinedisk/ZorvikNorm.h"

namespace {

constexpr size_t kMaxNameBytes = 1023;
constexpr size_t kMaxLabelBytes = 33;
constexpr int64_t kFileTimeOffsetSeconds = 11644473600;
constexpr const char* kArchiveFolder = "/~VersionArchive";

// Logs "<handler> entered" and "<handler> exited".
class HandlerTrace {
 public:
  explicit HandlerTrace(const char* name) : name_(name) { ZTRACE(5, "%s entered", name_); }
  ~HandlerTrace() { ZTRACE(5, "%s exited", name_); }
  HandlerTrace(const HandlerTrace&) = delete;
  HandlerTrace& operator=(const HandlerTrace&) = delete;

 private:
  const char* name_;
};

// The disk path of a drive name: the root is "", others keep their "/".
bool ToDiskPath(const CStr& name, CStr* path) {
  if (name.Length() > kMaxNameBytes) return false;
  *path = (name.IsEmpty() || name.View() == "/") ? CStr() : name;
  return true;
}

uint32_t LocalError(int error) { return kZVFSErrorLocalFlag | static_cast<uint32_t>(error != 0 ? error : EIO); }

// Whether the storage itself said that a path does not exist.
bool IsNotFound(const ZVException& e) {
  return e.GetCode() == ZVCode::xFileNotFound || (e.GetCode() == ZVCode::xHTTPBadResult && e.GetResultCode() == 404);
}

// A failure to reach the storage, or a request the program gave up: the
// drive's answer, else 0. Never "no such file": scripts and sync tools take
// that for a deletion.
uint32_t StorageFailure(const ZVException& e) {
  if (e.GetCode() == ZVCode::xOperationAborted) return LocalError(EINTR);
  if (e.IsNetworkError()) return kZVFSErrorMediumNotAccessible;
  return 0;
}

// The drive numbers of a caught disk failure: "no such file" only when the
// storage said so, a refused key as access denied, anything else (the
// storage unreachable or failing) as an I/O error.
uint32_t MapByCode(const ZVException& e) {
  if (e.GetCode() == ZVCode::xUnknownEncryptionKey) return kZVFSErrorAccessDenied;
  if (IsNotFound(e)) return kZVFSErrorFileNotFound;
  const uint32_t failure = StorageFailure(e);
  return failure != 0 ? failure : kZVFSErrorMediumNotAccessible;
}

uint32_t FromCacheError(const ZVFSError& e) {
  return e.GetSystemError() != 0 ? LocalError(e.GetSystemError()) : e.GetCode();
}

CStr Parent(const CStr& path) {
  const size_t slash = path.View().rfind('/');
  return slash == std::string_view::npos ? CStr() : CStr(std::string(path.View().substr(0, slash)).c_str());
}

const char* BaseName(const CStr& path) {
  const char* slash = std::strrchr(path.c_str(), '/');
  return slash != nullptr ? slash + 1 : path.c_str();
}

// The entry of a path: the exact name first, else regardless of case (root:
// a folder entry); null when there is none. variant (may be null) tells that
// the entry found is stored under another name: one differing in case or
// only in its Unicode form. Listings show every name as stored, byte for
// byte, so a file's own stored spelling is never a variant of itself. Any
// other spelling does not exist for anything that creates, replaces or
// renames, as on a local folder, where the two would be two files. Throws
// what the disk throws.
DirectoryEntryPtr LookUp(ZVFS* drive, const CStr& path, bool* variant = nullptr) {
  if (variant != nullptr) *variant = false;
  if (path.IsEmpty()) return DirectoryEntryPtr(new DirectoryEntry("", true, 0, 0, 0));
  DirectoryEntryPtr entry(drive->GetDisk()->GetDirectoryEntry(path));
  if (!entry) entry.reset(drive->GetDirectoryEntryCaseInsensitivePath(path));
  if (entry && variant != nullptr) {
    *variant = std::strcmp(entry->GetBaseName(), BaseName(path)) != 0;
  }
  return entry;
}

// Whether a file is open (created and not uploaded yet) under path or under
// its other Unicode form.
bool IsOpenUnderAnySpelling(ZVFS* drive, const CStr& path) {
  if (drive->GetCache()->GetOpenFileInfo(path, nullptr, nullptr)) return true;
  for (const bool decomposed : {false, true}) {
    const CStr other = ZorvikUnicode::NormalizePath(path, decomposed);
    if (other != path && drive->GetCache()->GetOpenFileInfo(other, nullptr, nullptr)) return true;
  }
  return false;
}

// One reference to an open file's context, dropped at the end of the scope
// (the last one closes the file: a changed copy is uploaded then, and kept
// in "FailedUploads" when that fails, which the cache reports).
class HeldFile {
 public:
  HeldFile(ZVFS* drive, ZVFSFile* file) : drive_(drive), file_(file) {}
  ~HeldFile() {
    if (file_ == nullptr) return;
    try {
      drive_->GetCache()->CloseFile(file_);
    } catch (const ZVFSError&) {
    }
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ZVFSFile* get() const { return file_; }

 private:
  ZVFS* drive_;
  ZVFSFile* file_;
};

// The entry's path in the disk's spelling (the path asked for when the
// entry does not carry one).
CStr SpellingOf(const DirectoryEntry* entry, const CStr& path) {
  return (entry->fileName != nullptr && entry->fileName[0] != '\0') ? CStr(entry->fileName) : path;
}

// path with its parent in the disk's spelling, when the parent exists.
CStr WithParentSpelling(ZVFS* drive, const CStr& path) {
  const CStr parent = Parent(path);
  if (parent.IsEmpty()) return path;
  DirectoryEntryPtr entry = LookUp(drive, parent);
  if (!entry) return path;
  const CStr spelled = SpellingOf(entry.get(), parent);
  if (spelled.View() == parent.View()) return path;
  return CStrFormat("%!/%s", spelled, BaseName(path));
}

// The listing of a folder regardless of case; exists false (and an empty
// listing) when there is no such folder.
DirectoryList* ListFolder(ZVFS* drive, const CStr& path, bool* exists) {
  *exists = false;
  std::unique_ptr<DirectoryList> listing(drive->GetDisk()->GetDirectoryListing(path, exists));
  if (listing && *exists) return listing.release();
  DirectoryEntryPtr entry(drive->GetDirectoryEntryCaseInsensitivePath(path));
  if (entry && entry->isDirectory) {
    listing.reset(drive->GetDisk()->GetDirectoryListing(SpellingOf(entry.get(), path), exists));
    if (listing && *exists) return listing.release();
  }
  *exists = false;
  return new DirectoryList;
}

uint32_t WattrOf(const CStr& attributes) {
  const char* text = attributes.GetAttribute("wattr");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : kZVFSNoAttributes;
}

int64_t TimeOf(const CStr& attributes, const char* name, int64_t fallback) {
  const char* text = attributes.GetAttribute(name);
  return text != nullptr ? std::strtoll(text, nullptr, 10) : fallback;
}

// Attributes, times and size of an entry (may be null) and what the cache
// knows of its open copy.
void Describe(ZVFS* drive, const DirectoryEntry* entry, const CStr& path, bool directory, ZVFSEntryInfo* out) {
  int64_t size = -1;
  CStr pending;
  const bool open = drive->GetCache()->GetOpenFileInfo(path, &size, &pending);
  if (open && !pending.IsEmpty()) {
    const int64_t fallback = entry != nullptr ? entry->GetModifiedTime(0) : drive->GetCache()->Now();
    out->attributes = MakeFileAttributeMask(WattrOf(pending), directory);
    out->creationTime = ZVFSToFileTime(TimeOf(pending, "ctime", fallback));
    out->lastWriteTime = ZVFSToFileTime(TimeOf(pending, "mtime", fallback));
  } else if (entry != nullptr) {
    const int64_t modified = entry->GetModifiedTime(0);
    out->attributes = MakeFileAttributeMask(entry->GetWindowsAttributes(kZVFSNoAttributes), directory);
    out->creationTime = ZVFSToFileTime(entry->GetCreationTime(modified));
    // A folder's time moves on when its entries change through the drive.
    const int64_t changed = directory ? drive->GetEntriesChangedTime(path) : 0;
    out->lastWriteTime = ZVFSToFileTime(std::max(entry->GetWriteTime(modified), changed));
  }
  int64_t length = 0;
  if (directory) {
    length = 0;
  } else if (size > 0) {
    length = size;
  } else if (entry != nullptr) {
    length = entry->fileSize > 0 ? entry->fileSize : 0;
  }
  out->endOfFile = out->allocationSize = length;
}

char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool FirstVendorMatches(const CStr& process, const char* const (*pairs)[2], size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (std::strstr(process.c_str(), pairs[i][0]) != nullptr) {
      return std::strstr(process.c_str(), pairs[i][1]) != nullptr;
    }
  }
  return false;
}

// A read or write needs an open file and its local copy: 0 when it has
// them, else the error (nullMessage logged without a context).
uint32_t PrepareCopy(ZVFS* drive, ZVFSFileInfo* info, const char* nullMessage, int64_t offset, uint32_t length) {
  if (info->context == nullptr) {
    ZTRACE(5, CStrFormat("ZVFS Callback: %s", nullMessage).c_str(), info->name, static_cast<long long>(offset),
           static_cast<int32_t>(length));
    return kZVFSErrorNotSupported;
  }
  try {
    drive->GetCache()->CacheFileIfNeeded(info->context, false, nullptr);
  } catch (const ZVFSError& e) {
    return FromCacheError(e);
  }
  return 0;
}

}  // namespace

int64_t ZVFSToFileTime(int64_t unixSeconds) { return (unixSeconds + kFileTimeOffsetSeconds) * 10000000; }
int64_t ZVFSFromFileTime(int64_t fileTime) { return (fileTime - 116444736000000000) / 10000000; }

bool ZVFSMatchesMask(const char* name, const char* mask) {
  if (mask == nullptr || mask[0] == '\0' || std::strcmp(mask, "*") == 0 || std::strcmp(mask, "*.*") == 0) {
    return true;
  }
  std::string pattern(mask);
  if (pattern.size() > 1 && pattern.back() == '.') pattern.pop_back();
  // Iterative wildcard match with one back-tracking point.
  const char* n = name;
  const char* p = pattern.c_str();
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n != '\0') {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p != '\0' && (*p == '?' || LowerASCII(*p) == LowerASCII(*n))) {
      ++p;
      ++n;
    } else if (star != nullptr) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

bool ZVFSIsBlockedScanner(const CStr& process) {
  static const char* const kScanners[][2] = {
      {"McAfee", "mcods.exe"}, {"Norton", "ccSvcHst.exe"}, {"Trend", "SfCtlCom.exe"}, {"AVG", "avgcsrvx.exe"},
      {"ESET", "ekrn.exe"},    {"Kaspersky", "avp.exe"},  {"Microsoft", "msseces.exe"}};
  const bool blocked = FirstVendorMatches(process, kScanners, sizeof(kScanners) / sizeof(kScanners[0]));
  if (blocked) {
    ZTRACE(5, "ZVFS: Blocked anti-virus scan to conserve bandwidth: \"%!\"", process);
  } else {
    ZTRACE(5, "ZVFS: Allowed originating process \"%!\"", process);
  }
  return blocked;
}

bool ZVFSIsOfficeProgram(const CStr& process) {
  static const char* const kOffice[] = {"WINWORD.EXE", "EXCEL.EXE", "POWERPNT.EXE", "VISIO.EXE", "MSACCESS.EXE"};
  for (const char* suffix : kOffice) {
    if (process.View().ends_with(suffix)) return true;
  }
  return false;
}

uint32_t CbFsMount(ZVFS*) {
  HandlerTrace trace("CbFsMount");
  return 0;
}

uint32_t CbFsUnmount(ZVFS*) {
  HandlerTrace trace("CbFsUnmount");
  return 0;
}

uint32_t CbFsGetVolumeSize(ZVFS*, uint32_t sectorSize, int64_t* totalUnits, int64_t* availableUnits) {
  HandlerTrace trace("CbFsGetVolumeSize");
  const int64_t units = kZVFSVolumeSize / (sectorSize != 0 ? sectorSize : 512);
  *totalUnits = *availableUnits = units;
  ZTRACE(5, "ZVFS Callback: GetVolumeSize() returning AvailableAllocationUnits=%lld, TotalAllocationUnits=%lld",
         static_cast<long long>(units), static_cast<long long>(units));
  return 0;
}

uint32_t CbFsGetVolumeLabel(ZVFS* drive, CStr* label) {
  HandlerTrace trace("CbFsGetVolumeLabel");
  *label = drive->GetVolumeLabel();
  if (label->Length() >= kMaxLabelBytes) *label = CStr("Virtual Disk");
  return 0;
}

uint32_t CbFsSetVolumeLabel(ZVFS* drive, const CStr& label) {
  HandlerTrace trace("CbFsSetVolumeLabel");
  if (label.IsEmpty()) return 0;
  if (label.Length() >= kMaxLabelBytes) {
    CStr hex;
    for (char c : label.View()) hex.AppendFormat("%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    const ZVException e(ZVCode::xInvalidVolumeLabel, __FILE__, __LINE__, "CbFsSetVolumeLabel", "xInvalidVolumeLabel");
    ZREPORT(3, 2, e, "ZVFS: Could not set the volume label (%!)", hex);
    return kZVFSErrorInvalidName;
  }
  drive->SetVolumeLabel(label);
  return 0;
}

uint32_t CbFsGetVolumeId(ZVFS* drive, uint32_t* volumeId) {
  HandlerTrace trace("CbFsGetVolumeId");
  *volumeId = drive->GetVolumeId();
  return 0;
}

uint32_t CbFsCreateFile(ZVFS* drive, const CStr& name, uint32_t desiredAccess, uint32_t attributes,
                        uint32_t shareMode, ZVFSFileInfo* info) {
  HandlerTrace trace("CbFsCreateFile");
  CStr path;
  if (!ToDiskPath(name, &path)) return kZVFSErrorInvalidName;
  ZTRACE(5, "ZVFS Callback: CreateFile(\"%!\", 0x%08X, 0x%08X, 0x%08X)", path, desiredAccess, attributes, shareMode);
  if (attributes == kZVFSNoAttributes) {
    ZTRACE(3, "ZVFS: Invalid file attributes in CreateFile()");
    return kZVFSErrorAccessDenied;
  }
  try {
    if (path.IsEmpty() || LookUp(drive, path)) return kZVFSErrorFileExists;
    path = WithParentSpelling(drive, path);
    if (IsOpenUnderAnySpelling(drive, path)) return kZVFSErrorFileExists;  // created, open
    const bool directory = (attributes & kZVFSAttributeDirectory) != 0;
    uint32_t wattr = directory ? ((attributes & 0xA7) | kZVFSAttributeDirectory) : (attributes & 0xB7);
    if (!directory && wattr == 0) wattr = kZVFSAttributeNormal;
    CStr list;
    list.SetWattr(wattr);
    const int64_t now = drive->GetCache()->Now();
    list.SetAttributeInt64("ctime", now);
    list.SetAttributeInt64("mtime", now);
    if (directory) {
      drive->GetDisk()->CreateDirectoryW(path, 0);
      drive->GetDisk()->SetFileAttributesW(path, list, 0);
      drive->NoteEntriesChanged(Parent(path));
      ZTRACE(5, "ZVFS Callback: Created directory \"%!\"", path);
      return 0;
    }
    ZVFSFile* file = drive->GetCache()->OpenFile(path, shareMode);
    info->name = path;
    info->context = file;
    // The new file is uploaded once, with its data and attributes, at its
    // last close (the copy's record keeps it safe until then); meanwhile
    // the open copy answers for it.
    try {
      drive->GetCache()->CacheFileIfNeeded(file, true, nullptr);
      file->SetPendingAttributes(list);
    } catch (const ZVFSError& e) {
      info->context = nullptr;
      try {
        drive->GetCache()->CloseFile(file);
      } catch (const ZVFSError&) {
      }
      return FromCacheError(e);
    }
    drive->NoteEntriesChanged(Parent(path));
    ZTRACE(5, "ZVFS Callback: Created file \"%!\"", path);
    return 0;
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Unhandled exception in ZVFS CreateFile()");
    return kZVFSErrorCannotMake;
  }
}

uint32_t CbFsOpenFile(ZVFS* drive, const CStr& name, uint32_t desiredAccess, uint32_t attributes, uint32_t shareMode,
                      ZVFSFileInfo* info) {
  HandlerTrace trace("CbFsOpenFile");
  if (info->context != nullptr) {
    drive->GetCache()->OpenFile(info->name, shareMode);  // one more reference to the same context
    return 0;
  }
  CStr path;
  if (!ToDiskPath(name, &path)) return kZVFSErrorInvalidName;
  ZTRACE(5, "ZVFS Callback: OpenFile(\"%!\", 0x%08X, 0x%08X, 0x%08X)", path, desiredAccess, shareMode, attributes);
  DirectoryEntryPtr entry;
  bool caseVariant = false;
  try {
    entry = LookUp(drive, path, &caseVariant);
  } catch (ZVException& e) {
    e.AddStackFrame("ZVFSCallbacks", __LINE__, "CbFsOpenFile");
    ZREPORT(3, 2, e, "Could not get directory entry");
    return MapByCode(e);
  }
  if (!entry) {
    // A file created and still open is not on the disk until its last close.
    if (ZVFSFile* created = drive->GetCache()->OpenExisting(path)) {
      info->name = path;
      info->context = created;
      return 0;
    }
    return kZVFSErrorFileNotFound;
  }
  // Writing through a name that differs from the entry's only in case would
  // replace another file's content: names are case-sensitive for that.
  if (caseVariant && (desiredAccess & (kZVFSWriteData | kZVFSAppendData)) != 0) return kZVFSErrorFileExists;
  const uint32_t wattr = entry->GetWindowsAttributes(0);
  const CStr spelled = SpellingOf(entry.get(), path);
  if ((wattr & kZVFSAttributeEncrypted) != 0 && wattr != kZVFSNoAttributes) {
    const ZVException e(ZVCode::xEncryptedFilesNotSupported, __FILE__, __LINE__, "CbFsOpenFile",
                        "xEncryptedFilesNotSupported", "Encrypted file: %!", spelled);
    ZREPORT(3, 2, e,
            "Open File: Encrypted files are not supported by the native file system driver. To access %! you will "
            "need to disable the native driver in your network drive settings.",
            spelled);
    return kZVFSErrorAccessDenied;
  }
  if ((wattr & kZVFSAttributeReadOnly) != 0 && wattr != kZVFSNoAttributes &&
      (desiredAccess & (kZVFSWriteData | kZVFSAppendData)) != 0) {
    return kZVFSErrorAccessDenied;
  }
  info->name = spelled;
  if (!entry->isDirectory) {
    info->context = drive->GetCache()->OpenFile(spelled, shareMode);
    info->context->SetBaseAttributes(entry->attributes);
  }
  return 0;
}

uint32_t CbFsCloseFile(ZVFS* drive, ZVFSFileInfo* info) {
  HandlerTrace trace("CbFsCloseFile");
  if (info->context == nullptr) {
    ZTRACE(5, "ZVFS Callback: CloseFile(\"%!\") of a directory", info->name);
    return 0;
  }
  ZVFSFile* file = info->context;
  info->context = nullptr;
  try {
    drive->GetCache()->CloseFile(file);
  } catch (const ZVFSError& e) {
    return FromCacheError(e);
  }
  return 0;
}

uint32_t CbFsFlushFile(ZVFS*, ZVFSFileInfo* info) {
  HandlerTrace trace("CbFsFlushFile");
  ZTRACE(5, "ZVFS Callback: FlushFile(\"%!\")", info->name);
  return 0;
}

uint32_t CbFsGetFileInfo(ZVFS* drive, const CStr& name, ZVFSEntryInfo* out) {
  HandlerTrace trace("CbFsGetFileInfo");
  *out = ZVFSEntryInfo();
  CStr path;
  if (!ToDiskPath(name, &path)) return kZVFSErrorInvalidName;
  DirectoryEntryPtr entry;
  try {
    entry = LookUp(drive, path);
  } catch (ZVException& e) {
    if (e.GetCode() == ZVCode::xFileNotFound) return 0;
    e.AddStackFrame("ZVFSCallbacks", __LINE__, "CbFsGetFileInfo");
    ZREPORT(2, 2, e, "Failed while checking for a directory entry");
    return MapByCode(e);
  }
  const CStr spelled = entry ? SpellingOf(entry.get(), path) : path;
  int64_t size = -1;
  CStr pending;
  const bool open = drive->GetCache()->GetOpenFileInfo(spelled, &size, &pending);
  if (!entry && !(open && !pending.IsEmpty())) return 0;
  Describe(drive, entry.get(), spelled, entry ? entry->isDirectory : false, out);
  ZTRACE(5, "ZVFS Callback End: GetFileInfo(\"%!\") returning AllocationSize = %lld %s", path,
         static_cast<long long>(out->allocationSize), size > 0 ? "(uncommitted)" : "");
  out->exists = true;
  return 0;
}

uint32_t CbFsGetHandleInfo(ZVFS*, ZVFSFileInfo* info, ZVFSEntryInfo* out) {
  HandlerTrace trace("CbFsGetHandleInfo");
  *out = ZVFSEntryInfo();
  if (info == nullptr || info->context == nullptr) return kZVFSErrorFileNotFound;
  ZVFSFile* file = info->context;
  CStr attributes = file->GetPendingAttributes();
  if (attributes.IsEmpty()) attributes = file->GetBaseAttributes();
  const int64_t modified = std::max<int64_t>(TimeOf(attributes, "mtime", 1), 1);
  out->attributes = MakeFileAttributeMask(WattrOf(attributes), false);
  out->creationTime = ZVFSToFileTime(TimeOf(attributes, "ctime", modified));
  out->lastWriteTime = ZVFSToFileTime(modified);
  out->endOfFile = out->allocationSize = std::max<int64_t>(file->GetKnownSize(), 0);
  out->exists = true;
  return 0;
}

uint32_t CbFsEnumerateDirectory(ZVFS* drive, const CStr& name, ZVFSEnumeration** enumeration, const CStr& mask,
                                bool restart, const CStr& process, bool* found, ZVFSEntryInfo* out) {
  HandlerTrace trace("CbFsEnumerateDirectory");
  *found = false;
  std::unique_lock<std::mutex> hold(drive->EnumerationLock());
  if (restart && *enumeration != nullptr) {
    ZTRACE(5, "ZVFS Callback: EnumerateDirectory(\"%!\") restarted", (*enumeration)->path);
    delete (*enumeration)->listing;
    delete *enumeration;
    *enumeration = nullptr;
  }
  if (*enumeration == nullptr) {
    CStr path;
    if (!ToDiskPath(name, &path)) return kZVFSErrorInvalidName;
    if (path.IsEmpty() && ZVFSIsBlockedScanner(process)) return kZVFSErrorAccessDenied;
    std::unique_ptr<DirectoryList> listing;
    bool exists = false;
    // The listing may wait for the storage: other enumerations go on
    // meanwhile (this one's state is not made yet).
    hold.unlock();
    try {
      listing.reset(ListFolder(drive, path, &exists));
    } catch (ZVException& e) {
      e.AddStackFrame("ZVFSCallbacks", __LINE__, "CbFsEnumerateDirectory");
      ZREPORT(3, 2, e, "Could not get directory listing");
      return MapByCode(e);
    }
    hold.lock();
    if (!exists) return kZVFSErrorFileNotFound;
    auto filtered = std::make_unique<DirectoryList>();
    std::unordered_set<std::string> listed;
    for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = listing->Next(entry)) {
      listed.insert(entry->GetBaseName());
      if (ZVFSMatchesMask(entry->GetBaseName(), mask.c_str())) filtered->AddCopy(entry);
    }
    // Files created and still open reach the disk at their last close; until
    // then the listing shows them as well.
    for (const auto& [openPath, size] : drive->GetCache()->GetOpenFilesIn(path)) {
      const char* base = BaseName(openPath);
      if (listed.count(base) == 0 && ZVFSMatchesMask(base, mask.c_str())) {
        filtered->AddEntry(openPath.c_str(), false, size > 0 ? size : 0, drive->GetCache()->Now(), 0);
      }
    }
    if (filtered->IsEmpty()) return 0;
    auto* state = new ZVFSEnumeration;
    state->path = path;
    state->current = filtered->GetHead();
    state->listing = filtered.release();
    *enumeration = state;
  } else {
    (*enumeration)->current = (*enumeration)->listing->Next((*enumeration)->current);
  }
  ZVFSEnumeration* state = *enumeration;
  while (state->current != nullptr && state->current->fileName != nullptr &&
         std::strcmp(state->current->fileName, kArchiveFolder) == 0) {
    state->current = state->listing->Next(state->current);
  }
  if (state->current == nullptr) {
    delete state->listing;
    delete state;
    *enumeration = nullptr;
    return 0;
  }
  const DirectoryEntry* entry = state->current;
  *out = ZVFSEntryInfo();
  out->name = CStr(entry->GetBaseName());
  if (out->name.IsEmpty()) return kZVFSErrorFileNotFound;
  const CStr entryPath = (entry->fileName != nullptr && entry->fileName[0] == '/')
                             ? CStr(entry->fileName)
                             : CStrFormat("%!/%!", state->path, out->name);
  Describe(drive, entry, entryPath, entry->isDirectory, out);
  out->exists = true;
  ZTRACE(5,
         "ZVFS Callback End: EnumerateDirectory(\"%!\") returning FileName=\"%!\", AllocationSize=%lld, "
         "CreationTime=%lld, LastWriteTime=%lld, FileAttributes=0x%08X",
         state->path, out->name, static_cast<long long>(out->allocationSize),
         static_cast<long long>(out->creationTime), static_cast<long long>(out->lastWriteTime), out->attributes);
  *found = true;
  return 0;
}

uint32_t CbFsCloseEnumeration(ZVFS* drive, ZVFSEnumeration** enumeration) {
  HandlerTrace trace("CbFsCloseEnumeration");
  std::lock_guard<std::mutex> hold(drive->EnumerationLock());
  if (*enumeration != nullptr) {
    ZTRACE(5, "ZVFS Callback: CloseEnumeration(\"%!\")", (*enumeration)->path);
    delete (*enumeration)->listing;
    delete *enumeration;
    *enumeration = nullptr;
  }
  return 0;
}

uint32_t CbFsSetAllocationSize(ZVFS*, ZVFSFileInfo* info, int64_t size) {
  HandlerTrace trace("CbFsSetAllocationSize");
  ZTRACE(5, "ZVFS Callback: SetAllocationSize(\"%!\", %lld)", info->name, static_cast<long long>(size));
  return 0;
}

uint32_t CbFsSetEndOfFile(ZVFS* drive, ZVFSFileInfo* info, int64_t size) {
  HandlerTrace trace("CbFsSetEndOfFile");
  if (info->context == nullptr) {
    ZTRACE(5, "ZVFS Callback: SetFileSizeHelper called with NULL context for %!", info->name);
    return 0;
  }
  try {
    drive->GetCache()->CacheFileIfNeeded(info->context, size == 0, nullptr);
  } catch (const ZVFSError& e) {
    return FromCacheError(e);
  }
  return info->context->SetFileSize(size) ? 0 : LocalError(errno);
}

uint32_t CbFsSetFileAttributes(ZVFS* drive, ZVFSFileInfo* info, int64_t creationTime, int64_t lastAccessTime,
                               int64_t lastWriteTime, uint32_t attributes) {
  HandlerTrace trace("CbFsSetFileAttributes");
  const bool attributesGiven = attributes != 0 && attributes != kZVFSNoAttributes;
  if (creationTime == 0 && lastWriteTime == 0 && !attributesGiven) {
    ZTRACE(5, "ZVFS Callback: SetFileAttributes(\"%!\") ignored", info->name);
    (void)lastAccessTime;
    return 0;
  }
  ZVFSFile* borrowed = nullptr;  // the open context of a request by path
  try {
    CStr path;
    if (!ToDiskPath(info->name, &path)) return kZVFSErrorInvalidName;
    CStr list;
    DirectoryEntryPtr entry = LookUp(drive, path);
    if (entry) {
      path = SpellingOf(entry.get(), path);
      list = entry->attributes;
    }
    ZVFSFile* context = info->context;
    if (context == nullptr && !path.IsEmpty() && (!entry || !entry->isDirectory)) {
      // A file still open (or just closed by a program and not yet released)
      // takes the times as pending attributes: its upload or its last close
      // writes them, and never the older ones over them.
      context = borrowed = drive->GetCache()->OpenExisting(path);
    }
    if (context != nullptr) {
      const CStr pending = context->GetPendingAttributes();
      if (!pending.IsEmpty()) {
        list = pending;
      } else if (!entry) {
        list = context->GetBaseAttributes();
      }
    }
    if (lastWriteTime != 0) {
      list.SetAttributeInt64("mtime", ZVFSFromFileTime(lastWriteTime));
      drive->ForgetEntriesChanged(path);  // a folder's time set by a program stands
    }
    if (creationTime != 0) list.SetAttributeInt64("ctime", ZVFSFromFileTime(creationTime));
    if (attributesGiven) {
      // The open's context tells a file from a folder; a request by path
      // (no open) asks the entry.
      const bool directory = context == nullptr && (!entry || entry->isDirectory);
      list.SetWattr(MakeFileAttributeMask(attributes, directory));
    }
    CStr joined;
    for (const char* item = list.c_str(); item < list.c_str() + list.Length(); item += std::strlen(item) + 1) {
      joined.AppendFormat("%s-+-", item);
    }
    ZTRACE(5, "ZVFS Callback: SetFileAttributes(\"%!\", \"%!\")", path, joined);
    if (context != nullptr) {
      context->SetPendingAttributes(list);
      if (borrowed != nullptr) {
        borrowed = nullptr;
        try {
          // Set by path: stored before the request returns (an unchanged copy
          // now, a changed one with its upload).
          context->CommitAttributes(drive->GetDisk());
        } catch (const ZVFSError& e) {
          try {
            drive->GetCache()->CloseFile(context);
          } catch (const ZVFSError&) {
          }
          return FromCacheError(e);
        }
        try {
          drive->GetCache()->CloseFile(context);  // the last close when the program's went meanwhile
        } catch (const ZVFSError& e) {
          return FromCacheError(e);
        }
      }
    } else {
      if (!entry) return kZVFSErrorFileNotFound;
      drive->GetDisk()->SetFileAttributesW(path, list, 0);
    }
    return 0;
  } catch (ZVException& e) {
    if (borrowed != nullptr) {
      try {
        drive->GetCache()->CloseFile(borrowed);
      } catch (const ZVFSError&) {
      }
    }
    e.AddStackFrame("ZVFSCallbacks", __LINE__, "CbFsSetFileAttributes");
    ZREPORT(3, 2, e, "Could not set file attributes");
    return MapByCode(e);
  }
}

uint32_t CbFsCanFileBeDeleted(ZVFS* drive, const CStr& name, bool* canBeDeleted) {
  HandlerTrace trace("CbFsCanFileBeDeleted");
  *canBeDeleted = false;
  CStr path;
  if (!ToDiskPath(name, &path)) return kZVFSErrorInvalidName;
  try {
    if (!LookUp(drive, path)) return kZVFSErrorFileNotFound;
  } catch (ZVException& e) {
    ZREPORT(4, 2, e, "Could not get file entry");
    return MapByCode(e);
  }
  *canBeDeleted = true;
  return 0;
}

namespace {

// close(2) returns before the kernel releases the file, so a program that
// deletes a file right after closing it can find it still open. A file that
// no handle's program holds open any more is deleted as at its release: it
// leaves the open table, its handles keep their copy and upload nothing.
// False when a program still holds it open (a release already under way is
// waited for).
bool DetachIfReleasing(ZVFS* drive, const CStr& path) {
  ZVFSCache* cache = drive->GetCache();
  HeldFile open(drive, cache->OpenExisting(path));
  if (open.get() == nullptr) return true;
  if (!drive->OnlyReleasesPending(open.get(), cache->CountReferences(open.get()) - 1)) return false;
  cache->DetachOpenFile(open.get());
  return true;
}

}  // namespace

uint32_t CbFsDeleteFile(ZVFS* drive, const CStr& name) {
  HandlerTrace trace("CbFsDeleteFile");
  CStr path;
  if (!ToDiskPath(name, &path)) return kZVFSErrorInvalidName;
  try {
    DirectoryEntryPtr entry = path.IsEmpty() ? nullptr : LookUp(drive, path);
    if (!entry && !path.IsEmpty() && drive->GetCache()->GetOpenFileInfo(path, nullptr, nullptr)) {
      // Created and still open, as any open file.
      if (!DetachIfReleasing(drive, path)) {
        ZTRACE(5, "ZVFS Callback End: DeleteFile(\"%!\") returning ERROR_ACCESS_DENIED", path);
        return kZVFSErrorAccessDenied;
      }
      entry = LookUp(drive, path);  // stored by its close
      if (!entry) return 0;         // never stored: nothing left of it
    }
    if (!entry) {
      ZTRACE(5, "ZVFS Callback End: DeleteFile(\"%!\") could not find the specified file", path);
      return kZVFSErrorFileNotFound;
    }
    path = SpellingOf(entry.get(), path);
    if (drive->GetCache()->GetOpenFileInfo(path, nullptr, nullptr) && !DetachIfReleasing(drive, path)) {
      ZTRACE(5, "ZVFS Callback End: DeleteFile(\"%!\") returning ERROR_ACCESS_DENIED", path);
      return kZVFSErrorAccessDenied;
    }
    drive->GetDisk()->Delete(path, 0, nullptr);
    drive->GetCache()->DropClosedCopies(path);
    drive->NoteEntriesChanged(Parent(path));
    drive->ForgetEntriesChanged(path);
    return 0;
  } catch (ZVException& e) {
    e.AddStackFrame("ZVFSCallbacks", __LINE__, "CbFsDeleteFile");
    ZREPORT(3, 2, e, "Could not delete the file");
    return MapByCode(e);
  }
}

uint32_t CbFsRenameOrMoveFile(ZVFS* drive, const CStr& name, const CStr& newName, const CStr& process) {
  HandlerTrace trace("CbFsRenameOrMoveFile");
  CStr oldPath;
  CStr newPath;
  if (!ToDiskPath(name, &oldPath) || !ToDiskPath(newName, &newPath)) return kZVFSErrorInvalidName;
  if (oldPath.View() == newPath.View()) {
    ZTRACE(5, "ZVFS Callback: RenameOrMoveFile(\"%!\", \"%!\") ignored", oldPath, newPath);
    return 0;
  }
  if (oldPath.IsEmpty() || newPath.IsEmpty()) return kZVFSErrorFileNotFound;
  try {
    ZVFSCache* cache = drive->GetCache();
    DirectoryEntryPtr entry = LookUp(drive, oldPath);
    // A file created through the drive and still open reaches the disk at its
    // last close: the rename moves the open file, whose upload then goes to
    // the new name. The reference held keeps its upload from starting until
    // the rename is done (and waits for one already running).
    HeldFile source(drive, entry ? nullptr : cache->OpenExisting(oldPath));
    if (!entry && source.get() == nullptr) {
      entry = LookUp(drive, oldPath);  // its last close may have uploaded it meanwhile
      if (!entry) return kZVFSErrorFileNotFound;
    }
    if (entry) oldPath = SpellingOf(entry.get(), oldPath);
    newPath = WithParentSpelling(drive, newPath);
    if (oldPath.View() == newPath.View()) {
      ZTRACE(5, "ZVFS Callback: RenameOrMoveFile(\"%!\", \"%!\") ignored", oldPath, newPath);
      return 0;  // another spelling of the name onto itself
    }
    bool variant = false;
    DirectoryEntryPtr target = LookUp(drive, newPath, &variant);
    // Another file shown under a name that differs from the new one only in
    // case or Unicode form is replaced, as on case-insensitive file systems,
    // and the entry takes the new spelling: the file moves onto the existing
    // name, then to the new spelling of its own name. A folder on either
    // side is never replaced that way.
    if (target && variant && SpellingOf(target.get(), newPath).View() != oldPath.View()) {
      if (target->isDirectory || (entry && entry->isDirectory)) return kZVFSErrorFileExists;
      const CStr existing = SpellingOf(target.get(), newPath);
      const uint32_t replaced = CbFsRenameOrMoveFile(drive, oldPath, existing, process);
      return replaced != 0 ? replaced : CbFsRenameOrMoveFile(drive, existing, newPath, process);
    }
    HeldFile moved(drive, entry ? cache->OpenExisting(oldPath) : nullptr);
    // A file open under the new name is replaced as on a local folder: its
    // handles keep their copy and upload nothing more. The copy is what they
    // go on reading, so it is made first: when the storage cannot give it,
    // the rename fails and changes nothing. (A file the storage no longer
    // has leaves its handles nothing to read: it is replaced all the same.)
    HeldFile replaced(drive, cache->OpenExisting(newPath));
    if (replaced.get() != nullptr) {
      try {
        cache->CacheFileIfNeeded(replaced.get(), false, nullptr);
      } catch (const ZVFSError& e) {
        ZTRACE(3, "ZVFS: the replaced open file %! has no local copy: %!", newPath, e.GetMessage());
        if (e.GetCode() != kZVFSErrorFileNotFound || e.GetSystemError() != 0) return FromCacheError(e);
      }
    }
    if (!entry) {
      ZTRACE(5, "ZVFS Callback: RenameOrMoveFile(\"%!\", \"%!\") of a file not uploaded yet", oldPath, newPath);
    } else if (ZVFSIsOfficeProgram(process)) {
      ZTRACE(5, "ZVFS Callback: RenameOrMoveFile(\"%!\", \"%!\") detected word, doing Copy+Delete to preserve filename.",
             oldPath, newPath);
      drive->GetDisk()->CopyMovePath(oldPath, newPath, true, false, false, 0);
      drive->GetDisk()->Delete(oldPath, 0, nullptr);
    } else {
      drive->GetDisk()->CopyMovePath(oldPath, newPath, true, true, false, 0);
    }
    if (replaced.get() != nullptr) cache->DetachOpenFile(replaced.get());
    cache->RenameFileEntry(oldPath, newPath, ZVFSCache::kOpenTable);
    cache->DropClosedCopies(newPath);
    cache->RenameFileEntry(oldPath, newPath, ZVFSCache::kClosedTable);
    drive->NoteEntriesChanged(Parent(oldPath));
    drive->NoteEntriesChanged(Parent(newPath));
    drive->ForgetEntriesChanged(oldPath);
    return 0;
  } catch (ZVException& e) {
    e.AddStackFrame("ZVFSCallbacks", __LINE__, "CbFsRenameOrMoveFile");
    ZREPORT(3, 2, e, "Could not rename or move a file");
    if (e.GetCode() == ZVCode::xFileNotFound) return kZVFSErrorFileNotFound;
    if (e.GetCode() == ZVCode::xFileExists) return kZVFSErrorFileExists;
    const uint32_t failure = StorageFailure(e);
    return failure != 0 ? failure : kZVFSErrorAccessDenied;
  }
}

uint32_t CbFsReadFile(ZVFS* drive, ZVFSFileInfo* info, int64_t offset, void* buffer, uint32_t length,
                      uint32_t* bytesRead) {
  HandlerTrace trace("CbFsReadFile");
  *bytesRead = 0;
  if (const uint32_t code = PrepareCopy(drive, info, "ReadFile(\"%!\", %lld, %d) called with a NULL context", offset,
                                        length)) {
    return code;
  }
  if (!info->context->Read(buffer, length, bytesRead, offset)) {
    const int error = errno;
    ZTRACE(3, "Could not read the cached file for %!. Windows returned %d", info->name, error);
    return LocalError(error);
  }
  return 0;
}

uint32_t CbFsWriteFile(ZVFS* drive, ZVFSFileInfo* info, int64_t offset, const void* buffer, uint32_t length,
                       uint32_t* bytesWritten) {
  HandlerTrace trace("CbFsWriteFile");
  *bytesWritten = 0;
  if (const uint32_t code = PrepareCopy(drive, info, "WriteFile(\"%!\", %lld, %d) called with NULL context", offset,
                                        length)) {
    return code;
  }
  if (!info->context->Write(buffer, length, bytesWritten, offset)) {
    const int error = errno;
    ZTRACE(2, "Could not write to the cached file for %!", info->name);
    return LocalError(error);
  }
  return 0;
}

uint32_t CbFsIsDirectoryEmpty(ZVFS* drive, const CStr& name, bool* empty) {
  HandlerTrace trace("CbFsIsDirectoryEmpty");
  *empty = false;
  CStr path;
  if (!ToDiskPath(name, &path)) return kZVFSErrorInvalidName;
  try {
    bool exists = false;
    std::unique_ptr<DirectoryList> listing(ListFolder(drive, path, &exists));
    if (!exists) {
      const ZVException e(ZVCode::xFileNotFound, "ZVFSCallbacks", __LINE__, "CbFsIsDirectoryEmpty", "xFileNotFound");
      ZREPORT(4, 0, e, "ZVFS Callback: IsDirectoryEmpty(\"%!\") could not find the specified directory", path);
      return kZVFSErrorFileNotFound;
    }
    *empty = listing->IsEmpty();
    return 0;
  } catch (ZVException& e) {
    return MapByCode(e);
  }
}
