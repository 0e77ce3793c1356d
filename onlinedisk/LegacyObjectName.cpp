// Object names of the simple layouts and ZorvikLegacy's name decoding.
#include "onlinedisk/LegacyObjectName.h"

#include <cstring>

#include "core/ZVException.h"
#include "onlinedisk/ZorvikLegacy.h"

namespace {

int LegacyHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // any other character counts as 0
}

// Appends the decoding of [text, end): "." is "/", "__" "_", "_-" ".", "_"
// and two hex digits that byte; any other byte stands for itself.
void Unescape(const char* text, const char* end, CStr& out) {
  while (text < end) {
    const char c = *text++;
    if (c == '.') {
      out.Append('/');
    } else if (c != '_' || text == end) {
      out.Append(c);
    } else if (*text == '_') {
      out.Append('_');
      ++text;
    } else if (*text == '-') {
      out.Append('.');
      ++text;
    } else {
      const int high = LegacyHexValue(*text++);
      const int low = text < end ? LegacyHexValue(*text++) : 0;
      out.Append(static_cast<char>(high * 16 + low));
    }
  }
}

// The last "." in [begin, end), or null.
const char* LastDot(const char* begin, const char* end) {
  for (const char* p = end; p > begin;) {
    if (*--p == '.') return p;
  }
  return nullptr;
}

bool SuffixIs(const char* dot, const char* end, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return static_cast<size_t>(end - dot) == length && std::memcmp(dot, suffix, length) == 0;
}

// Appends the escaped form of [text, end); "/" becomes "." unless
// slashEscaped, then "_2f".
void Escape(const char* text, const char* end, bool slashEscaped, CStr& out) {
  static const char kHex[] = "0123456789abcdef";
  for (; text < end; ++text) {
    const auto c = static_cast<unsigned char>(*text);
    if (c == '/' && !slashEscaped) {
      out.Append('.');
    } else if (c == '.') {
      out += "_-";
    } else if (c == '_') {
      out += "__";
    } else if (((c >= 0x20 && c <= 0x39) || (c >= 0x41 && c <= 0x7E)) && c != '"' && c != '*' && c != '/') {
      out.Append(static_cast<char>(c));
    } else {
      out.Append('_');
      out.Append(kHex[c >> 4]);
      out.Append(kHex[c & 15]);
    }
  }
}

