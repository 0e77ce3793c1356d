#include "config/ZorvikConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "config/GlobalConfig.h"
#include "config/LegacySettingsImport.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikOwnFiles.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr const char* kPlainRootName = "configuration";
constexpr const char* kEnvelopeRootName = "protectedConfig";
constexpr const char* kUserKeyName = "userKey";
constexpr const char* kMachineKeyName = "machineKey";
constexpr const char* kConfigDataName = "configData";
constexpr const char* kLegacyPrefix = "PROTECT-";
constexpr const char* kLegacyStartupPrefix = "PROTECT-STARTUP:";
constexpr int kDataKeyDigits = 32;
constexpr size_t kReadPieceSize = 4096;

struct ConfigFileState {
  std::mutex lock;
  ZorvikConfigFileOptions options;
  CStr lastFileName;
};

ConfigFileState& State() {
  static ConfigFileState state;
  return state;
}

bool HasPrefix(const CStr& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return text.Length() >= length && std::memcmp(text.c_str(), prefix, length) == 0;
}

bool FileExists(const CStr& path) { return GetFileAttributesUTF8(path.c_str()) != kInvalidFileAttributes; }

// The longest prefix of text of at most limit bytes that does not end inside
// a UTF-8 sequence.
CStr CutAtCharacter(const char* text, uint32_t limit) {
  size_t length = strnlen(text, static_cast<size_t>(limit) + 1);
  if (length > limit) {
    length = limit;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  return CStr(text, length, 0);
}

// The whole content of an open stream; false on a read error or when it
// holds more than limit bytes.
bool ReadStream(FILE* file, CStr& text, int64_t limit) {
  text = CStr::WithCapacity(2048);
  char piece[kReadPieceSize];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) {
    if (static_cast<int64_t>(text.Length() + n) > limit) return false;
    text.Append(piece, n);
  }
  return std::ferror(file) == 0;
}

ZXMLElement* AddTextElement(ZXMLDocument& document, ZXMLElement* parent, const char* name, const CStr& text) {
  ZXMLElement* element = document.AddElement(parent, name, text.c_str());
  if (element == nullptr) ZV_THROW(xXMLCreationError, "Unable to add the setting %s", name);
  return element;
}

