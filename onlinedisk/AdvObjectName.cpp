#include "onlinedisk/AdvObjectName.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"
#include "onlinedisk/KeyManager.h"

namespace {

constexpr size_t kBlock = 16;
constexpr const char kHex[] = "0123456789abcdef";

// The next segment of a name cut at '/': null when none is left.
char* NextSegment(char*& cursor) {
  if (cursor == nullptr) return nullptr;
  char* segment = cursor;
  char* slash = std::strchr(cursor, '/');
  if (slash != nullptr) {
    *slash = 0;
    cursor = slash + 1;
  } else {
    cursor = nullptr;
  }
  return segment;
}

bool IsEmptySegment(const char* segment) { return segment == nullptr || *segment == 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

bool IsMarker(const char* marker) {
  if (marker == nullptr || std::strlen(marker) != STANDARD_MARKER_LENGTH) return false;
  for (size_t i = 0; i < STANDARD_MARKER_LENGTH; ++i) {
    if (std::strchr(kHex, marker[i]) == nullptr && std::strchr("ABCDEF", marker[i]) == nullptr) return false;
  }
  return true;
}

// Whether an attribute byte goes into the field as it is.
bool IsPlainAttributeByte(unsigned char c) {
  const bool inRange = (c >= 0x20 && c <= 0x39) || (c >= 0x41 && c <= 0x7E);
  return inRange && c != '"' && c != '*' && c != '/' && c != '\\';
}

}  // namespace

int ParseAdvObject(const char* objectName, AdvObjectName& out) {
  const size_t length = std::strlen(objectName);
  if (length > kMaxAdvObjectNameLength) ZV_THROW(xInvalidFilename, "Object name too long: %s", objectName);
  std::memcpy(out.buffer, objectName, length + 1);
  out.attributes = nullptr;
  out.size = 0;
  out.blockSize = 0;
  out.name = "";

  if (std::strcmp(objectName, kRootEntryObjectName) == 0) {
    out.parentMarker = kRootMarker;
    out.marker = kRootMarker;
    out.isDirectory = true;
    return 0;
  }

  char* cursor = out.buffer;
  const char* parent = NextSegment(cursor);
  const char* marker = NextSegment(cursor);
  if (IsEmptySegment(parent) || IsEmptySegment(marker)) {
    ZV_THROW(xInvalidFilename, "Invalid object name: %s", objectName);
  }
  out.parentMarker = parent;
  out.marker = marker;

  const char* third = NextSegment(cursor);
  if (std::strcmp(parent, "FILES") == 0) {
    if (IsEmptySegment(third)) ZV_THROW(xInvalidFilename, "Invalid object name: %s", objectName);
    out.isDirectory = false;
    out.blockSize = static_cast<int32_t>(std::strtol(third, nullptr, 10));
    return 1;
  }

  if (IsEmptySegment(third)) ZV_THROW(xInvalidFilename, "Invalid object name: %s", objectName);
  const char* name = NextSegment(cursor);
  out.name = name == nullptr ? "" : name;
  const char* attributes = nullptr;
  if (std::strcmp(third, "dir") == 0) {
    out.isDirectory = true;
    attributes = NextSegment(cursor);
  } else {
    out.isDirectory = false;
    const char* size = NextSegment(cursor);
    const char* blockSize = NextSegment(cursor);
    if (IsEmptySegment(size) || IsEmptySegment(blockSize)) {
      ZV_THROW(xInvalidFilename, "Invalid object name: %s", objectName);
    }
    out.size = std::strtoll(size, nullptr, 10);
    out.blockSize = static_cast<int32_t>(std::strtol(blockSize, nullptr, 10));
    attributes = NextSegment(cursor);
  }
  // Anything after a further '/' was cut off by NextSegment and is ignored.
  out.attributes = IsEmptySegment(attributes) ? nullptr : attributes;
  return 0;
}

void ParseChunkObject(const char* objectName, CStr& vaultID, int64_t& number) {
  CStr work(objectName);
  char* buffer = work.Reserve(work.Length());
  char* cursor = buffer;
  NextSegment(cursor);
  const char* vault = NextSegment(cursor);
  NextSegment(cursor);
  const char* count = NextSegment(cursor);
  if (IsEmptySegment(vault) || IsEmptySegment(count)) {
    ZV_THROW(xInvalidFilename, "Invalid Chunk Filename: %s", objectName);
  }
  vaultID = vault;
  number = std::strtoll(count, nullptr, 10);
}

void CreateAdvMarkerAt(int64_t unixTime, char buffer[STANDARD_MARKER_LENGTH + 1]) {
  uint8_t bytes[16];
  const auto low = static_cast<uint32_t>(unixTime);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(low >> (8 * i));
  RandomBytes(bytes + 4, 12);
  for (size_t i = 0; i < sizeof bytes; ++i) {
    buffer[2 * i] = kHex[bytes[i] >> 4];
    buffer[2 * i + 1] = kHex[bytes[i] & 15];
  }
  buffer[STANDARD_MARKER_LENGTH] = 0;
}

void CreateAdvMarker(char buffer[STANDARD_MARKER_LENGTH + 1]) { CreateAdvMarkerAt(std::time(nullptr), buffer); }

CStr EncodeAdvAttributes(const CStr& attributes) {
  CStr out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(attributes.c_str());
  uint32_t length = attributes.Length();
  if (length > 0 && bytes[length - 1] == 0) --length;  // the final NUL is dropped
  for (uint32_t i = 0; i < length; ++i) {
    const unsigned char c = bytes[i];
    if (c == 0) {
      out += '-';
    } else if (c == '-') {
      out += "_-";
    } else if (c == '_') {
      out += "__";
    } else if (IsPlainAttributeByte(c)) {
      out += static_cast<char>(c);
    } else {
      const char escaped[3] = {'_', kHex[c >> 4], kHex[c & 15]};
      out.Append(escaped, 3);
    }
  }
  return out;
}

CStr DecodeAdvAttributes(const char* field) {
  CStr out;
  const size_t length = std::strlen(field);
  for (size_t i = 0; i < length; ++i) {
    const char c = field[i];
    if (c == '-') {
      out += '\0';
    } else if (c != '_') {
      out += c;
    } else if (i + 1 < length && (field[i + 1] == '-' || field[i + 1] == '_')) {
      out += field[++i];
    } else if (i + 2 < length) {
      out += static_cast<char>(HexValue(field[i + 1]) * 16 + HexValue(field[i + 2]));
      i += 2;
    }
    // A '_' with fewer than two characters after it is dropped.
  }
  // The last string's NUL. A field whose last value is empty ends in '-', so
  // the NUL is always added; a stray trailing '-' after a whole pair (written
  // by other clients as a terminator) is taken back below.
  out += '\0';
  uint32_t nuls = 0;
  for (uint32_t i = 0; i < out.Length(); ++i) nuls += out[i] == 0 ? 1 : 0;
  if (nuls % 2 != 0 && out.Length() >= 2 && out[out.Length() - 2] == 0) {
    out.Delete(out.Length() - 1, 1);
    --nuls;
  }
  if (nuls % 2 != 0) ZV_THROW(xInvalidFilename, "Invalid attribute string: %s", field);
  return out;
}

CStr EncryptAdvName(KeyManager& keys, const char* marker, const char* baseName) {
  const size_t length = std::strlen(baseName);
  if (length == 0) return CStr();
  if (!IsMarker(marker)) ZV_THROW(xInvalidMarker, "Not a marker: %s", marker);
  uint8_t iv[kBlock];
  HexDecode(marker, iv, kBlock);
  const size_t padded = (length + kBlock - 1) / kBlock * kBlock;
  std::vector<uint8_t> buffer(padded, 0);
  std::memcpy(buffer.data(), baseName, length);
  keys.EncryptFileNameBlocks(iv, buffer.data(), padded, buffer.data());
  return Base64Encode(buffer.data(), padded, '_', '[', ']');
}

CStr DecryptAdvName(KeyManager& keys, const char* marker, const char* field) {
  if (*field == 0) return CStr();
  if (!IsMarker(marker)) ZV_THROW(xInvalidFilename, "Invalid object name: %s", field);
  CStr cipher = Base64Decode(field);
  if (cipher.IsEmpty() || cipher.Length() % kBlock != 0) {
    ZV_THROW(xInvalidFilename, "Invalid object name: %s", field);
  }
  uint8_t iv[kBlock];
  HexDecode(marker, iv, kBlock);
  char* buffer = cipher.Reserve(cipher.Length());
  keys.DecryptFileNameBlocks(iv, buffer, cipher.Length(), buffer);
  return CStr(buffer, strnlen(buffer, cipher.Length()), 0);
}

CStr BuildAdvEntryObjectName(const char* baseName, const char* marker, const char* parentMarker, bool isDirectory,
                             int64_t size, int32_t blockSize, const CStr& attributes, KeyManager* keys) {
  CStr name;
  name.Format("%s/%s/%s/", parentMarker, marker, isDirectory ? "dir" : "file");
  if (keys != nullptr && keys->GetEncryptFileNames()) {
    name += EncryptAdvName(*keys, marker, baseName);
  } else {
    name += baseName;
  }
  if (!isDirectory) name.AppendFormat("/%lld/%d", size, blockSize);
  if (!attributes.IsEmpty()) {
    name += '/';
    name += EncodeAdvAttributes(attributes);
  }
  return name;
}

CStr GetAdvDataObjectName(const char* marker) {
  if (marker == nullptr || *marker == 0) ZV_THROW(xInvalidMarker, "%s", "Null marker in GetObjectNameForFile");
  return CStrFormat("FILES/%s/%d", marker, 0);
}

bool IsAcceptableEntryName(const CStr& name) {
  if (name.IsEmpty() || name == "." || name == "..") return false;
  for (uint32_t i = 0; i < name.Length(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '/') return false;
  }
  return true;
}