CStr DepthAndEscaped(const CStr& path) {
  uint32_t depth = 0;
  for (uint32_t i = 0; i < path.Length(); ++i) depth += path[i] == '/' ? 1 : 0;
  CStr name = CStrFormat("%u", depth);
  if (path.IsEmpty()) {
    name.Append('.');
  } else {
    Escape(path.c_str(), path.c_str() + path.Length(), false, name);
  }
  return name;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

CStr GetLegacyObjectName(const CStr& path, int32_t kind) {
  CStr name = DepthAndEscaped(path);
  // The root's text is only the "." after its depth.
  if (path.IsEmpty()) name = CStr(name.c_str(), name.Length() - 1, 0);
  switch (kind) {
    case kLegacyDirectory:
    case kLegacyDirectoryAttributes:
      return name + ".dir";
    case kLegacyFile:
    case kLegacyFileAttributes:
      return name + ".file";
    default:
      return name + ".unknown";
  }
}

CStr GetLegacyDirectoryPrefix(const CStr& path) { return DepthAndEscaped(path + "/"); }

CStr GetLegacyAttributeObjectName(const CStr& path, int32_t ownerKind, const CStr& attributes) {
  CStr name = GetLegacyObjectName(path, ownerKind);
  name.Append('.');
  uint32_t length = attributes.Length();
  if (length > 0 && attributes[length - 1] == '\0') --length;
  Escape(attributes.c_str(), attributes.c_str() + length, true, name);
  return name + ".attr";
}

void CheckLegacyHexEscapes(const char* name) {
  for (const char* p = name; *p != 0; ++p) {
    if (*p != '_') continue;
    if (p[1] == '_' || p[1] == '-') {
      ++p;
      continue;
    }
    if (p[1] == 0 || p[2] == 0) ZV_THROW(xInvalidFilename, "%s", "Invalid escape sequence");
    if (!IsLowerHex(p[1]) || !IsLowerHex(p[2])) ZV_THROW(xInvalidFilename, "%s", "Invalid hex digits");
    p += 2;
  }
}

CStr GetCompatObjectName(const CStr& path, int32_t kind) {
  if (path.IsEmpty()) return kind == kLegacyDirectory ? CStr("0.dir") : CStr();
  CStr name(path.c_str() + 1);
  if (kind == kLegacyDirectory) name.Append('/');
  return name;
}

CStr GetCompatDirectoryPrefix(const CStr& path) { return path.IsEmpty() ? CStr() : CStr(path.c_str() + 1) + "/"; }

CStr GetCompatPathFromObjectName(const char* name, int32_t* kind) {
  if (std::strcmp(name, "0.dir") == 0) {
    if (kind != nullptr) *kind = kLegacyDirectory;
    return CStr();
  }
  CStr path = CStr("/") + name;
  int32_t objectKind = kLegacyFile;
  if (path[path.Length() - 1] == '/') {
    objectKind = kLegacyDirectory;
    path = path.Length() == 1 ? CStr() : CStr(path.c_str(), path.Length() - 1, 0);
  }
  if (kind != nullptr) *kind = objectKind;
  return path;
}

bool IsSafeSimplePath(const CStr& path) {
  if (path.IsEmpty()) return true;
  if (path[0] != '/') return false;
  uint32_t start = 1;
  for (uint32_t i = 1; i <= path.Length(); ++i) {
    if (i < path.Length()) {
      const auto c = static_cast<unsigned char>(path[i]);
      if (c < 0x20 || c == 0x7F) return false;
      if (c != '/') continue;
    }
    const std::string_view component(path.c_str() + start, i - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = i + 1;
  }
  return true;
}

bool RepairAppleDoubleHeader(std::string& data) {
  constexpr size_t kShortSize = 70;
  constexpr size_t kFinderInfo = 38;
  constexpr size_t kFinderInfoSize = 32;
  constexpr size_t kRepairedSize = 82;
  if (data.size() != kShortSize) return false;
  const std::string finderInfo = data.substr(kFinderInfo, kFinderInfoSize);
  data.resize(kRepairedSize, '\0');
  data[25] = 2;
  data[33] = 50;
  data.replace(50, kFinderInfoSize, finderInfo);
  // The second entry: id 2 (resource fork), offset 82, length 0.
  static const char kResourceFork[12] = {0, 0, 0, 2, 0, 0, 0, 82, 0, 0, 0, 0};
  data.replace(kFinderInfo, sizeof kResourceFork, kResourceFork, sizeof kResourceFork);
  return true;
}

CStr ZorvikLegacy::GetPathFromObjectNameStatic(int32_t entryType, const char* name, int32_t* kind, CStr* attributes) {
  if (entryType != 0) ZV_THROW(xInvalidFilename, "Wrong object type (%d): %s", entryType, name);
  const char* end = name + std::strlen(name);
  const char* suffix = LastDot(name, end);
  if (suffix == nullptr || suffix == name) ZV_THROW(xInvalidFilename, "Invalid PathFromName: %s", name);

  const char* ownerSuffix = suffix;  // the "." of the owner's ".file" or ".dir"
  const char* attributeText = nullptr;
  int32_t objectKind;
  if (SuffixIs(suffix, end, ".file")) {
    objectKind = kLegacyFile;
  } else if (SuffixIs(suffix, end, ".dir")) {
    objectKind = kLegacyDirectory;
  } else if (SuffixIs(suffix, end, ".attr")) {
    const char* attributeDot = LastDot(name, suffix);
    ownerSuffix = attributeDot != nullptr ? LastDot(name, attributeDot) : nullptr;
    if (ownerSuffix != nullptr && SuffixIs(ownerSuffix, attributeDot, ".file")) {
      objectKind = kLegacyFileAttributes;
    } else if (ownerSuffix != nullptr && SuffixIs(ownerSuffix, attributeDot, ".dir")) {
      objectKind = kLegacyDirectoryAttributes;
    } else {
      ZV_THROW(xInvalidFilename, "Invalid AttributePathFromName: %s", name);
    }
    attributeText = attributeDot + 1;
  } else {
    ZV_THROW(xInvalidFilename, "Invalid PathFromName: %s", name);
  }

  // The depth before the first "." is not needed; that "." becomes the
  // leading "/" (the root's text is empty).
  const char* first = std::strchr(name, '.');
  CStr path;
  if (first < ownerSuffix) Unescape(first, ownerSuffix, path);

  if (attributes != nullptr && attributeText != nullptr) {
    CStr list;
    Unescape(attributeText, suffix, list);
    if (list.IsEmpty() || list[list.Length() - 1] != '\0') list.Append('\0');
    uint32_t nuls = 0;
    for (uint32_t i = 0; i < list.Length(); ++i) nuls += list[i] == '\0' ? 1 : 0;
    if (nuls % 2 != 0) ZV_THROW(xInvalidFilename, "Invalid attribute string: %s", name);
    *attributes = list;
  }
  if (kind != nullptr) *kind = objectKind;
  return path;
}
