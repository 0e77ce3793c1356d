// FileCache: the one-time take-over of a cache folder of the older format.
//
// Older versions kept copies as files named after the legacy object names
// with the extension ".file", or ".longfile" with the disk path in the first
// line of a companion ".namefile". A copy whose last-write time equals the
// stored object's Last-Modified time becomes a type-0 row; every other one is
// deleted. Names come from our own folder listing; the decoded disk paths
// only go into the database, never into a local path.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/FileCache.h"
#include "onlinedisk/ZorvikLegacy.h"

namespace {

constexpr size_t kMaxNameLine = 1023;

// The text after the last "." of name, or null.
const char* Extension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot != nullptr ? dot + 1 : nullptr;
}

bool HasExtension(const char* name, const char* extension) {
  const char* own = Extension(name);
  return own != nullptr && std::strcmp(own, extension) == 0;
}

// The regular files of folder; stops early (answering false) when stop says so.
template <class Stop>
bool ListFiles(const CStr& folder, std::vector<CStr>& names, Stop stop) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return true;
  bool complete = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (stop()) {
      complete = false;
      break;
    }
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return complete;
}

}  // namespace

void FileCache::ExecuteAsyncThread() {
  if (TakeOverOlderFiles() && !IsExitRequested()) DeleteOlderFormatLeftovers();
}

bool FileCache::TakeOverOlderFiles() {
  std::vector<CStr> names;
  if (!ListFiles(cacheFolder_, names, [this] { return IsExitRequested(); })) return false;
  for (const CStr& name : names) {
    if (IsExitRequested()) return false;
    const bool isFile = HasExtension(name.c_str(), "file");
    if (isFile || HasExtension(name.c_str(), "longfile")) TakeOverOlderFile(name, !isFile);
  }
  return true;
}

void FileCache::TakeOverOlderFile(const CStr& name, bool isLongFile) {
  const CStr local = cacheFolder_ + name;
  try {
    CStr path;
    if (isLongFile) {
      CStr companion(name.c_str(), static_cast<size_t>(Extension(name.c_str()) - name.c_str()), 0);
      companion += "namefile";
      FILE* in = OpenFileUTF8((cacheFolder_ + companion).c_str(), "rb");
      if (in == nullptr) {
        UnlinkUTF8(local.c_str());
        return;
      }
      char line[kMaxNameLine + 1] = {};
      const size_t n = std::fread(line, 1, kMaxNameLine, in);
      std::fclose(in);
      size_t length = 0;
      while (length < n && line[length] != '\n' && line[length] != '\r' && line[length] != '\0') ++length;
      path = CStr(line, length, 0);
    } else {
      int32_t kind = 0;
      path = ZorvikLegacy::GetPathFromObjectNameStatic(0, name.c_str(), &kind, nullptr);
    }
    if (std::strncmp(path.c_str(), "/.tmp/", 6) == 0) return;

    CStr etag;
    int64_t lastModified = 0;
    provider_->CheckPathModified(path, false, etag, &lastModified);
    struct stat info {};
    if (StatUTF8(local.c_str(), &info) != 0 || static_cast<int64_t>(info.st_mtime) != lastModified) {
      UnlinkUTF8(local.c_str());
      return;
    }
    database_->RemoveCacheEntry(path);
    const int64_t cacheid = database_->AddFile(path, kCacheEntryFile, Now(), &etag, info.st_size);
    if (RenameUTF8(local.c_str(), GetCacheFilePath(cacheid).c_str()) != 0) {
      ZTRACE(2, "Could not take over the cached file %!: %!", local, FormatSystemError(errno));
      database_->RemoveCacheEntry(cacheid);
      UnlinkUTF8(local.c_str());
    }
  } catch (ZVException& e) {
    ZTRACE(3, "Older cached file %! not taken over: %!", local, e.GetErrorDetails());
    UnlinkUTF8(local.c_str());
  }
}

void FileCache::DeleteOlderFormatLeftovers() {
  std::vector<CStr> names;
  if (!ListFiles(cacheFolder_, names, [this] { return IsExitRequested(); })) return;
  for (const CStr& name : names) {
    if (IsExitRequested()) return;
    const char* n = name.c_str();
    if (HasExtension(n, "dir") || HasExtension(n, "longdir") || HasExtension(n, "namefile") ||
        std::strcmp(n, "2._-tmp.archivecleanup_-log.file") == 0) {
      UnlinkUTF8((cacheFolder_ + name).c_str());
    }
  }
}
