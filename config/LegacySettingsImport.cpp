#include "config/LegacySettingsImport.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "config/ZVConfiguration.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr const char* kLegacyAccountNickname = "My Amazon S3 Account";
constexpr const char* kLegacyJobName = "My Backup";
constexpr const char* kBackupConfigurationRoot = "BackupConfiguration";
constexpr int32_t kMaxLegacyDecryptionKeys = 20;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool ReadsAsOne(const ZXMLElement* element) {
  return element != nullptr && ConfigInt::ParseSettingsNumber(element->GetTextData()) == 1;
}

int32_t ReadNumber(const ZXMLElement* element) { return ConfigInt::ParseSettingsNumber(element->GetTextData()); }

// The local form of the element's text (empty without the element); false,
// traced, for a network share.
bool ReadLocalPath(const ZXMLElement* element, CStr& local) {
  if (element == nullptr) return true;
  if (LocalPathFromLegacyPath(element->GetText(), local)) return true;
  ZTRACE(2, "Network share folder not supported, left out of the imported backup job: %s", element->GetText());
  return false;
}

// Sets item to the texts of the children of the list element, in local form;
// empty texts are skipped when asked, network-share paths always (traced).
void ReadPathList(const ZXMLElement* list, bool skipEmpty, ConfigStringArray& item) {
  ZorvikStringArray entries;
  for (const ZXMLElement* child = list != nullptr ? list->GetFirstChild() : nullptr; child != nullptr;
       child = child->GetNextSibling()) {
    const CStr text = child->GetText();
    if (skipEmpty && text.IsEmpty()) continue;
    CStr local;
    if (!LocalPathFromLegacyPath(text, local)) {
      ZTRACE(2, "Network share path not supported, left out of the imported backup folder: %s", text);
      continue;
    }
    entries.Add(local);
  }
  item.SetValues(entries);
}

// The proxy from its older one-text form.
void ImportProxy(const CStr& text, ConfigProxyServer& proxy) {
  proxy.enabled.SetValue(!text.IsEmpty());
  if (text.IsEmpty()) return;
  const char* at = std::strrchr(text.c_str(), '@');
  if (at == nullptr) {
    proxy.proxyServer.SetValue(text);
    return;
  }
  proxy.proxyServer.SetValue(CStr(at + 1));
  const CStr credentials(text.c_str(), static_cast<size_t>(at - text.c_str()), 0);
  const char* colon = std::strchr(credentials.c_str(), ':');
  if (colon == nullptr) {
    proxy.userName.SetValue(credentials);
    return;
  }
  proxy.userName.SetValue(CStr(credentials.c_str(), static_cast<size_t>(colon - credentials.c_str()), 0));
  proxy.password.SetValue(CStr(colon + 1));
}

// Appends the entries of the comma-separated list: empty pieces skipped, at most 20
// entries, the last of them taking the rest of the text unsplit.
void SplitDecryptionKeys(const CStr& text, ZorvikStringArray& keys) {
  const char* rest = text.c_str();
  while (*rest != 0) {
    if (keys.GetCount() == kMaxLegacyDecryptionKeys - 1) {
      keys.Add(rest);
      break;
    }
    const size_t length = std::strcspn(rest, ",");
    if (length > 0) keys.Add(CStr(rest, length, 0));
    rest += length;
    if (*rest == ',') ++rest;
  }
}

// The online disk of the older settings.
BucketConfig* NewLegacyBucket(const ZVConfiguration& legacy) {
  std::unique_ptr<BucketConfig> bucket(new BucketConfig());
  bucket->accountType.SetValue(atAmazonPersonal);
  bucket->bucketName.SetValue(legacy.bucket);
  bucket->accessKey.SetValue(legacy.accessKeyID);
  bucket->cacheCheckInterval.SetValue(legacy.cacheCheckInterval);
  bucket->maxCacheSize.SetValue(legacy.maxCacheSize);
  bucket->retryCount.SetValue(legacy.retryCount);
  bucket->asyncOperations.SetValue(legacy.asyncOperations);
  bucket->uploadDsstore.SetValue(legacy.uploadDsstore);
  bucket->encryptionKey.SetValue(legacy.encrypt ? legacy.encryptionKey : CStr());
  ZorvikStringArray keys;
  SplitDecryptionKeys(legacy.decryptionKeys, keys);
  bucket->decryptionKeys.SetValues(keys);
  bucket->useFastCopy.SetValue(legacy.fastCopy);
  bucket->uploadResume.SetValue(legacy.uploadResume);
  bucket->deltaUpdates.SetValue(legacy.deltaUpdates);
  bucket->plusFallback.SetValue(legacy.plusFallback);
  const int32_t flag = legacy.archiveFlag;
  bucket->archiveFlag.SetValue(((flag & 0xA) != 0 ? 2 : 0) + ((flag & 0x5) != 0 ? 1 : 0));
  bucket->archiveConfig.archiveUpdated.SetValue((flag & 0x3) != 0);
  bucket->archiveConfig.archiveDeleted.SetValue((flag & 0xC) != 0);
  bucket->archiveConfig.maxArchiveSize.SetValue(legacy.maxArchiveSize);
  bucket->archiveCleanupConfig.archiveDuration.SetValue(legacy.archiveDuration);
  bucket->networkDrive.mapDrive.SetValue(legacy.mapDrive);
  return bucket.release();
}

