#include "monitor/model/DiskPageTransfers.h"

#include <strings.h>

#include <memory>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikStringArray.h"
#include "manager/IZVManager.h"
#include "onlinedisk/DirectoryList.h"

namespace {

constexpr int32_t kNeverChecked = -1;        // cacheCheckInterval: used on this computer only
constexpr int32_t kIntervalWhenNever = 2;     // minutes the spin control shows then
constexpr int32_t kAllFilesFlag = 3;          // archiveFlag: every write
constexpr int32_t kSimpleBackupFilesFlag = 1;  // archiveFlag: simple backup writes only
constexpr int32_t kNoAgeLimit = -1;           // archiveDuration

bool IsPortableNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

// Advances at over one or more name characters; false when there is none.
bool SkipNameRun(const char*& at) {
  if (!IsPortableNameChar(*at)) return false;
  while (IsPortableNameChar(*at)) ++at;
  return true;
}

// Advances at over groups of separator and a name run, as many as follow.
bool SkipSeparatedRuns(const char*& at, char separator) {
  while (*at == separator) {
    ++at;
    if (!SkipNameRun(at)) return false;
  }
  return true;
}

}  // namespace

// --- the online disk settings page ---

bool BucketSettingsChoiceEnabled(const BucketConfig& bucket) { return bucket.syncConfig.GetCount() <= 0; }

void LoadBucketSettingsPage(const BucketConfig& bucket, BucketSettingsFields& fields) {
  fields.retryCount = bucket.retryCount.GetValue();
  fields.uploadResume = bucket.uploadResume.GetValue();
  fields.deltaUpdates = bucket.deltaUpdates.GetValue();
  const int32_t interval = bucket.cacheCheckInterval.GetValue();
  fields.singleComputer = interval == kNeverChecked && BucketSettingsChoiceEnabled(bucket);
  fields.intervalMinutes = interval == kNeverChecked ? kIntervalWhenNever : interval / 60;
}

void StoreBucketSettingsPage(BucketConfig& bucket, const BucketSettingsFields& fields) {
  bucket.retryCount.SetValue(fields.retryCount);
  bucket.uploadResume.SetValue(fields.uploadResume);
  bucket.deltaUpdates.SetValue(fields.deltaUpdates);
  bucket.cacheCheckInterval.SetValue(fields.singleComputer ? kNeverChecked : fields.intervalMinutes * 60);
}

// --- the previous versions page ---

void LoadPreviousVersionsPage(const BucketConfig& bucket, PreviousVersionsFields& fields) {
  const ConfigArchiveSettings& keep = bucket.archiveConfig;
  const ConfigArchiveCleanup& cleanup = bucket.archiveCleanupConfig;
  fields.filesIndex = bucket.archiveFlag.GetValue() == kSimpleBackupFilesFlag ? 1 : 0;
  fields.keepChanged = keep.archiveUpdated.GetValue();
  fields.keepDeleted = keep.archiveDeleted.GetValue();
  fields.typesChecked = keep.enableExcludeTypes.GetValue();
  fields.foldersChecked = keep.enableExcludeFolders.GetValue();
  // A value that is not positive leaves its spin control as it is.
  const auto load = [](int32_t stored, bool& checked, int32_t& spin) {
    checked = stored > 0;
    if (stored > 0) spin = stored;
  };
  load(keep.maxArchiveSize.GetValue(), fields.sizeChecked, fields.sizeMB);
  load(cleanup.archiveDuration.GetValue(), fields.durationChecked, fields.days);
  load(cleanup.minArchiveCount.GetValue(), fields.minChecked, fields.minCount);
  load(keep.maxArchiveCount.GetValue(), fields.maxChecked, fields.maxCount);
}

