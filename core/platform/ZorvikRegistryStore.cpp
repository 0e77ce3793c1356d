#include "core/platform/ZorvikRegistryStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikOwnFiles.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr const char* kProgramFolderName = "zorvik";
constexpr std::string_view kFileHeader = "ZorvikRegistry\t1";
constexpr char kFieldSeparator = '\t';
constexpr char kRecordEnd = '\n';
constexpr std::string_view kKeyRecord = "K";
constexpr std::string_view kValueRecord = "V";
// A store is a few kilobytes; anything far larger is not one of ours.
constexpr size_t kMaxStoreFileSize = 16 * 1024 * 1024;

struct StoredValue {
  CStr name;
  RegistryValue value;
};

struct StoredKey {
  CStr path;
  std::map<std::string, StoredValue> values;  // by folded name
};

// Keys by folded path; the map's order puts every parent before its children.
using KeyMap = std::map<std::string, StoredKey>;

std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// A key path whose names are all non-empty; the empty path (the root) too.
bool IsValidKeyPath(std::string_view key) {
  if (key.empty()) return true;
  if (key.front() == kRegistryKeySeparator || key.back() == kRegistryKeySeparator) return false;
  const char pair[] = {kRegistryKeySeparator, kRegistryKeySeparator};
  return key.find(std::string_view(pair, 2)) == std::string_view::npos;
}

std::string_view ParentOf(std::string_view key) {
  const size_t cut = key.rfind(kRegistryKeySeparator);
  return cut == std::string_view::npos ? std::string_view() : key.substr(0, cut);
}

bool IsKnownType(uint32_t type) {
  return type == kRegistryTypeString || type == kRegistryTypeExpandString || type == kRegistryTypeDWord ||
         type == kRegistryTypeQWord;
}
bool IsStringType(uint32_t type) { return type == kRegistryTypeString || type == kRegistryTypeExpandString; }

// Adds the key and every missing key above it.
StoredKey& AddKey(KeyMap& keys, std::string_view path) {
  if (!path.empty()) AddKey(keys, ParentOf(path));
  StoredKey& key = keys[Fold(path)];
  if (key.path.IsEmpty() && !path.empty()) key.path = CStr(path);
  return key;
}

// --- the file ------------------------------------------------------------------------

// Every byte a field keeps as it is: all but control characters, "%" and DEL.
const char* FieldKeepSet() {
  static const std::string keep = [] {
    std::string bytes;
    for (int b = 0x20; b <= 0xFF; ++b) {
      if (b != '%' && b != 0x7F) bytes.push_back(static_cast<char>(b));
    }
    return bytes;
  }();
  return keep.c_str();
}

CStr EncodeField(const CStr& text) { return URLEncode(text.c_str(), false, true, FieldKeepSet()); }
CStr DecodeField(std::string_view field) { return URLDecode(CStr(field).c_str(), false); }

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t cut = line.find(kFieldSeparator);
    fields.push_back(line.substr(0, cut));
    if (cut == std::string_view::npos) return fields;
    line.remove_prefix(cut + 1);
  }
}

bool ParseNumber(const CStr& text, uint64_t* number) {
  const char* end = text.c_str() + text.Length();
  const auto [at, error] = std::from_chars(text.c_str(), end, *number);
  return error == std::errc() && at == end && text.Length() > 0;
}

bool ParseValueRecord(const std::vector<std::string_view>& fields, KeyMap& keys) {
  uint64_t type = 0;
  if (fields.size() != 5 || !ParseNumber(DecodeField(fields[3]), &type) || !IsKnownType(static_cast<uint32_t>(type))) {
    return false;
  }
  const CStr path = DecodeField(fields[1]);
  if (!IsValidKeyPath(path.View())) return false;
  StoredValue stored;
  stored.name = DecodeField(fields[2]);
  stored.value.type = static_cast<uint32_t>(type);
  const CStr data = DecodeField(fields[4]);
  if (IsStringType(stored.value.type)) {
    stored.value.text = data;
  } else if (!ParseNumber(data, &stored.value.number) ||
             (stored.value.type == kRegistryTypeDWord && stored.value.number > UINT32_MAX)) {
    return false;
  }
  AddKey(keys, path.View()).values[Fold(stored.name.View())] = stored;
  return true;
}

bool ParseStore(std::string_view text, KeyMap& keys) {
  keys.clear();
  AddKey(keys, std::string_view());
  if (text.empty()) return true;
  bool first = true;
  while (!text.empty()) {
    const size_t cut = text.find(kRecordEnd);
    const std::string_view line = text.substr(0, cut);
    text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
    if (first) {
      if (line != kFileHeader) return false;
      first = false;
      continue;
    }
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields[0] == kKeyRecord && fields.size() == 2) {
      const CStr path = DecodeField(fields[1]);
      if (!IsValidKeyPath(path.View())) return false;
      AddKey(keys, path.View());
    } else if (fields[0] != kValueRecord || !ParseValueRecord(fields, keys)) {
      return false;
    }
  }
  return true;
}

