#include "onlinedisk/ZorvikConverter.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/LegacyObjectName.h"

namespace {

constexpr int32_t kNotFoundStatus = 404;

CStr BaseNameText(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return CStr(slash != nullptr ? slash + 1 : path);
}

// "report.txt" -> "report-<tag>.txt"; "README" -> "README-<tag>".
CStr WithTag(const CStr& name, const CStr& tag) {
  const char* dot = std::strrchr(name.c_str(), '.');
  if (dot == nullptr || dot == name.c_str()) return name + "-" + tag;
  CStr tagged(name.c_str(), static_cast<size_t>(dot - name.c_str()), 0);
  return tagged + "-" + tag + dot;
}

bool IsNotFound(const ZVException& e) {
  const ZVException* bad = e.FindCode(ZVCode::xHTTPBadResult);
  return bad != nullptr && bad->GetResultCode() == kNotFoundStatus;
}

}  // namespace

void ZorvikConverter::MapDestinationNames(const DirectoryList& list, std::vector<CStr>& names) {
  names.clear();
  std::set<std::string> taken;
  for (const DirectoryEntry* entry = list.GetHead(); entry != nullptr; entry = entry->next) {
    const CStr base = BaseNameText(entry->fileName);
    if (IsValidUTF8(base.c_str())) taken.insert(std::string(base.View()));
  }
  for (const DirectoryEntry* entry = list.GetHead(); entry != nullptr; entry = entry->next) {
    const CStr base = BaseNameText(entry->fileName);
    if (IsValidUTF8(base.c_str())) {
      names.push_back(base);
      continue;
    }
    CStr repaired;
    for (uint32_t i = 0; i < base.Length(); ++i) {
      repaired.Append(static_cast<unsigned char>(base[i]) >= 0x80 ? '_' : base[i]);
    }
    if (taken.count(std::string(repaired.View())) != 0) {
      CStr digest;
      MD5HexOfText(base, digest);
      repaired = WithTag(repaired, CStr(digest.c_str(), static_cast<size_t>(8), 0));
    }
    if (taken.count(std::string(repaired.View())) != 0) {
      names.push_back(CStr());
      continue;
    }
    taken.insert(std::string(repaired.View()));
    names.push_back(repaired);
  }
}

bool ZorvikConverter::IsOnline() {
  if (timing_.isOnline) return timing_.isOnline();
  return ZorvikOnlineCheck::GetShared().IsOnline(true, nullptr);
}

void ZorvikConverter::Sleep(uint32_t ms) {
  if (timing_.sleepMs) {
    timing_.sleepMs(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

bool ZorvikConverter::WaitForOnline() {
  if (IsOnline()) return true;
  while (!IsOnline()) {
    if (cancel.load()) return false;
    Sleep(kOnlineWaitMs);
  }
  return !cancel.load();
}

void ZorvikConverter::Cancel() {
  cancel.store(true);
  source_->CancelOperation(-1);
}

void ZorvikConverter::Convert(int32_t total) {
  totalFiles.store(total);
  try {
    RecursiveDirectoryCopy(CStr(), CStr());
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  if (!cancel.load()) finished.store(true);
}

void ZorvikConverter::Retried(const std::function<void()>& step) {
  for (int32_t retries = 0;; ++retries) {
    try {
      step();
      return;
    } catch (ZVException& e) {
      if (retries >= kMaxRetries || !WaitForOnline()) ZV_RETHROW(e);
    }
  }
}

void ZorvikConverter::ImportFile(const DirectoryEntry& entry, const CStr& destinationName) {
  const CStr sourcePath(entry.fileName);
  CStr objectName;
  for (int32_t retries = 0;; ++retries) {
    try {
      objectName = source_->GetObjectNameForPath(sourcePath, kLegacyFile);
      std::unique_ptr<DirectoryEntry> target(entry.Clone());
      target->SetName(destinationName.c_str());
      destination_->ImportFile(*target, objectName, source_->GetStorageRequest());
      return;
    } catch (ZVException& e) {
      if (retries >= kMaxRetries) {
        ZREPORT(3, 2, e, "Failed to import file: %! (%!)", destinationName, objectName);
        filesFailed.fetch_add(1);
        return;
      }
      if (!WaitForOnline()) ZV_RETHROW(e);
      if (IsNotFound(e)) {
        ZREPORT(3, 2, e, "Source file not found during conversion: %!", destinationName);
        filesFailed.fetch_add(1);
        return;
      }
      ZREPORT(3, 1, e, "Retry import file: %! (%!)", destinationName, objectName);
      Sleep(static_cast<uint32_t>(retries + 1) * kRetryPauseMs);
    }
  }
}

void ZorvikConverter::RecursiveDirectoryCopy(const CStr& path, const CStr& destinationPath) {
  std::unique_ptr<DirectoryList> list;
  int32_t skipped = 0;
  try {
    Retried([&] { list.reset(source_->GetDirectoryListing(path, skipped)); });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  // Objects the listing could not turn into entries stay behind (invariant 2).
  filesFailed.fetch_add(skipped);
  std::vector<CStr> names;
  MapDestinationNames(*list, names);
  size_t index = 0;
  for (const DirectoryEntry* entry = list->GetHead(); entry != nullptr && !cancel.load();
       entry = entry->next, ++index) {
    const CStr sourcePath(entry->fileName);
    const CStr name = names[index].IsEmpty() ? CStr() : destinationPath + "/" + names[index];
    try {
      if (names[index] != BaseNameText(sourcePath.c_str())) {
        ZVException report(ZVCode::xInvalidFilename, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xInvalidFilename", nullptr,
                           CStr("Invalid UTF8 characters in filename"));
        ZREPORT(3, 1, report, "Renamed invalid filename: %!", sourcePath);
      }
      if (entry->isDirectory) {
        if (name.IsEmpty()) ZV_THROW(xInvalidFilename, "No unique name for the folder %!", sourcePath);
        Retried([&] {
          destination_->CreateDirectoryW(name, 0);
          if (!entry->attributes.IsEmpty()) destination_->SetFileAttributesW(name, entry->attributes, 0);
        });
        RecursiveDirectoryCopy(sourcePath, name);
        continue;
      }
      if (name.IsEmpty()) {
        ZTRACE(3, "Failed to import file: %! (no unique name)", sourcePath);
        filesFailed.fetch_add(1);
      } else {
        ImportFile(*entry, name);
      }
      filesDone.fetch_add(1);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }
}
