#include "sync/SyncUtil.h"

#include <cstring>
#include <string>

#include "core/ZVException.h"

namespace {

bool EndsWith(const char* text, const char* suffix) {
  const size_t length = std::strlen(text);
  const size_t suffixLength = std::strlen(suffix);
  return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

}  // namespace

CStr SyncUtil::PathToConflictedPath(const CStr& path, int32_t copyCount) {
  ZV_ASSERT_TEXT(copyCount > 0, "copyCount > 0");
  const CStr suffix = CStrFormat(kConflictFormat, copyCount);
  std::string result(path.c_str(), path.Length());
  const size_t slash = result.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = result.rfind('.');
  if (dot != std::string::npos && dot > nameStart) {
    result.insert(dot, suffix.c_str());
  } else {
    result.append(suffix.c_str());
  }
  return CStr(result.c_str());
}

bool SyncUtil::HasTemporarySuffix(const char* path) {
  return EndsWith(path, kSyncingSuffix) || EndsWith(path, kRestoringSuffix) || EndsWith(path, kCaseTestSuffix);
}

bool SyncUtil::IsIgnoredFileName(const char* name) {
  if (std::strstr(name, ".sync.db") != nullptr) return true;
  if (const char* dot = std::strrchr(name, '.')) {
    for (const char* extension : {".tmp", kRestoringSuffix, kSyncingSuffix, kCaseTestSuffix}) {
      if (std::strcmp(dot, extension) == 0) return true;
    }
  }
  if (name[0] == '~' && name[1] == '$') return true;
  for (const char* exact : {"Thumbs.db", "hiberfil.sys", "pagefile.sys", "boot.ini", "IO.SYS", "MSDOS.SYS",
                            "NTDETECT.COM", "ntldr", "Sample Pictures.lnk"}) {
    if (std::strcmp(name, exact) == 0) return true;
  }
  return name[0] != '\0' && std::strcmp(name + 1, "esktop.ini") == 0;
}

bool SyncUtil::IsIgnoredFolderName(const char* name) {
  if (name[0] != '.') return false;
  for (const char* exact : {"fseventsd", "Spotlight-V100", "dbfseventsd", "Trash", "Trashes", "vol"}) {
    if (std::strcmp(name + 1, exact) == 0) return true;
  }
  return false;
}

CStr SyncUtil::GetResourceForkPath(const CStr& remotePath) {
  const std::string path(remotePath.c_str(), remotePath.Length());
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return CStr((path.substr(0, nameStart) + "._" + path.substr(nameStart)).c_str());
}