CStr FormatStore(const KeyMap& keys) {
  CStr text(kFileHeader);
  text.Append(kRecordEnd);
  for (const auto& [folded, key] : keys) {
    if (!folded.empty()) text.AppendFormat("K\t%!\n", EncodeField(key.path));
    for (const auto& [foldedName, stored] : key.values) {
      const RegistryValue& value = stored.value;
      const CStr data = IsStringType(value.type) ? EncodeField(value.text) : CStrFormat("%llu", value.number);
      text.AppendFormat("V\t%!\t%!\t%u\t%!\n", EncodeField(key.path), EncodeField(stored.name), value.type, data);
    }
  }
  return text;
}

// Reads the store into keys: true for a store (an absent file is an empty
// one), false when the file cannot be read or is not a store.
bool LoadStore(const CStr& file, KeyMap& keys) {
  ParseStore(std::string_view(), keys);
  if (file.IsEmpty()) return false;
  // Only this user's own regular file: no link followed, no FIFO waited on.
  CStr problem;
  const int fd = OpenOwnFile(file, O_RDONLY, 0, &problem);
  FILE* stream = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (stream == nullptr) {
    const int err = errno;
    if (fd >= 0) close(fd);
    if (err == ENOENT) return true;
    ZTRACE(3, "Registry: %! %!", file, problem);
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0 && text.size() <= kMaxStoreFileSize) {
    text.append(buffer, n);
  }
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  if (failed || text.size() > kMaxStoreFileSize || !ParseStore(text, keys)) {
    ZTRACE(2, "Registry: %! is not a registry store; it is left as it is", file);
    return false;
  }
  return true;
}

bool SaveStore(const CStr& folder, const CStr& file, const KeyMap& keys) {
  if (file.IsEmpty() || !CreateDirectoryPathForDir(folder, kSecretFolderMode)) return false;
  const CStr text = FormatStore(keys);
  try {
    WriteFileAtomically(file, text.c_str(), text.Length(), kSecretFileMode);
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "Registry: could not write %!", file);
    return false;
  }
  return true;
}

}  // namespace

ZorvikRegistryStore& ZorvikRegistryStore::For(RegistryRoot root) {
  static ZorvikRegistryStore machine(RegistryRoot::kLocalMachine);
  static ZorvikRegistryStore account(RegistryRoot::kCurrentUser);
  return root == RegistryRoot::kLocalMachine ? machine : account;
}

CStr ZorvikRegistryStore::Folder() const {
  if (root_ == RegistryRoot::kLocalMachine) return GetServiceDataFolder();
  const CStr base = GetSpecialFolderPathUTF8(kFolderAppData);
  return base.IsEmpty() ? CStr() : JoinPath(base, kProgramFolderName, true);
}

CStr ZorvikRegistryStore::FilePath() const {
  const CStr folder = Folder();
  return folder.IsEmpty() ? CStr() : JoinPath(folder, kRegistryFileName, true);
}

bool ZorvikRegistryStore::KeyExists(const char* key) {
  if (key == nullptr || !IsValidKeyPath(key)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  KeyMap keys;
  return LoadStore(FilePath(), keys) && keys.count(Fold(key)) != 0;
}

bool ZorvikRegistryStore::CreateKey(const char* key) {
  if (key == nullptr || !IsValidKeyPath(key)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  KeyMap keys;
  if (!LoadStore(FilePath(), keys)) return false;
  if (keys.count(Fold(key)) != 0) return true;
  AddKey(keys, key);
  return SaveStore(Folder(), FilePath(), keys);
}

bool ZorvikRegistryStore::DeleteKey(const char* key) {
  if (key == nullptr || *key == 0 || !IsValidKeyPath(key)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  KeyMap keys;
  if (!LoadStore(FilePath(), keys)) return false;
  const std::string folded = Fold(key);
  const auto found = keys.find(folded);
  if (found == keys.end()) return false;
  // Subkeys sort together from key + "\" on.
  const std::string below = folded + kRegistryKeySeparator;
  const auto first = keys.lower_bound(below);
  if (first != keys.end() && first->first.compare(0, below.size(), below) == 0) return false;
  keys.erase(found);
  return SaveStore(Folder(), FilePath(), keys);
}

bool ZorvikRegistryStore::GetValue(const char* key, const char* name, RegistryValue* value) {
  if (key == nullptr || name == nullptr || value == nullptr) return false;
  std::lock_guard<std::mutex> guard(lock_);
  KeyMap keys;
  if (!LoadStore(FilePath(), keys)) return false;
  const auto found = keys.find(Fold(key));
  if (found == keys.end()) return false;
  const auto stored = found->second.values.find(Fold(name));
  if (stored == found->second.values.end()) return false;
  *value = stored->second.value;
  return true;
}

bool ZorvikRegistryStore::SetValue(const char* key, const char* name, const RegistryValue& value) {
  if (key == nullptr || name == nullptr || !IsKnownType(value.type)) return false;
  if (value.type == kRegistryTypeDWord && value.number > UINT32_MAX) return false;
  std::lock_guard<std::mutex> guard(lock_);
  KeyMap keys;
  if (!LoadStore(FilePath(), keys)) return false;
  const auto found = keys.find(Fold(key));
  if (found == keys.end()) return false;
  StoredValue& stored = found->second.values[Fold(name)];
  if (stored.name.IsEmpty()) stored.name = name;
  stored.value = value;
  if (IsStringType(value.type)) stored.value.number = 0;
  else stored.value.text.Empty();
  return SaveStore(Folder(), FilePath(), keys);
}
