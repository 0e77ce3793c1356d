// Decoding of legacy object names.
#include "onlinedisk/LegacyObjectName.h"

#include <cstring>

#include "core/ZVException.h"

namespace {

int HexValue(char c) {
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
      const int high = HexValue(*text++);
      const int low = text < end ? HexValue(*text++) : 0;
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

}  // namespace

CStr GetPathFromLegacyObjectName(int32_t entryType, const char* name, int32_t* kind, CStr* attributes) {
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
