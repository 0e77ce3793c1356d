#include "backup/BlockBackupConstants.h"

#include <algorithm>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikHash.h"

namespace {

// In the order they were added; the table sorts them.
constexpr std::array<const char*, BlockBackupConstantsV1::kMediaExtensionCount> kMediaExtensions = {
    "jpg", "jpeg", "gif", "png",  "dng", "crw", "cr2", "tif", "tiff", "mos", "raf", "k25", "kdc", "dcr", "pxn",
    "mef", "mrw",  "nef", "orf",  "raw", "pef", "srf", "sr2", "arw",  "mp3", "m4a", "wma", "flac", "ogg", "wav",
    "mpg", "mpeg", "mp4", "m4v",  "wmv", "avi", "mov", "zip", "7z",   "gz",  "bz2", "dmg", "rar"};

bool LessNoCase(const char* a, const char* b) { return CompareStringNoCase(a, b) < 0; }

}  // namespace

BlockBackupConstantsV1::BlockBackupConstantsV1() : mediaExtensions_(kMediaExtensions) {
  std::sort(mediaExtensions_.begin(), mediaExtensions_.end(), LessNoCase);
}

bool BlockBackupConstantsV1::IsMediaExtension(const char* extension) const {
  const char* key = extension != nullptr ? extension : "";
  const auto at = std::lower_bound(mediaExtensions_.begin(), mediaExtensions_.end(), key, LessNoCase);
  return at != mediaExtensions_.end() && CompareStringNoCase(*at, key) == 0;
}

BlockParameters BlockBackupConstantsV1::GetBlockParameters(const char* extension) const {
  return IsMediaExtension(extension) ? kMediaBlocks : kOtherBlocks;
}

const char* GetBlockExtension(const char* fileName) {
  if (fileName == nullptr) return "";
  const char* dot = std::strrchr(fileName, '.');
  return dot != nullptr ? dot + 1 : "";
}

BlockBackupConstantsChoice ChooseBlockBackupConstants(int32_t storedKey, int64_t databaseSize,
                                                      const BlockBackupConstantsV1& v1,
                                                      const BlockBackupConstantsV2& v2,
                                                      const BlockBackupConstantsV3& v3) {
  BlockBackupConstantsChoice choice;
  choice.keyValue = storedKey;
  if (storedKey == 0) {
    choice.keyValue = 2;
    choice.storeKey = true;
  } else if (storedKey == 1 || storedKey == 2) {
    const BlockBackupConstants& current = storedKey == 1 ? static_cast<const BlockBackupConstants&>(v1) : v2;
    if (databaseSize >= current.GetMaxDbSizeSupported()) {
      ZV_ASSERT_TEXT(databaseSize < v3.GetMaxDbSizeSupported(), "dbSize < backupConstantsV3.GetMaxDbSizeSupported()");
      choice.keyValue = 3;
      choice.storeKey = true;
    }
  }
  if (choice.keyValue == 1) {
    choice.constants = &v1;
  } else if (choice.keyValue == 2) {
    choice.constants = &v2;
  } else {
    choice.constants = &v3;
  }
  return choice;
}
