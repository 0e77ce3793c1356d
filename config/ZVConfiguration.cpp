#include "config/ZVConfiguration.h"

#include <cstdio>
#include <cstring>

#include "config/ConfigItem.h"
#include "config/LegacySettingsImport.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

constexpr const char* kProtectedMark = "PROTECTED:";
constexpr uint32_t kProtectedMarkLength = 10;
constexpr const char* kOwnNamePrefix = "---";
constexpr const char* kLegacyCacheFolderName = "cache";

void ReadText(const CStr& text, const char* key, CStr& field) { ZVConfiguration::ReadSettingValue(text, key, field); }

void ReadNumber(const CStr& text, const char* key, int32_t& field) {
  CStr value;
  if (ZVConfiguration::ReadSettingValue(text, key, value)) field = ConfigInt::ParseSettingsNumber(value.c_str());
}

void ReadFlag(const CStr& text, const char* key, bool& field) {
  CStr value;
  if (ZVConfiguration::ReadSettingValue(text, key, value)) field = ConfigInt::ParseSettingsNumber(value.c_str()) == 1;
}

}  // namespace

ZVConfiguration::ZVConfiguration()
    : bucket("default"),
      mapDrive(kDefaultLegacyMapDrive),
      archivePath("/~VersionArchive") {
  cacheDirectory = kServiceDataFolder;
  cacheDirectory += kPathSeparator;
  cacheDirectory += kLegacyCacheFolderName;
  cacheDirectory += kPathSeparator;
}

bool ZVConfiguration::ReadSettingValue(const CStr& text, const char* key, CStr& value) {
  const char* found = std::strstr(text.c_str(), key);
  if (found == nullptr) return false;
  const char* start = found + std::strlen(key);
  const size_t length = std::strcspn(start, "\r\n");
  value = CStr(start, length, 0);
  if (length >= kProtectedMarkLength && std::memcmp(start, kProtectedMark, kProtectedMarkLength) == 0) {
    try {
      value = DecryptSettingsData(CStr(start + kProtectedMarkLength, length - kProtectedMarkLength, 0),
                                  ConfigProtectedString::GetDataProtectionOptions());
    } catch (const ZVException&) {
      value.Empty();  // a value protected for another account is lost
    }
  }
  return true;
}

CStr ZVConfiguration::GetLegacyBucketName(const CStr& name, const CStr& accessKey) {
  const size_t prefixLength = std::strlen(kOwnNamePrefix);
  if (std::strncmp(name.c_str(), kOwnNamePrefix, prefixLength) == 0) return CStr(name.c_str() + prefixLength);
  return GetBucketNameForType(name.c_str(), accessKey.c_str(), btLegacy, false);
}

bool ZVConfiguration::LoadSettingsFromFile(const CStr& path) {
  FILE* file = OpenFileUTF8(path.c_str(), "r");
  if (file == nullptr) {
    ZTRACE(3, "Unable to open configuration file: %s", path);
    return false;
  }
  CStr text;
  char piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) text.Append(piece, n);
  std::fclose(file);
  LoadSettingsFromString(text);
  return true;
}

void ZVConfiguration::LoadSettingsFromString(const CStr& source) {
  CStr text = source;
  if (ZorvikConfigFile::IsLegacyText(text)) {
    CStr plain;
    if (!ZorvikConfigFile::OpenLegacyText(text, loginPassword.c_str(), plain)) {
      ZV_THROW_PLAIN(xSettingsPasswordInvalid);
    }
    text = plain;
  }

  ReadText(text, "LoginUsername=", loginUsername);
  ReadText(text, "LoginPassword=", loginPassword);
  ReadText(text, "LoginTicket=", loginTicket);
  ReadText(text, "AccessKeyID=", accessKeyID);
  ReadText(text, "SecretKey=", secretKey);
  ReadText(text, "Bucket=", bucket);
  bucket = GetLegacyBucketName(bucket, accessKeyID);

  ReadText(text, "ProxyServer=", proxyServer);
  CStr folder;
  if (ReadSettingValue(text, "CacheDirectory=", folder)) {
    CStr local;
    if (!LocalPathFromLegacyPath(folder, local)) {
      ZTRACE(2, "Network share cache folder not supported, default kept: %s", folder);
    } else {
      cacheDirectory = local;
    }
  }
  if (!cacheDirectory.IsEmpty() && !cacheDirectory.EndsWith(kPathSeparator)) cacheDirectory += kPathSeparator;
  ReadText(text, "EncryptionKey=", encryptionKey);
  ReadText(text, "DecryptionKeys=", decryptionKeys);
  ReadText(text, "MapDrive=", mapDrive);

  ReadNumber(text, "ListenPort=", listenPort);
  ReadNumber(text, "CacheCheckInterval=", cacheCheckInterval);
  ReadNumber(text, "MaxCacheSize=", maxCacheSize);
  ReadFlag(text, "AsyncOperations=", asyncOperations);
  ReadFlag(text, "UploadDsstore=", uploadDsstore);
  ReadFlag(text, "Encrypt=", encrypt);
  if (encryptionKey.IsEmpty()) encrypt = false;
  ReadFlag(text, "UseSSL=", useSSL);
  ReadFlag(text, "FastCopy=", fastCopy);
  ReadFlag(text, "WebAccess=", webAccess);
  ReadNumber(text, "RetryCount=", retryCount);
  ReadFlag(text, "UpdateCheck=", updateCheck);
  ReadFlag(text, "EnableSyncOverlays=", enableSyncOverlays);
  ReadFlag(text, "EnableSync=", enableSync);
  ReadNumber(text, "LogDuration=", logDuration);
  ReadNumber(text, "ArchiveFlag=", archiveFlag);
  ReadNumber(text, "ArchiveDuration=", archiveDuration);
  ReadNumber(text, "MaxArchiveSize=", maxArchiveSize);
  ReadNumber(text, "PasswordPrompt=", passwordPrompt);
  ReadFlag(text, "UploadResume=", uploadResume);
  ReadFlag(text, "DeltaUpdates=", deltaUpdates);
  ReadFlag(text, "PlusFallback=", plusFallback);
  ReadFlag(text, "LargeWindows=", largeWindows);
}