void StorePreviousVersionsPage(BucketConfig& bucket, const PreviousVersionsFields& fields) {
  ConfigArchiveSettings& keep = bucket.archiveConfig;
  ConfigArchiveCleanup& cleanup = bucket.archiveCleanupConfig;
  bucket.archiveFlag.SetValue(fields.filesIndex == 0 ? kAllFilesFlag : kSimpleBackupFilesFlag);
  keep.archiveUpdated.SetValue(fields.keepChanged);
  keep.archiveDeleted.SetValue(fields.keepDeleted);
  keep.enableExcludeTypes.SetValue(fields.typesChecked);
  keep.enableExcludeFolders.SetValue(fields.foldersChecked);
  keep.maxArchiveSize.SetValue(fields.sizeChecked ? fields.sizeMB : 0);
  cleanup.archiveDuration.SetValue(fields.durationChecked ? fields.days : kNoAgeLimit);
  cleanup.minArchiveCount.SetValue(fields.minChecked ? fields.minCount : 0);
  keep.maxArchiveCount.SetValue(fields.maxChecked ? fields.maxCount : 0);
}

CStr ExcludedTypesText(const ZorvikStringArray& patterns) {
  CStr text;
  for (int32_t i = 0; i < patterns.GetCount(); ++i) {
    text += *const_cast<ZorvikStringArray&>(patterns).GetAt(i);
    text += "\n";
  }
  return text;
}

std::vector<CStr> ExcludedTypesFromText(const CStr& text) {
  std::vector<CStr> patterns;
  const std::string_view all = text.View();
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    CStr line(all.data() + start, end - start, 0);
    line.TrimLeft("\n\r\t ");
    line.TrimRight("\n\r\t ");
    if (!line.IsEmpty()) patterns.push_back(line);
    start = end + 1;
  }
  return patterns;
}

// --- the drive mapping page ---

DriveMappingForm ChooseDriveMappingForm(const DriveMappingMachine& machine) {
  DriveMappingForm form;
  if (machine.platform != 0) {
    form.firstRow = DriveMappingForm::FirstRow::NameText;
    form.nameLabel = machine.platform == 2 ? "Mount Point:" : "Network Drive Name:";
    return form;
  }
  const bool letters = machine.serviceWindowsVersion > 2 ||
                       (machine.serviceWindowsVersion == 2 && machine.monitorDriverInstalled);
  form.firstRow = letters ? DriveMappingForm::FirstRow::LetterList : DriveMappingForm::FirstRow::LettersNeedNewerWindows;
  if (machine.monitorDriverInstalled) {
    form.driveTypeButtons = true;
    form.webDavButton = machine.monitorWindowsVersion > 2;
  } else {
    form.localhostBox = machine.monitorWindowsVersion > 2;
  }
  return form;
}

std::vector<CStr> DriveLetterChoices(uint32_t serviceFree, uint32_t monitorInUse) {
  std::vector<CStr> letters{CStr(kDriveLetterDisabled)};
  for (int i = 'D' - 'A'; i <= 'Z' - 'A'; ++i) {
    const uint32_t bit = 1u << i;
    if ((serviceFree & bit) != 0 && (monitorInUse & bit) == 0) {
      const char letter[2] = {static_cast<char>('A' + i), '\0'};
      letters.emplace_back(letter);
    }
  }
  return letters;
}

bool IsValidVolumeName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* at = name; *at != '\0'; ++at) {
    if (!IsPortableNameChar(*at) && *at != '_' && *at != '-') return false;
  }
  return true;
}

bool IsValidMountPoint(const char* path) {
  if (path == nullptr || *path != '/') return false;
  const char* at = path;
  // The character classes and the separators never overlap, so reading each
  // run whole decides as the pattern does.
  while (*at == '/') {
    ++at;
    if (!SkipNameRun(at) || !SkipSeparatedRuns(at, '_') || !SkipSeparatedRuns(at, '-')) return false;
  }
  return *at == '\0';
}