// Copies the file to target, which must not exist yet: the copy is created
// 0600 and synced; a failed copy is removed again. False on any failure.
bool CopyToNewFile(const CStr& source, const CStr& target) {
  FILE* in = OpenFileUTF8(source.c_str(), "rb");
  if (in == nullptr) return false;
  CStr content;
  const bool read = ReadStream(in, content, kMaxSettingsFileBytes);
  std::fclose(in);
  if (!read) return false;
  ZorvikFileHandle out = CreateFileUTF8(target.c_str(), kFileAccessWrite, 0, kCreateNew, 0);
  if (out == kInvalidFileHandle) return false;
  bool written = fchmod(out, kSecretFileMode) == 0;
  for (size_t done = 0; written && done < content.Length();) {
    const ssize_t n = write(out, content.c_str() + done, content.Length() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  written = written && fsync(out) == 0;
  written = close(out) == 0 && written;
  if (!written) UnlinkUTF8(target.c_str());
  return written;
}

}  // namespace

// --- options and the remembered name --------------------------------------------------

void ZorvikConfigFile::SetOptions(const ZorvikConfigFileOptions& options) {
  ConfigFileState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.options = options;
}

ZorvikConfigFileOptions ZorvikConfigFile::GetOptions() {
  ConfigFileState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.options;
}

void ZorvikConfigFile::SetLastConfigFileName(const char* fileName) {
  ZV_ASSERT(fileName != NULL);
  const CStr name = CutAtCharacter(fileName, kMaxConfigPathLength);
  ConfigFileState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.lastFileName = name;
}

CStr ZorvikConfigFile::GetLastConfigFileName() {
  ConfigFileState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.lastFileName;
}

// --- locations ----------------------------------------------------------------------------

CStr ZorvikConfigFile::GetConfigFilePath(const char* name, int32_t location) {
  if (location != kConfigLocationUser && location != kConfigLocationAllUsers) {
    ZV_THROW(xInvalidDirectory, "%s", "Invalid location");
  }
  if (name == nullptr) ZV_THROW(xInvalidFilename, "%s", "No settings file name");
  CStr path;
  if (name[0] == kPathSeparator) {
    path = name;
  } else {
    CStr programFolder = GetOptions().programFolder;
    if (programFolder.IsEmpty()) programFolder = GetExecutableDirectory();
    path = programFolder + name;
    if (!FileExists(path)) {
      path = (location == kConfigLocationUser ? GetUserAppDataDirectory() : GetCommonAppDataDirectory()) + name;
    }
  }
  if (path.Length() > kMaxConfigPathLength) ZV_THROW(xInvalidFilename, "Settings file path too long: %!", path);
  return path;
}

bool ZorvikConfigFile::ConfigFileExists(const char* name) {
  return FileExists(GetConfigFilePath(name, kConfigLocationUser));
}

// --- reading ------------------------------------------------------------------------------

bool ZorvikConfigFile::LoadConfigFromFile(const char* name, BaseConfigFile& config, const char* password,
                                          bool ignoreKeyErrors, int32_t location) {
  try {
    const CStr path = GetConfigFilePath(name, location);
    SetLastConfigFileName(path.c_str());
    // Without following a link and without blocking: a FIFO (or any other
    // non-file) at the path must not hang the caller, and only this user's
    // own regular file is read.
    CStr problem;
    const int fd = OpenOwnFile(path, O_RDONLY, 0, &problem);
    if (fd < 0) {
      if (errno == ENOENT) return false;
      ZV_THROW(xSettingsDataPermissions, "%! %!", path, problem);
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size > kMaxSettingsFileBytes) {
      close(fd);
      ZV_THROW(xSettingsDataPermissions, "%! is larger than %lld MiB", path,
               static_cast<long long>(kMaxSettingsFileBytes >> 20));
    }
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
      close(fd);
      ZV_THROW(xSettingsDataPermissions, "%!", path);
    }
    CStr text;
    const bool read = ReadStream(file, text, kMaxSettingsFileBytes);
    std::fclose(file);
    if (!read) ZV_THROW(xSettingsDataPermissions, "%!", path);
    if (LoadConfigFromBuffer(text, config, password, ignoreKeyErrors, true)) return true;
    ZTRACE(3, "Invalid configuration file format: %s", path);
    return false;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool ZorvikConfigFile::IsLegacyText(const CStr& text) { return HasPrefix(text, kLegacyPrefix); }

bool ZorvikConfigFile::OpenLegacyText(const CStr& text, const char* password, CStr& plain) {
  const char* colon = std::strchr(text.c_str(), ':');
  const CStr cipher = colon != nullptr ? CStr(colon + 1) : text;
  CStr key = GetOptions().legacySettingsKey;
  if (HasPrefix(text, kLegacyStartupPrefix) && password != nullptr) key += password;
  return DecryptWithPassword(cipher, key.c_str(), plain);
}

void ZorvikConfigFile::DecryptLegacyConfig(CStr& text, const char* password) {
  CStr plain;
  if (!OpenLegacyText(text, password, plain)) ZV_THROW_PLAIN(xSettingsPasswordInvalid);
  text = plain;
}

void ZorvikConfigFile::Decrypt25Config(CStr& text, const char* password) {
  ZXMLDocument document;
  if (document.Parse(text.c_str(), true) != 1) return;
  const ZXMLElement* root = document.GetRoot();
  if (root == nullptr || std::strcmp(root->GetName(), kEnvelopeRootName) != 0) return;
  const ZXMLElement* userKey = root->FindChild(kUserKeyName);
  const ZXMLElement* machineKey = root->FindChild(kMachineKeyName);
  const ZXMLElement* configData = root->FindChild(kConfigDataName);
  if (userKey == nullptr || machineKey == nullptr || configData == nullptr) return;

  CStr dataKey;
  bool haveKey = userKey->GetTextLength() > 0 && DecryptWithPassword(userKey->GetText(), password, dataKey);
  if (!haveKey && machineKey->GetTextLength() > 0) {
    haveKey = DecryptWithPassword(machineKey->GetText(), GetMachineKey(GetOptions().machineKey).c_str(), dataKey);
  }
  if (!haveKey) ZV_THROW(xSettingsPasswordInvalid, "%s", "Bad user or machine key");
  CStr plain;
  if (!DecryptWithPassword(configData->GetText(), dataKey.c_str(), plain)) {
    ZV_THROW(xSettingsPasswordInvalid, "%s", "Bad settings decryption key");
  }
  text = plain;
}

bool ZorvikConfigFile::LoadConfigFromBuffer(CStr& text, BaseConfigFile& config, const char* password,
                                            bool ignoreKeyErrors, bool renumber) {
  try {
    if (IsLegacyText(text)) {
      DecryptLegacyConfig(text, password);
    } else {
      Decrypt25Config(text, password);
    }
    ZXMLDocument document;
    if (document.Parse(text.c_str(), true) != 1) {
      ZV_THROW(xCorruptedSettingsData, "Error parsing settings file: %s",
               ZXMLDocument::GetErrorString(document.GetLastError()));
    }
    const ZXMLElement* root = document.GetRoot();
    // A settings document holds the tree's element; anything else would
    // load as an empty tree, which the next save would put in its place.
    if (root == nullptr || root->FindChild(config.GetName()) == nullptr) return false;

    try {
      if (root->FindChild(config.configEncryptionKey.GetName()) == nullptr) {
        config.configEncryptionKey.ForceValue(CStr());
      } else {
        config.configEncryptionKey.LoadFromXML(root, nullptr, false);
      }
    } catch (ZVException& e) {
      if (!ignoreKeyErrors) ZV_RETHROW(e);
    }
    // An empty key is a key too: secrets are never stored in plain text.
    const CStr key = config.configEncryptionKey.GetValue();
    config.LoadFromXML(root, key.c_str(), renumber);
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- writing ------------------------------------------------------------------------------

CStr ZorvikConfigFile::SaveConfigToBuffer(const BaseConfigFile& config, bool protect) {
  try {
    const CStr key = config.configEncryptionKey.GetValue();
    CStr plain;
    {
      ZXMLDocument document;
      ZXMLElement* root = AddTextElement(document, nullptr, kPlainRootName, CStr());
      if (!key.IsEmpty()) config.configEncryptionKey.SaveProtectedToXML(root, nullptr, true);
      config.SaveToXML(root, key.c_str());
      plain = document.ToString();
    }
    const uint32_t flags = config.GetSecurityFlags();
    const bool byPassword = (flags & kSecurityPasswordProtected) != 0;
    const bool byMachine = (flags & kSecurityMachineKeyProtected) != 0;
    if (!protect || (!byPassword && !byMachine)) return plain;

    char dataKey[kDataKeyDigits + 1];
    RandomHexString(dataKey, kDataKeyDigits);
    ZXMLDocument envelope;
    ZXMLElement* root = AddTextElement(envelope, nullptr, kEnvelopeRootName, CStr());
    AddTextElement(envelope, root, kUserKeyName,
                   byPassword ? EncryptWithPassword(CStr(dataKey), config.GetUserPassword().c_str()) : CStr());
    AddTextElement(envelope, root, kMachineKeyName,
                   byMachine ? EncryptWithPassword(CStr(dataKey), GetMachineKey(GetOptions().machineKey).c_str())
                             : CStr());
    AddTextElement(envelope, root, kConfigDataName, EncryptWithPassword(plain, dataKey));
    return envelope.ToString();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikConfigFile::SaveConfigToFile(const char* name, const BaseConfigFile& config) {
  try {
    const CStr path = GetConfigFilePath(name, kConfigLocationAllUsers);
    SetLastConfigFileName(path.c_str());
    const CStr text = SaveConfigToBuffer(config, true);
    const int err = TryWriteFileAtomically(path, text.c_str(), text.Length(), kSecretFileMode);
    if (err != 0) {
      ZV_THROW(xFileOpenFailed, "Unable to open settings file: %s (%s - %d)", path, FormatSystemError(err), err);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikConfigFile::BackupConfigFile(const char* name) {
  try {
    if (name == nullptr) ZV_THROW(xConfigBackupFailed, "%s", "Unable to backup configuration file");
    const CStr path = GetConfigFilePath(name, kConfigLocationAllUsers);
    if (!FileExists(path)) return;
    // The copies lie beside the file: "<file>-backup-<n>". The new one gets
    // the number after the highest there, and only the newest
    // kKeptConfigBackups stay.
    const std::string whole(path.c_str());
    const size_t slash = whole.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : whole.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? whole : whole.substr(slash + 1)) + "-backup-";
    std::vector<int64_t> numbers;
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string entryName(entry->d_name);
        if (entryName.size() <= prefix.size() || entryName.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = entryName.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        numbers.push_back(std::strtoll(digits.c_str(), nullptr, 10));
      }
      closedir(dir);
    }
    int64_t next = 0;
    for (int64_t n : numbers) next = std::max(next, n + 1);
    if (next >= INT32_MAX) ZV_THROW(xConfigBackupFailed, "%s", "Unable to backup configuration file");
    const CStr candidate = CStr((folder + "/" + prefix).c_str()) + CStrFormat("%d", static_cast<int32_t>(next));
    if (!CopyToNewFile(path, candidate)) ZV_THROW(xConfigBackupFailed, "%s", "Unable to backup configuration file");
    for (int64_t n : numbers) {
      if (n <= next - kKeptConfigBackups) {
        const std::string old = folder + "/" + prefix + std::to_string(n);
        if (unlink(old.c_str()) != 0) ZTRACE(3, "Cannot remove the old settings copy %s", old.c_str());
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- whole trees ----------------------------------------------------------------------------

GlobalConfig* ZorvikConfigFile::LoadGlobalConfigFromFile(const char* password, bool ignoreKeyErrors,
                                                         const char* name) {
  try {
    std::unique_ptr<GlobalConfig> config(new GlobalConfig());
    const char* fileName = name != nullptr && name[0] != 0 ? name : kDefaultConfigFileName;
    if (!LoadConfigFromFile(fileName, *config, password, ignoreKeyErrors, kConfigLocationAllUsers)) return nullptr;
    return config.release();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

GlobalConfig* ZorvikConfigFile::ImportGlobalConfigFromFile(const char* password) {
  try {
    std::unique_ptr<GlobalConfig> config(new GlobalConfig());
    if (LoadConfigFromFile(kDefaultConfigFileName, *config, password, false, kConfigLocationUser)) {
      return config.release();
    }
    if (!ImportLegacySettings(*config, password)) return nullptr;
    return config.release();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
