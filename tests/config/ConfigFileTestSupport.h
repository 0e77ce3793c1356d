// The folders of the settings file pointed into a temporary folder for one
// test: the program's folder, the per-user folder, the service's data
// folder, the data-protection key folder and the machine identity.
#pragma once

#include <sys/stat.h>

#include <string>

#include "config/ConfigItem.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"

class SettingsFolders {
 public:
  SettingsFolders() {
    CreateDirUTF8(temp_.Join("program").c_str());
    OverrideSpecialFolderPath(kFolderCommonAppData, temp_.Join("common"));
    OverrideSpecialFolderPath(kFolderAppData, temp_.Join("user"));
    temp_.WriteFile("machine-a", "0123456789abcdef0123456789abcdef\n");
    temp_.WriteFile("machine-b", "fedcba9876543210fedcba9876543210\n");
    UseMachine("machine-a");
    ZorvikDataProtectionOptions protection;
    protection.keyFolder = temp_.Join("protection");
    ConfigProtectedString::SetDataProtectionOptions(protection);
  }
  ~SettingsFolders() {
    OverrideSpecialFolderPath(kFolderCommonAppData, CStr());
    OverrideSpecialFolderPath(kFolderAppData, CStr());
    ZorvikConfigFile::SetOptions(ZorvikConfigFileOptions());
    ConfigProtectedString::SetDataProtectionOptions(ZorvikDataProtectionOptions());
    SetAtomicWriteHook(nullptr);
  }
  SettingsFolders(const SettingsFolders&) = delete;
  SettingsFolders& operator=(const SettingsFolders&) = delete;

  // The machine identity the machine key is made from: "machine-a" (the
  // machine that wrote a file) or "machine-b" (another one).
  void UseMachine(const char* identity) {
    ZorvikConfigFileOptions options = ZorvikConfigFile::GetOptions();
    options.programFolder = temp_.Join("program/");
    options.machineKey.machineIdPath = temp_.Join(identity);
    options.machineKey.hostNamePath = temp_.Join("no-host-name");
    ZorvikConfigFile::SetOptions(options);
  }
  void UseLegacyKey(const char* key) {
    ZorvikConfigFileOptions options = ZorvikConfigFile::GetOptions();
    options.legacySettingsKey = key;
    ZorvikConfigFile::SetOptions(options);
  }

  // Folders with a trailing separator, as the location rules use them.
  CStr Program() const { return temp_.Join("program/"); }
  CStr User() const { return temp_.Join("user/zorvik/"); }
  CStr Data() const { return temp_.Join("common/zorvik/"); }
  const ZorvikTempFolder& Temp() const { return temp_; }

  // Writes a file (its folder created 0700) and returns its path.
  static CStr Write(const CStr& path, const std::string& content) {
    CreateDirectoryPath(path, nullptr, nullptr, kSecretFolderMode);
    WriteFileAtomically(path, content.data(), content.size(), 0644);
    return path;
  }
  static mode_t Mode(const CStr& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

 private:
  ZorvikTempFolder temp_;
};