// The job found in the older job file, or null.
BackupJobConfig* ReadLegacyJob(CStr& bucketName, int32_t& speedLimit) {
  const CStr path = ZorvikConfigFile::GetConfigFilePath(kLegacyBackupFileName, kConfigLocationUser);
  ZXMLDocument document;
  if (!document.ParseFile(path.c_str())) return nullptr;
  std::unique_ptr<BackupJobConfig> job(ReadBackupConfiguration(document, bucketName, speedLimit));
  if (job == nullptr || job->backupDirectories.IsEmpty()) return nullptr;
  return job.release();
}

// An empty settings file beside the program, unless one is there.
void CreateSettingsPlaceholder(const CStr& programFolder) {
  const CStr path = programFolder + kDefaultConfigFileName;
  ZorvikFileHandle file = CreateFileUTF8(path.c_str(), kFileAccessWrite, 0, kCreateNew, 0);
  if (file == kInvalidFileHandle) return;
  fchmod(file, kSecretFileMode);
  CloseHandleRef(&file);
}

}  // namespace

bool LocalPathFromLegacyPath(const CStr& path, CStr& local) {
  const char* text = path.c_str();
  if (text[0] == kForeignPathSeparator && text[1] == kForeignPathSeparator) {
    local.Empty();
    return false;
  }
  CStr result;
  if (IsAsciiLetter(text[0]) && text[1] == kDriveColon) {
    text += 2;
    if (!IsAnyPathSeparator(text[0])) result += kPathSeparator;
  }
  result += text;
  if (!result.IsEmpty()) result.ReplaceChar(kForeignPathSeparator, kPathSeparator);
  local = result;
  return true;
}

BackupDirectoryConfig* ReadBackupJobDirectory(const ZXMLElement* element) {
  std::unique_ptr<BackupDirectoryConfig> folder(new BackupDirectoryConfig());
  CStr directoryName;
  CStr basePath;
  if (!ReadLocalPath(element->FindChild("directoryName"), directoryName) ||
      !ReadLocalPath(element->FindChild("basePath"), basePath)) {
    return nullptr;
  }
  folder->directoryName.SetValue(directoryName);
  // In the form every read of the settings gives it.
  folder->basePath.SetValue(BackupDirectoryConfig::NormaliseBasePath(basePath));
  folder->includeSubdirs.SetValue(ReadsAsOne(element->FindChild("includeSubdirs")));
  const ZXMLElement* includeType = element->FindChild("includeTypeSetting");
  folder->includeType.SetValue(includeType != nullptr && includeType->GetTextLength() > 0
                                   ? static_cast<IncludeTypeSetting>(ReadNumber(includeType))
                                   : itsWholeFolder);
  ReadPathList(element->FindChild("fileList"), false, folder->fileList);
  ReadPathList(element->FindChild("excludeFiles"), true, folder->excludeFilesWildcard);
  ReadPathList(element->FindChild("excludeDirs"), true, folder->excludeDirectoriesWildcard);
  return folder.release();
}

