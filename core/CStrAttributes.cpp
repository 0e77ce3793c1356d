// Attribute lists: a CStr whose text is name NUL value NUL name NUL value NUL
// ..., the length counting every byte. The online disk keeps the attributes of
// a directory entry this way (among them "wattr", the file attributes as
// decimal text). On the wire each item is followed by "-+-" instead of NUL.
#include <cinttypes>
#include <cstring>

#include "core/CStr.h"

namespace {

constexpr const char* kWireSeparator = "-+-";
constexpr size_t kWireSeparatorLength = 3;

// Calls visit(offset of the pair, name, value, bytes of the pair) for each
// pair until it returns true; stops at the end of the length or at an empty
// name. A last item without its NUL ends the walk.
template <class Visit>
bool WalkAttributes(const CStr& list, Visit visit) {
  const char* text = list.c_str();
  const uint32_t length = list.Length();
  uint32_t at = 0;
  while (at < length && text[at] != 0) {
    const char* name = text + at;
    const void* nameEnd = std::memchr(name, 0, length - at);
    if (nameEnd == nullptr) return false;
    const uint32_t valueAt = static_cast<uint32_t>(static_cast<const char*>(nameEnd) - text) + 1;
    if (valueAt > length) return false;
    const char* value = text + valueAt;
    const void* valueEnd = std::memchr(value, 0, length - valueAt + 1);  // the terminator counts
    const uint32_t next = static_cast<uint32_t>(static_cast<const char*>(valueEnd) - text) + 1;
    if (visit(at, name, value, next - at)) return true;
    at = next;
  }
  return false;
}

}  // namespace

const char* CStr::GetAttribute(const char* name) const {
  if (name == nullptr) return nullptr;
  const char* found = nullptr;
  WalkAttributes(*this, [&](uint32_t, const char* n, const char* value, uint32_t) {
    if (std::strcmp(n, name) != 0) return false;
    found = value;
    return true;
  });
  return found;
}

bool CStr::RemoveAttribute(const char* name) {
  if (name == nullptr) return false;
  uint32_t pairAt = 0, pairBytes = 0;
  const bool found = WalkAttributes(*this, [&](uint32_t at, const char* n, const char*, uint32_t bytes) {
    if (std::strcmp(n, name) != 0) return false;
    pairAt = at;
    pairBytes = bytes;
    return true;
  });
  if (found) Delete(pairAt, pairBytes);
  return found;
}

void CStr::SetAttribute(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return;
  RemoveAttribute(name);
  Append(name, std::strlen(name) + 1);
  Append(value, std::strlen(value) + 1);
}

void CStr::SetWattr(uint32_t attributes) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", attributes);
  SetAttribute("wattr", text);
}

void CStr::SetAttributeInt64(const char* name, int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  SetAttribute(name, text);
}

void CStr::ParseAttributeList(const char* wire) {
  if (wire == nullptr) return;
  const char* p = wire;
  while (*p != 0) {
    // An item is never empty: the separator is looked for from its second character on.
    const char* sep = p[1] == 0 ? nullptr : std::strstr(p + 1, kWireSeparator);
    if (sep == nullptr) {
      // A trailing item without its separator: kept as the last item.
      Append(p, std::strlen(p) + 1);
      return;
    }
    Append(p, static_cast<size_t>(sep - p));
    Append('\0');
    p = sep + kWireSeparatorLength;
  }
}