void LoadDriveMappingPage(const GlobalConfig& config, const BucketConfig& bucket, const DriveMappingForm& form,
                          int32_t platform, DriveMappingFields& fields) {
  fields.asyncOperations = bucket.asyncOperations.GetValue();
  fields.cacheMB = bucket.maxCacheSize.GetValue();
  if (form.localhostBox) fields.localhost = bucket.localhostDriveMapping.GetValue();
  if (form.driveTypeButtons) {
    if (config.useFileSystemDriver.GetValue()) {
      fields.driveType =
          config.useFileSystemNetworkRedirector.GetValue() ? DriveType::NetworkShare : DriveType::RemovableMedia;
    } else {
      fields.driveType = form.webDavButton ? DriveType::WebDav : DriveType::None;
    }
  }
  const CStr& name = bucket.networkDrive.Setting(DriveNameSettingIndex(platform)).GetValue();
  if (form.firstRow == DriveMappingForm::FirstRow::LetterList) {
    if (name.IsEmpty()) {
      fields.letterIndex = 0;
    } else {
      fields.letterIndex = -1;
      for (size_t i = 0; i < fields.letters.size() && fields.letterIndex < 0; ++i) {
        if (strcasecmp(fields.letters[i].c_str(), name.c_str()) == 0) fields.letterIndex = static_cast<int32_t>(i);
      }
      if (fields.letterIndex < 0) {
        fields.letters.push_back(name);
        fields.letterIndex = static_cast<int32_t>(fields.letters.size() - 1);
      }
    }
  }
  if (form.firstRow == DriveMappingForm::FirstRow::NameText) fields.name = name;
}

bool StoreDriveMappingPage(GlobalConfig& config, BucketConfig& bucket, const DriveMappingForm& form,
                           int32_t platform, const DriveMappingFields& fields, const FolderHoldsFiles& holdsFiles,
                           CStr& message) {
  message = CStr();
  bucket.asyncOperations.SetValue(fields.asyncOperations);
  bucket.maxCacheSize.SetValue(fields.cacheMB);
  if (form.localhostBox) bucket.localhostDriveMapping.SetValue(fields.localhost);
  if (form.driveTypeButtons) {
    switch (fields.driveType) {
      case DriveType::RemovableMedia:
        config.useFileSystemDriver.SetValue(true);
        config.useFileSystemNetworkRedirector.SetValue(false);
        break;
      case DriveType::NetworkShare:
        config.useFileSystemDriver.SetValue(true);
        config.useFileSystemNetworkRedirector.SetValue(true);
        break;
      default:
        config.useFileSystemDriver.SetValue(false);
        break;
    }
  }
  ConfigString& setting = bucket.networkDrive.Setting(DriveNameSettingIndex(platform));
  if (form.firstRow == DriveMappingForm::FirstRow::LetterList) {
    const bool chosen = fields.letterIndex > 0 && fields.letterIndex < static_cast<int32_t>(fields.letters.size());
    setting.SetValue(chosen ? fields.letters[static_cast<size_t>(fields.letterIndex)] : CStr());
  }
  if (form.firstRow != DriveMappingForm::FirstRow::NameText) return true;

  const CStr& name = fields.name;
  if (platform == 1 && !name.IsEmpty() && !IsValidVolumeName(name.c_str())) {
    message = kVolumeNameRefused;
    return false;
  }
  if (platform == 2 && !name.IsEmpty()) {
    if (!IsValidMountPoint(name.c_str())) {
      message = kMountPointRefused;
      return false;
    }
    if (!(name == setting.GetValue()) && holdsFiles && holdsFiles(name)) {
      message = kMountPointHoldsFiles;
      return false;
    }
  }
  setting.SetValue(name);
  return true;
}

bool ServiceFolderHoldsFiles(IZVManager& manager, const CStr& path) {
  std::unique_ptr<DirectoryList> listing(manager.GetLocalDirectoryListing(path.c_str(), true));
  return listing != nullptr && listing->GetCount() > 0;
}
