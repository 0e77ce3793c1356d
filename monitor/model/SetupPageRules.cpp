#include "monitor/model/SetupPageRules.h"

#include <strings.h>

#include <cstdlib>
#include <string>

#include "config/BackupJobConfig.h"
#include "core/ZorvikLocalTime.h"
#include "monitor/model/DiskPageTransfers.h"
#include "monitor/model/SyncFolderRows.h"
#include "monitor/model/WizardBucket.h"

ExistingBackupsChoice ChooseExistingBackup(const BackupVaultInfoList* vaults, const CStr& replaceGUID,
                                           const CStr& computerName, bool createNewBackup, bool replaceBackup) {
  ExistingBackupsChoice choice;
  int own = -1;
  std::vector<CStr> guids;
  if (vaults != nullptr) {
    for (BackupVaultInfo* v = vaults->GetHead(); v != nullptr; v = vaults->Next(v)) {
      guids.push_back(v->backupGUID);
      const int index = static_cast<int>(choice.entries.size());
      choice.entries.push_back(CStrFormat("%s - Created On: %s", v->computerName.c_str(),
                                          FormatLocalDateTime(v->timeStamp).c_str()));
      if (index == 0 || v->backupGUID == replaceGUID) choice.selected = index;
      if (own < 0 && v->computerName == computerName) own = index;
    }
  }
  choice.createNewBackup = createNewBackup;
  choice.replaceBackup = replaceBackup;
  if (!createNewBackup && !replaceBackup) {
    if (own < 0) {
      choice.createNewBackup = true;
    } else {
      choice.replaceBackup = true;
      choice.selected = own;
    }
  }
  if (choice.replaceBackup && !choice.replaceEnabled()) {
    choice.replaceBackup = false;
    choice.createNewBackup = true;
  }
  if (choice.selected >= 0) choice.selectedGUID = guids[static_cast<size_t>(choice.selected)];
  return choice;
}

CStr BackupFolderShownName(const CStr& path) {
  std::string name(path.View());
  const size_t backslash = name.rfind('\\');
  if (backslash != std::string::npos) name.erase(0, backslash + 1);
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return CStr(name.c_str());
}

void FillBackupFolderRows(BackupDirectoryRows& rows, const BackupJobConfig& job) {
  for (BackupDirectoryConfig* folder = job.backupDirectories.GetHead(); folder != nullptr;
       folder = job.backupDirectories.Next(folder)) {
    rows.AddDirectory(new BackupDirectoryConfig(*folder, true), BackupFolderShownName(folder->directoryName.GetValue()),
                      0);
  }
}

void AddCommonFolderRows(BackupDirectoryRows& rows, const std::vector<CommonFolderInfo>& folders,
                         const std::function<bool(const char* path)>& folderExists) {
  for (const CommonFolderInfo& folder : folders) {
    if (folder.path.IsEmpty() || rows.ContainsPath(folder.path.c_str())) continue;
    if (!folderExists(folder.path.c_str())) continue;
    auto* config = new BackupDirectoryConfig();
    config->directoryName.SetValue(folder.path);
    rows.AddDirectory(config, folder.displayName, 0);
  }
}

std::vector<CStr> SetupDriveLetterChoices(uint32_t monitorMask, uint32_t serviceMask) {
  std::vector<CStr> choices = DriveLetterChoices(serviceMask, monitorMask);
  choices[0] = CStr(kDriveDisabled);
  return choices;
}

int FindDriveChoice(const std::vector<CStr>& choices, const CStr& text) {
  for (size_t i = 0; i < choices.size(); ++i) {
    if (strcasecmp(choices[i].c_str(), text.c_str()) == 0) return static_cast<int>(i);
  }
  return -1;
}

CStr DefaultDriveLetter(const std::vector<CStr>& choices) {
  std::string order;
  for (char c = 'J'; c <= 'Z'; ++c) order += c;
  for (char c = 'D'; c <= 'I'; ++c) order += c;
  for (char c : order) {
    const char letter[2] = {c, '\0'};
    if (FindDriveChoice(choices, CStr(letter)) >= 0) return CStr(letter);
  }
  return CStr(kDriveDisabled);
}

std::vector<CStr> DriveLetterSequence(const std::vector<CStr>& choices, int rows) {
  std::vector<CStr> letters;
  int position = FindDriveChoice(choices, DefaultDriveLetter(choices));
  for (int row = 0; row < rows; ++row) {
    if (position < 0 || position >= static_cast<int>(choices.size())) {
      letters.emplace_back(kDriveDisabled);
      position = choices.size() > 1 ? 1 : 0;  // the first letter after "(Disabled)"
      continue;
    }
    letters.push_back(choices[static_cast<size_t>(position)]);
    ++position;
  }
  return letters;
}

CStr ProposedMountPoint(const std::optional<CStr>& home) {
  return (home.has_value() ? *home : CStr("/tmp")) + "/zorvik";
}

CStr ProposedDiskMountPoint(const std::optional<CStr>& home, const CStr& displayName) {
  std::string name(displayName.View());
  for (char& c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  return (home.has_value() ? *home : CStr("/tmp")) + "/zorvik-" + CStr(name.c_str());
}

std::optional<CStr> RepeatedDriveValue(const std::vector<CStr>& values) {
  std::vector<CStr> seen;
  for (const CStr& value : values) {
    for (const CStr& earlier : seen) {
      if (earlier == value) return value;
    }
    if (!value.IsEmpty() && value != kDriveDisabled) seen.push_back(value);
  }
  return std::nullopt;
}

const std::vector<const char*>& CacheSizeChoices() {
  static const std::vector<const char*> choices{"100 MB", "500 MB", "1 GB", "5 GB", "10 GB"};
  return choices;
}

const char* CacheSizeChoiceFor(int megabytes) {
  switch (megabytes) {
    case 100: return "100 MB";
    case 500: return "500 MB";
    case 1000: return "1 GB";
    case 10000: return "10 GB";
    default: return "5 GB";
  }
}

int CacheSizeMegabytes(const CStr& choice) {
  switch (std::atoi(choice.c_str())) {
    case 1: return 1000;
    case 5: return 5000;
    case 10: return 10000;
    case 100: return 100;
    case 500: return 500;
    default: return 5000;
  }
}
