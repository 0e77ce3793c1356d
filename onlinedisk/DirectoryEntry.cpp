#include "onlinedisk/DirectoryEntry.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "config/BackupDirectoryConfig.h"
#include "core/ZVException.h"
#include "core/ZXRValue.h"
#include "core/ZorvikArena.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr std::string_view kArchivePrefix = "ARCHIVE";
constexpr std::string_view kCompanionPrefix = "._";

// True when a component of a remote path may become part of a local path.
bool IsSafeComponent(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  for (const char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

DirectoryEntry::DirectoryEntry(const char* name, bool directory, int64_t size, int64_t modified, int32_t block)
    : fileName(CopyText(name, nullptr)),
      isDirectory(directory),
      fileSize(size),
      blockSize(block),
      modifiedTime(modified) {}

DirectoryEntry::~DirectoryEntry() {
  if (arena == nullptr) {
    std::free(fileName);
    std::free(marker);
  }
}

void DirectoryEntry::operator delete(DirectoryEntry* entry, std::destroying_delete_t) {
  const bool onHeap = entry->arena == nullptr;
  entry->~DirectoryEntry();
  if (onHeap) ::operator delete(entry);
}

DirectoryEntry* DirectoryEntry::Clone() const {
  auto* copy = new DirectoryEntry(fileName, isDirectory, fileSize, modifiedTime, blockSize);
  copy->hasResourceFork = hasResourceFork;
  copy->marker = CopyText(marker, nullptr);
  copy->attributes = attributes;
  return copy;
}

void DirectoryEntry::Free(DirectoryEntry* entry) { delete entry; }

char* DirectoryEntry::CopyText(const char* text, ZorvikArena* owner) {
  if (text == nullptr) return nullptr;
  char* copy = nullptr;
  if (owner != nullptr) {
    copy = const_cast<char*>(owner->AddString(text));
  } else {
    copy = strdup(text);
  }
  ZV_ASSERT(copy != nullptr);
  return copy;
}

void DirectoryEntry::ReplaceText(char*& field, const char* text) {
  if (text != nullptr && field != nullptr && std::strlen(field) >= std::strlen(text)) {
    std::memcpy(field, text, std::strlen(text) + 1);
    return;
  }
  char* copy = CopyText(text, arena);
  if (arena == nullptr) std::free(field);
  field = copy;
}

void DirectoryEntry::SetName(const char* name) { ReplaceText(fileName, name); }

void DirectoryEntry::SetMarker(const char* markerText) {
  if (markerText == nullptr) {
    if (arena == nullptr) std::free(marker);
    marker = nullptr;
    return;
  }
  ReplaceText(marker, markerText);
}

const char* DirectoryEntry::GetBaseName() const {
  if (fileName == nullptr) return "";
  const char* slash = std::strrchr(fileName, kRemotePathSeparator);
  return slash != nullptr ? slash + 1 : fileName;
}

CStr DirectoryEntry::GetParentPath() const {
  if (fileName == nullptr) return CStr();
  const char* slash = std::strrchr(fileName, kRemotePathSeparator);
  return slash != nullptr ? CStr(fileName, static_cast<size_t>(slash - fileName), 0) : CStr();
}

CStr DirectoryEntry::GetNameWithoutArchivePrefix() const {
  const std::string_view base = GetBaseName();
  const bool companion = base.starts_with(kCompanionPrefix);
  const std::string_view rest = companion ? base.substr(kCompanionPrefix.size()) : base;
  const size_t dash = base.find('-');
  if (!rest.starts_with(kArchivePrefix) || dash == std::string_view::npos) return CStr(base);
  CStr name(companion ? kCompanionPrefix : std::string_view());
  name.Append(base.data() + dash + 1, base.size() - dash - 1);
  return name;
}

namespace {

int64_t Int64Attribute(const CStr& attributes, const char* name, int64_t defaultValue) {
  const char* value = attributes.GetAttribute(name);
  return value != nullptr ? ZXRValue::ParseInt64(value) : defaultValue;
}

}  // namespace

int64_t DirectoryEntry::GetCreationTime(int64_t defaultTime) const {
  return Int64Attribute(attributes, "ctime", defaultTime);
}

int64_t DirectoryEntry::GetWriteTime(int64_t defaultTime) const {
  return Int64Attribute(attributes, "mtime", defaultTime);
}

uint32_t DirectoryEntry::GetWindowsAttributes(uint32_t defaultAttributes) const {
  const char* value = attributes.GetAttribute("wattr");
  return value != nullptr ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : defaultAttributes;
}

int64_t DirectoryEntry::GetModifiedTime(int64_t defaultTime) const {
  const int64_t time = GetWriteTime(defaultTime);
  return time < 1 ? 1 : time;
}

CStr DirectoryEntry::GetLocalPath(const BackupDirectoryConfig* folder) const {
  ZV_ASSERT(folder != nullptr);
  return MapToLocalPath(CStr(fileName), folder->basePath.GetValue(), folder->directoryName.GetValue());
}

CStr DirectoryEntry::MapToLocalPath(const CStr& remotePath, const CStr& basePath, const CStr& directoryName) {
  if (remotePath.IsEmpty() || basePath.IsEmpty()) return directoryName;
  if (!remotePath.View().starts_with(basePath.View())) {
    ZV_THROW(xAssertFailed, "%s", "localPath.StartsWith(dirConfig->basePath.value)");
  }
  uint32_t remoteBasePathLength = basePath.Length();
  uint32_t localBasePathLength = directoryName.Length();
  const bool localEndsWithSeparator = directoryName.EndsWith(kPathSeparator);
  if (basePath.EndsWith(kRemotePathSeparator) && !localEndsWithSeparator) {
    if (--remoteBasePathLength == 0) ZV_THROW(xAssertFailed, "%s", "remoteBasePathLength != 0");
  }
  if (localEndsWithSeparator && !basePath.EndsWith(kRemotePathSeparator)) {
    if (--localBasePathLength == 0) ZV_THROW(xAssertFailed, "%s", "localBasePathLength != 0");
  }
  // What follows the base path must begin at a component boundary: the
  // base path's own trailing separator, or a separator of its own.
  const std::string_view rest = remotePath.View().substr(remoteBasePathLength);
  const bool afterSeparator = remoteBasePathLength > 0 && remotePath[remoteBasePathLength - 1] == kRemotePathSeparator;
  if (!rest.empty() && rest.front() != kRemotePathSeparator && !afterSeparator) {
    ZV_THROW(xInvalidPath, "Path %! is not inside %!", remotePath, basePath);
  }
  const std::string_view below = !rest.empty() && rest.front() == kRemotePathSeparator ? rest.substr(1) : rest;
  for (size_t start = 0; !below.empty();) {
    size_t end = below.find(kRemotePathSeparator, start);
    if (end == std::string_view::npos) end = below.size();
    if (!IsSafeComponent(below.substr(start, end - start))) {
      ZV_THROW(xInvalidPath, "Invalid path name \"%!\"", remotePath);
    }
    if (end == below.size()) break;
    start = end + 1;
  }
  CStr local(directoryName.c_str(), localBasePathLength, 0);
  local.Append(rest.data(), rest.size());
  return local;
}
