#include "backup/RestoreDestination.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <cstring>
#include <unordered_map>

#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPosixPath.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kTemporaryAttempts = 10;

int OpenFolderAt(int parent, const char* name) {
  int fd;
  do {
    fd = openat(parent, name, kFolderFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The temporary name of a file: "<name>.<32-bit random>".
CStr TemporaryName(const CStr& name) {
  uint32_t random = 0;
  RandomBytes(&random, sizeof random);
  return CStrFormat("%s.%u", name.c_str(), random);
}

// Names an unnamed file: through its descriptor where the process may, else
// through its /proc entry.
int LinkUnnamed(int fd, int folder, const char* name) {
  if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const CStr proc = CStrFormat("/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

std::atomic<RestoreDestination::ReplaceHook> replaceHook{nullptr};

void AtReplaceStep(RestoreDestination::ReplaceStep step) {
  if (const RestoreDestination::ReplaceHook hook = replaceHook.load()) hook(step);
}

// The file handle of fd's file, or of name in folder fd when name is not
// null (no link followed): "<type>:<hex bytes>", empty when the file system
// gives none.
std::string FileHandleOf(int fd, const char* name) {
  alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ];
  auto* handle = reinterpret_cast<struct file_handle*>(storage);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  if (name_to_handle_at(fd, name == nullptr ? "" : name, handle, &mount, name == nullptr ? AT_EMPTY_PATH : 0) != 0) {
    return std::string();
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string text = std::to_string(handle->handle_type);
  text.push_back(':');
  const unsigned char* bytes = storage + offsetof(struct file_handle, f_handle);
  for (unsigned i = 0; i < handle->handle_bytes && i < MAX_HANDLE_SZ; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// The identity of name in folder (no link followed): its file handle, or
// where the file system gives none "i:<device>:<inode>"; empty when it is
// not there.
std::string OnDiskIdentityOf(int folder, const char* name) {
  std::string handle = FileHandleOf(folder, name);
  if (!handle.empty()) return handle;
  struct stat status;
  if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::string();
  return "i:" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// A journal record's key: its root and its path below it.
std::string RecordKey(const std::string& root, const std::string& relative) {
  std::string key = root;
  key.push_back('\0');
  key += relative;
  return key;
}

}  // namespace

std::string RestoreDestination::FileIdentity(const CStr& path) {
  const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string identity = FileHandleOf(fd, nullptr);
  struct stat status;
  if (identity.empty() && fstat(fd, &status) == 0) {
    identity = "i:" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  close(fd);
  return identity;
}

void RestoreDestination::SetReplaceHook(ReplaceHook hook) { replaceHook.store(hook); }

// Threads that delete old files moved aside, and the most waiting for them
// (each holds a folder descriptor).
constexpr int kReapers = 8;
constexpr size_t kReapQueue = 128;

RestoreDestination::~RestoreDestination() {
  StopReapers();
  CloseFolders();
  if (journalFd_ >= 0) close(journalFd_);
}

std::string RestoreDestination::JournalRecord(const CStr& root, const std::string& relative) {
  std::string record(root.c_str(), root.Length());
  record.push_back('\0');
  record += relative;
  record.push_back('\0');
  return record;
}

std::string RestoreDestination::AsideRecord(const CStr& root, const std::string& relative, const CStr& name,
                                            const std::string& handle, const std::string& identity) {
  std::string record(1, kMovedAsideMark);
  record += JournalRecord(root, relative);
  record.append(name.c_str(), name.Length());
  record.push_back('\0');
  record += handle;
  record.push_back('\0');
  record += identity;
  record.push_back('\0');
  return record;
}

std::string RestoreDestination::RecordText(const Temporary& temporary) {
  const CStr root(temporary.root.c_str(), temporary.root.size(), 0);
  if (temporary.name.empty()) return JournalRecord(root, temporary.relative);
  std::string text = AsideRecord(root, temporary.relative, CStr(temporary.name.c_str(), temporary.name.size(), 0),
                                 temporary.handle, temporary.identity);
  if (temporary.replaced) text += std::string(1, kReplacedMark) + JournalRecord(root, temporary.relative);
  return text;
}

std::vector<RestoreDestination::Temporary> RestoreDestination::ParseJournal(const std::string& text) {
  std::vector<Temporary> records;
  // The last aside record of each path, which a "replaced" record names:
  // one look each, so that a journal of many replaced files reads in time
  // linear in its size.
  std::unordered_map<std::string, size_t> asides;
  size_t at = 0;
  // The next field, up to its NUL; false when the text ends first.
  const auto field = [&](std::string& out) {
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) return false;
    out.assign(text, at, end - at);
    at = end + 1;
    return true;
  };
  while (at < text.size()) {
    Temporary record;
    const char mark = text[at];
    const bool aside = mark == kAsideMark || mark == kMovedAsideMark;
    if (aside || mark == kReplacedMark) ++at;
    if (!field(record.root) || !field(record.relative)) break;
    if (mark == kReplacedMark) {
      const auto found = asides.find(RecordKey(record.root, record.relative));
      if (found != asides.end()) records[found->second].replaced = true;
      continue;
    }
    if (aside && (!field(record.name) || record.name.empty() || record.name.find('/') != std::string::npos ||
                  !field(record.handle) || (mark == kMovedAsideMark && !field(record.identity)))) {
      break;
    }
    if (aside) asides[RecordKey(record.root, record.relative)] = records.size();
    records.push_back(std::move(record));
  }
  return records;
}

void RestoreDestination::StartRun(const CStr& journalPath) {
  journalPath_ = journalPath;
  pending_.clear();
  kept_.clear();
  refused_.clear();
  lastWasRefusal_ = false;
  unnamedFiles_ = true;
  if (journalPath_.IsEmpty()) return;
  // What a run that did not end left, reached below its root without
  // following a link on the way.
  const int fd = open(journalPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    std::string text;
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    HolderCache holders;
    for (Temporary& record : ParseJournal(text)) {
      if (!Settle(record, holders)) kept_.push_back(std::move(record));
    }
  }
  // What could not be settled (its folder not reachable now) stays in the
  // journal, ahead of this run's records, for a later run.
  RewriteJournal(kept_);
}

void RestoreDestination::RewriteJournal(const std::vector<Temporary>& records) {
  if (records.empty()) {
    unlink(journalPath_.c_str());
    return;
  }
  std::string text;
  for (const Temporary& record : records) text += RecordText(record);
  // Written aside and renamed over the journal: a kill leaves the old
  // journal or the new one whole.
  const CStr written = CStrFormat("%s.new", journalPath_.c_str());
  const int fd = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
  if (fd >= 0) ok = close(fd) == 0 && ok;
  if (ok && rename(written.c_str(), journalPath_.c_str()) == 0) return;
  const int err = errno;
  unlink(written.c_str());
  ZTRACE(2, "Restore: the restore journal %s could not be rewritten (%d); it is kept as it was", journalPath_.c_str(),
         err);
}

bool RestoreDestination::Settle(const Temporary& temporary, HolderCache& holders) {
  std::string aside;
  const int folder = holders.Open(temporary.root, temporary.relative, &aside);
  if (folder == HolderCache::kNoName) return true;  // a record no run writes: nothing to settle
  if (folder < 0) {
    ZTRACE(2, "Restore: the folder of %s/%s cannot be reached; it is settled by a later restore",
           temporary.root.c_str(), temporary.relative.c_str());
    return false;
  }
  const auto shown = [&temporary] { return temporary.root + "/" + temporary.relative; };
  struct stat status;
  if (temporary.name.empty()) {
    // A new file's temporary.
    if (fstatat(folder, aside.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        unlinkat(folder, aside.c_str(), 0) == 0) {
      ZTRACE(4, "Restore: removed the temporary file %s", shown().c_str());
    }
    return true;
  }
  if (fstatat(folder, aside.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode)) return true;
  const char* name = temporary.name.c_str();
  // Only the file the journal moved aside is deleted or put back: whatever
  // else holds its temporary name now (a file the user saved there after
  // the old one was deleted) is left alone. A record of an older journal
  // names no identity: its file is taken to be the one moved aside.
  if (!temporary.identity.empty() && OnDiskIdentityOf(folder, aside.c_str()) != temporary.identity) {
    ZTRACE(3, "Restore: %s is not the earlier file moved aside there; it is left alone", shown().c_str());
    return true;
  }
  // Deleted only once the restored file, complete, took its name (whatever
  // holds the name now); else it goes back where the name is free.
  if (temporary.replaced) {
    unlinkat(folder, aside.c_str(), 0);
    return true;
  }
  if (renameat2(folder, aside.c_str(), folder, name, RENAME_NOREPLACE) == 0) {
    ZTRACE(3, "Restore: the earlier file %s is back from %s", name, aside.c_str());
    return true;
  }
  const int err = errno;
  // The journal lost the race with a kill, but the name holds the new file
  // (its handle; it gets the name only when complete).
  if (err == EEXIST && !temporary.handle.empty() && FileHandleOf(folder, name) == temporary.handle) {
    unlinkat(folder, aside.c_str(), 0);
    return true;
  }
  ZTRACE(2, "Restore: the earlier file %s stays as %s (%d)", name, shown().c_str(), err);
  return true;
}

void RestoreDestination::FinishDeletions() { StopReapers(); }

void RestoreDestination::FinishRun() {
  StopReapers();
  std::lock_guard<std::mutex> hold(lock_);
  // The records carried over from earlier runs are tried again too (their
  // folder may be back); what is still out of reach stays journaled.
  std::vector<Temporary> unsettled;
  HolderCache holders;
  for (Temporary& temporary : kept_) {
    if (!Settle(temporary, holders)) unsettled.push_back(std::move(temporary));
  }
  for (auto& entry : pending_) {
    if (!Settle(entry.second, holders)) unsettled.push_back(std::move(entry.second));
  }
  pending_.clear();
  kept_.clear();
  if (journalFd_ >= 0) {
    close(journalFd_);
    journalFd_ = -1;
  }
  if (!journalPath_.IsEmpty()) RewriteJournal(unsettled);
  CloseFolders();
  root_.Empty();
}

void RestoreDestination::SetRoot(const CStr& root) {
  if (root == root_ && rootFd_ >= 0) return;
  CloseFolders();
  root_ = root;
}

void RestoreDestination::CloseFolders() {
  for (auto& entry : chain_) close(entry.second);
  chain_.clear();
  if (rootFd_ >= 0) close(rootFd_);
  rootFd_ = -1;
}

int RestoreDestination::OpenRoot() {
  if (rootFd_ >= 0) return rootFd_;
  // The destination the user chose, links in it included.
  const CStr path = root_.IsEmpty() ? CStr("/") : root_;
  CreateDirectoryPathForDir(path);
  rootFd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) {
    const int err = errno;
    ZV_THROW(xFileOpenFailed, "Restore destination %! cannot be opened: %! (%d)", path, FormatSystemError(err), err);
  }
  return rootFd_;
}

bool RestoreDestination::TakeRefusal() {
  const bool refused = lastWasRefusal_;
  lastWasRefusal_ = false;
  return refused;
}

std::vector<RestoreDestination::RefusedFolder> RestoreDestination::TakeRefusedFolders() {
  std::vector<RefusedFolder> folders;
  for (const Refusal& refusal : refused_) folders.push_back(refusal.report);
  refused_.clear();
  return folders;
}

CStr RestoreDestination::RefusalDetails(const RefusedFolder& folder) {
  return CStrFormat("Folder %s of the restore is a link or no folder: nothing is restored below it (%lld entries "
                    "skipped)",
                    folder.path.c_str(), static_cast<long long>(folder.skipped));
}

int RestoreDestination::OpenFolder(const std::vector<CStr>& components, size_t count) {
  ZV_ASSERT(count <= components.size());
  lastWasRefusal_ = false;
  // Below a folder refused before: turned away without a word of its own.
  for (Refusal& refusal : refused_) {
    const size_t depth = refusal.components.size();
    if (refusal.root != root_ || depth > count ||
        !std::equal(refusal.components.begin(), refusal.components.end(), components.begin())) {
      continue;
    }
    if (components.size() > depth) ++refusal.report.skipped;
    lastWasRefusal_ = true;
    ZV_THROW(xInvalidPath, "%!", RefusalDetails(refusal.report));
  }
  const int root = OpenRoot();
  size_t same = 0;
  while (same < chain_.size() && same < count && chain_[same].first == components[same]) ++same;
  while (chain_.size() > same) {
    close(chain_.back().second);
    chain_.pop_back();
  }
  for (size_t i = same; i < count; ++i) {
    const int parent = i == 0 ? root : chain_[i - 1].second;
    const char* name = components[i].c_str();
    int fd = OpenFolderAt(parent, name);
    if (fd < 0 && errno == ENOENT) {
      if (mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
        const int err = errno;
        ZV_THROW(xCreateDirectoryFailed, "Failed create directory during restore: %! (%d)", FormatSystemError(err),
                 err);
      }
      fd = OpenFolderAt(parent, name);
    }
    if (fd < 0) {
      const int err = errno;
      if (err == ELOOP || err == ENOTDIR) {
        Refusal refusal;
        refusal.root = root_;
        refusal.components.assign(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        CStr shown = root_;
        for (const CStr& component : refusal.components) shown = JoinPath(shown, component.c_str(), true);
        refusal.report = {shown, components.size() > i + 1 ? 1 : 0, static_cast<int64_t>(time(nullptr))};
        refused_.push_back(refusal);
        lastWasRefusal_ = true;
        ZV_THROW(xInvalidPath, "%!", RefusalDetails(refusal.report));
      }
      ZV_THROW(xFileOpenFailed, "Failed to open folder %! during restore: %! (%d)", components[i],
               FormatSystemError(err), err);
    }
    chain_.emplace_back(components[i], fd);
  }
  return count == 0 ? root : chain_[count - 1].second;
}

std::string RestoreDestination::RelativeOf(int folder) const {
  std::string relative;
  if (folder != rootFd_) {
    for (const auto& [component, fd] : chain_) {
      relative.append(component.c_str(), component.Length());
      relative.push_back('/');
      if (fd == folder) break;
    }
  }
  return relative;
}

RestoreDestination::Folder RestoreDestination::Share(int folder) const {
  Folder shared;
  shared.fd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (shared.fd < 0) {
    const int err = errno;
    ZV_THROW(xFileOpenFailed, "Failed to open a folder of the restore: %! (%d)", FormatSystemError(err), err);
  }
  shared.root.assign(root_.c_str(), root_.Length());
  shared.relative = RelativeOf(folder);
  return shared;
}

void RestoreDestination::CloseShared(Folder& folder) {
  if (folder.fd >= 0) close(folder.fd);
  folder.fd = -1;
}

void RestoreDestination::Journal(const Folder& folder, const CStr& temporary) {
  Temporary record;
  record.root = folder.root;
  record.relative = folder.relative;
  record.relative.append(temporary.c_str(), temporary.Length());
  Journal(std::move(record));
}

void RestoreDestination::Journal(Temporary temporary) {
  const std::string record = RecordText(temporary);
  std::lock_guard<std::mutex> hold(lock_);
  std::string key = RecordKey(temporary.root, temporary.relative);
  pending_[std::move(key)] = std::move(temporary);
  if (journalPath_.IsEmpty()) return;
  if (journalFd_ < 0) {
    journalFd_ = open(journalPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (journalFd_ < 0) {
      const int err = errno;
      ZV_THROW(xFileOpenFailed, "Failed to open the restore journal %!: %! (%d)", journalPath_,
               FormatSystemError(err), err);
    }
  }
  if (!WriteAll(journalFd_, record.data(), record.size())) {
    const int err = errno;
    ZV_THROW(xFileWriteFailed, "Failed to write the restore journal: %! (%d)", FormatSystemError(err), err);
  }
}

void RestoreDestination::JournalReplaced(const Folder& folder, const CStr& aside) {
  std::string relative = folder.relative;
  relative.append(aside.c_str(), aside.Length());
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = pending_.find(RecordKey(folder.root, relative));
  if (found != pending_.end()) found->second.replaced = true;
  if (journalFd_ < 0) return;
  // Without this record a run killed before the old file is deleted leaves
  // it aside for good (never lost); the run itself goes on.
  const std::string record =
      std::string(1, kReplacedMark) + JournalRecord(CStr(folder.root.c_str(), folder.root.size(), 0), relative);
  if (!WriteAll(journalFd_, record.data(), record.size())) {
    ZTRACE(2, "Restore: failed to write the restore journal (%d)", errno);
  }
}

void RestoreDestination::Forget(const Folder& folder, const CStr& temporary) {
  std::string relative = folder.relative;
  relative.append(temporary.c_str(), temporary.Length());
  std::lock_guard<std::mutex> hold(lock_);
  pending_.erase(RecordKey(folder.root, relative));
}

CStr RestoreDestination::MakeTemporary(const Folder& folder, const CStr& name, int* fd) {
  for (int attempt = 0;; ++attempt) {
    const CStr temporary = TemporaryName(name);
    Journal(folder, temporary);
    *fd = openat(folder.fd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (*fd >= 0) return temporary;
    const int err = errno;
    Forget(folder, temporary);
    if (err != EEXIST || attempt + 1 >= kTemporaryAttempts) {
      ZV_THROW(xFileOpenFailed, "%! (%d)", FormatSystemError(err), err);
    }
  }
}

RestoreDestination::NewFile RestoreDestination::CreateFile(const Folder& folder, const CStr& name) {
  NewFile file;
  if (unnamedFiles_.load()) {
    file.fd = openat(folder.fd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (file.fd >= 0) return file;
    const int err = errno;
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL) {
      ZV_THROW(xFileOpenFailed, "%! (%d)", FormatSystemError(err), err);
    }
    ZTRACE(4, "Restore: the destination has no unnamed files (%d); temporary names are used", err);
    unnamedFiles_.store(false);
  }
  file.temporary = MakeTemporary(folder, name, &file.fd);
  return file;
}

CStr RestoreDestination::LinkUnderTemporaryName(const Folder& folder, int fd, const CStr& name) {
  for (int attempt = 0;; ++attempt) {
    const CStr temporary = TemporaryName(name);
    Journal(folder, temporary);
    const int err = LinkUnnamed(fd, folder.fd, temporary.c_str());
    if (err == 0) return temporary;
    Forget(folder, temporary);
    if (err != EEXIST || attempt + 1 >= kTemporaryAttempts) {
      ZV_THROW(xFileWriteFailed, "Failed to name the restored file: %! (%d)", FormatSystemError(err), err);
    }
  }
}

CStr RestoreDestination::MoveAside(const Folder& folder, const CStr& name, const std::string& replacement) {
  struct stat status;
  if (fstatat(folder.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode)) return CStr();
  // The old file's own identity: a later run deletes or moves back only
  // that file, not another one saved under the temporary name since.
  const std::string identity = OnDiskIdentityOf(folder.fd, name.c_str());
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const CStr aside = TemporaryName(name);
    Temporary record;
    record.root = folder.root;
    record.relative = folder.relative;
    record.relative.append(aside.c_str(), aside.Length());
    record.name.assign(name.c_str(), name.Length());
    record.handle = replacement;
    record.identity = identity;
    Journal(std::move(record));
    if (renameat2(folder.fd, name.c_str(), folder.fd, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    const int err = errno;
    Forget(folder, aside);
    if (err != EEXIST) break;
  }
  return CStr();
}

int RestoreDestination::NameIfFree(const Folder& folder, NewFile& file, const CStr& name) {
  if (file.temporary.IsEmpty()) return LinkUnnamed(file.fd, folder.fd, name.c_str());
  // A second link fails on an existing name, where a rename would replace it.
  if (linkat(folder.fd, file.temporary.c_str(), folder.fd, name.c_str(), 0) != 0) return errno;
  return 0;
}

void RestoreDestination::Publish(const Folder& folder, NewFile& file, const CStr& name, const CStr& folderPath) {
  int err = NameIfFree(folder, file, name);
  if (err == EEXIST) {
    // Something is there. One rename over it would keep the name taken
    // throughout, but on ext4 a rename that replaces a file first writes the
    // renamed file's data out (its auto_da_alloc rule): a data flush for
    // every replaced file. Moving the old one aside replaces nothing (the
    // rename onto a free temporary name costs no flush), nor does the link
    // of the new one, so the name shows the old file whole, for a moment
    // nothing, then the new file whole (invariant 3). A run killed in
    // between leaves the old file under its journaled temporary name: the
    // next run moves it back, or deletes it when the new file took the name.
    const CStr aside = MoveAside(folder, name, FileHandleOf(file.fd, nullptr));
    if (!aside.IsEmpty()) {
      AtReplaceStep(ReplaceStep::movedAside);
      err = NameIfFree(folder, file, name);
      if (err == 0) {
        JournalReplaced(folder, aside);
        AtReplaceStep(ReplaceStep::linked);
        Reap(folder, aside);
      } else if (renameat2(folder.fd, aside.c_str(), folder.fd, name.c_str(), RENAME_NOREPLACE) == 0) {
        Forget(folder, aside);
      } else {
        // Neither went back: the old file stays under the temporary name,
        // still journaled; the end of the run tries again.
        ZTRACE(2, "Restore: the earlier %s is under %s for now", name.c_str(), aside.c_str());
      }
    }
  }
  if (err == 0) {
    close(file.fd);
    file.fd = -1;
    if (!file.temporary.IsEmpty()) {
      unlinkat(folder.fd, file.temporary.c_str(), 0);
      Forget(folder, file.temporary);
      file.temporary.Empty();
    }
    return;
  }
  if (err != EEXIST && file.temporary.IsEmpty()) {
    ZV_THROW(xFileWriteFailed, "Failed to name the restored file: %! (%d)", FormatSystemError(err), err);
  }
  // A folder, or something that would not move: the rename over it says
  // what is wrong, with the data kept under the temporary name.
  if (file.temporary.IsEmpty()) file.temporary = LinkUnderTemporaryName(folder, file.fd, name);
  close(file.fd);
  file.fd = -1;
  if (renameat(folder.fd, file.temporary.c_str(), folder.fd, name.c_str()) != 0) {
    err = errno;
    Forget(folder, file.temporary);  // kept: the message names it
    const CStr saved = folderPath.IsEmpty() || folderPath.EndsWith('/')
                           ? CStrFormat("%s%s", folderPath.c_str(), file.temporary.c_str())
                           : CStrFormat("%s/%s", folderPath.c_str(), file.temporary.c_str());
    file.temporary.Empty();
    ZV_THROW(xOverwriteFailed, "Failed to rename file during restore. Restored file saved as %s: %! (%d)",
             saved.c_str(), FormatSystemError(err), err);
  }
  Forget(folder, file.temporary);
  file.temporary.Empty();
}

void RestoreDestination::Reap(const Folder& folder, const CStr& aside) {
  Folder held;
  held.fd = fcntl(folder.fd, F_DUPFD_CLOEXEC, 0);
  if (held.fd >= 0) {
    held.root = folder.root;
    held.relative = folder.relative;
    std::unique_lock<std::mutex> hold(reaper_.lock);
    if (reaper_.queue.size() < kReapQueue && !reaper_.stop) {
      if (reaper_.threads.empty()) {
        for (int i = 0; i < kReapers; ++i) reaper_.threads.emplace_back([this] { ReaperMain(); });
      }
      reaper_.queue.emplace_back(std::move(held), aside);
      hold.unlock();
      reaper_.changed.notify_one();
      return;
    }
    hold.unlock();
    close(held.fd);
  }
  unlinkat(folder.fd, aside.c_str(), 0);
  Forget(folder, aside);
}

void RestoreDestination::ReaperMain() {
  for (;;) {
    std::pair<Folder, CStr> next;
    {
      std::unique_lock<std::mutex> hold(reaper_.lock);
      reaper_.changed.wait(hold, [this] { return reaper_.stop || !reaper_.queue.empty(); });
      if (reaper_.queue.empty()) return;  // stopped, and nothing left
      next = std::move(reaper_.queue.front());
      reaper_.queue.pop_front();
    }
    unlinkat(next.first.fd, next.second.c_str(), 0);
    Forget(next.first, next.second);
    close(next.first.fd);
  }
}

void RestoreDestination::StopReapers() {
  {
    std::lock_guard<std::mutex> hold(reaper_.lock);
    reaper_.stop = true;
  }
  reaper_.changed.notify_all();
  for (std::thread& thread : reaper_.threads) thread.join();
  reaper_.threads.clear();
  std::lock_guard<std::mutex> hold(reaper_.lock);
  reaper_.stop = false;
}

void RestoreDestination::Discard(const Folder& folder, NewFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  if (!file.temporary.IsEmpty()) {
    unlinkat(folder.fd, file.temporary.c_str(), 0);
    Forget(folder, file.temporary);
    file.temporary.Empty();
  }
}

RestoreDestination::HolderCache::~HolderCache() {
  if (fd >= 0) close(fd);
}

int RestoreDestination::HolderCache::Open(const std::string& root, const std::string& relative, std::string* name) {
  const size_t slash = relative.rfind('/');
  const size_t at = slash == std::string::npos ? 0 : slash + 1;
  *name = relative.substr(at);
  if (name->empty() || *name == "." || *name == "..") return kNoName;
  std::string wanted = RecordKey(root, relative.substr(0, at));
  if (wanted != key) {
    if (fd >= 0) close(fd);
    fd = OpenFolderBelow(root, relative.substr(0, at));
    key = std::move(wanted);
  }
  return fd;
}

int RestoreDestination::OpenFolderBelow(const std::string& root, const std::string& folders) {
  int folder = open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  size_t at = 0;
  for (size_t slash; (slash = folders.find('/', at)) != std::string::npos; at = slash + 1) {
    const std::string component = folders.substr(at, slash - at);
    if (component.empty() || component == "." || component == "..") {
      close(folder);
      return -1;
    }
    const int next = OpenFolderAt(folder, component.c_str());
    close(folder);
    if (next < 0) return -1;
    folder = next;
  }
  return folder;
}