BackupJobConfig* ReadBackupConfiguration(const ZXMLDocument& document, CStr& bucketName, int32_t& speedLimit) {
  const ZXMLElement* root = document.GetRoot();
  if (root == nullptr || strcasecmp(root->GetName(), kBackupConfigurationRoot) != 0) return nullptr;
  std::unique_ptr<BackupJobConfig> job(new BackupJobConfig());
  job->jobName.SetValue(CStr(kLegacyJobName));
  for (const ZXMLElement* child = root->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    const char* name = child->GetName();
    if (std::strcmp(name, "BackupJob") == 0) {
      BackupDirectoryConfig* folder = ReadBackupJobDirectory(child);
      if (folder != nullptr) job->AddBackupDirectory(folder);
    } else if (std::strcmp(name, "defaultBucket") == 0) {
      bucketName = child->GetText();
    } else if (std::strcmp(name, "backupInterval") == 0) {
      job->schedule.interval.SetValue(static_cast<BackupInterval>(ReadNumber(child)));
    } else if (std::strcmp(name, "dayOfWeek") == 0) {
      job->schedule.dayOfWeek.SetValue(ReadNumber(child));
    } else if (std::strcmp(name, "hourOfDay") == 0) {
      job->schedule.hourOfDay.SetValue(ReadNumber(child));
    } else if (std::strcmp(name, "minOfHour") == 0) {
      job->schedule.minOfHour.SetValue(ReadNumber(child));
    } else if (std::strcmp(name, "speedLimit") == 0) {
      speedLimit = ReadNumber(child);
    } else if (std::strcmp(name, "useSnapshots") == 0) {
      job->useSnapshots.SetValue(ReadsAsOne(child));
    } else if (std::strcmp(name, "autoCleanup") == 0) {
      job->autoCleanup.SetValue(ReadsAsOne(child));
    } else if (std::strcmp(name, "ignoreTZChanges") == 0) {
      job->ignoreTZChanges.SetValue(ReadsAsOne(child));
    } else if (std::strcmp(name, "maxBackupMin") == 0) {
      job->maxBackupMin.SetValue(ReadNumber(child));
    }
  }
  return job.release();
}

bool ImportLegacySettings(GlobalConfig& config, const char* password) {
  ZVConfiguration legacy;
  CStr programFolder = ZorvikConfigFile::GetOptions().programFolder;
  if (programFolder.IsEmpty()) programFolder = GetExecutableDirectory();
  CStr path = programFolder + kLegacySettingsFileName;
  const bool besideProgram = GetFileAttributesUTF8(path.c_str()) != kInvalidFileAttributes;
  if (!besideProgram) path = GetUserAppDataDirectory() + kLegacySettingsFileName;
  legacy.loginPassword = password;
  if (!legacy.LoadSettingsFromFile(path)) return false;

  CStr jobBucket;
  int32_t speedLimit = 0;
  std::unique_ptr<BackupJobConfig> job(ReadLegacyJob(jobBucket, speedLimit));

  ImportProxy(legacy.proxyServer, config.proxyServer);
  config.listenPort.SetValue(legacy.listenPort);
  config.cacheDirectory.SetValue(legacy.cacheDirectory);
  config.logDuration.SetValue(legacy.logDuration);
  config.largeWindows.SetValue(legacy.largeWindows);
  config.useSSL.SetValue(legacy.useSSL);
  config.loginAccount.userName.SetValue(legacy.loginUsername);
  config.loginAccount.password.SetValue(legacy.loginPassword);
  config.enableUpdateCheck.SetValue(legacy.updateCheck);
  config.enableSyncOverlays.SetValue(legacy.enableSyncOverlays);
  config.enableSync.SetValue(legacy.enableSync);
  config.passwordPrompt.SetValue(legacy.passwordPrompt);
  config.amazonAccounts.Append(
      ConfigAmazonAccount::Create(CStr(kLegacyAccountNickname), legacy.accessKeyID, legacy.secretKey));

  BucketConfig* bucket = NewLegacyBucket(legacy);
  config.AddBucket(bucket);

  if (job != nullptr) {
    if (speedLimit != 0) {
      config.uploadLimit.enableLimit.SetValue(true);
      config.uploadLimit.rateLimit.SetValue(speedLimit);
    }
    // A job file naming no bucket belongs to the one disk of the settings.
    const CStr name = jobBucket.IsEmpty() ? bucket->bucketName.GetValue()
                                          : ZVConfiguration::GetLegacyBucketName(jobBucket, legacy.accessKeyID);
    if (name == bucket->bucketName.GetValue()) {
      bucket->AddBackupJob(job.release());
    } else {
      std::unique_ptr<BucketConfig> other(new BucketConfig(*bucket, false));
      other->bucketName.SetValue(name);
      other->networkDrive.mapDrive.SetValue(CStr());
      other->AddBackupJob(job.release());
      config.AddBucket(other.release());
    }
  }

  if (besideProgram) CreateSettingsPlaceholder(programFolder);
  return true;
}
