// ZorvikStringArray and CStr::Split, which answers one.
#include "core/ZorvikStringArray.h"

#include <cstring>
#include <memory>

ZorvikStringArray::ZorvikStringArray(const ZorvikStringArray& other) : ZorvikArray<CStr>(true, kDefaultCapacity) {
  const int32_t count = other.GetCount();
  for (int32_t i = 0; i < count; ++i) Add(*other.data_[i]);
}

int32_t ZorvikStringArray::Add(const CStr& text) {
  auto copy = std::make_unique<CStr>(text);
  const int32_t index = ZorvikArray<CStr>::Add(copy.get());
  copy.release();
  return index;
}

int32_t ZorvikStringArray::Add(const char* text) { return Add(CStr(text)); }

int32_t ZorvikStringArray::Find(const char* text) const {
  if (text == nullptr) return -1;
  const size_t length = std::strlen(text);
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const CStr& element = *data_[i];
    if (element.Length() == length && std::memcmp(element.c_str(), text, length) == 0) return i;
  }
  return -1;
}

bool ZorvikStringArray::AddUnique(const CStr& text) {
  if (Find(text.c_str()) >= 0) return false;
  Add(text);
  return true;
}

int32_t ZorvikStringArray::RemoveValue(const char* text) {
  if (text == nullptr) return 0;
  const size_t length = std::strlen(text);
  const int32_t count = GetCount();
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    CStr* element = data_[i];
    if (element->Length() == length && std::memcmp(element->c_str(), text, length) == 0) {
      delete element;
    } else {
      data_[kept++] = element;
    }
  }
  for (int32_t i = kept; i < count; ++i) data_[i] = nullptr;
  SetCount(kept);
  return count - kept;
}

void ZorvikStringArray::AppendAll(const ZorvikStringArray& other) {
  const int32_t count = other.GetCount();
  for (int32_t i = 0; i < count; ++i) Add(*other.data_[i]);
}

CStr ZorvikStringArray::Join(const char* separator) const {
  const int32_t count = GetCount();
  const size_t separatorLength = separator != nullptr ? std::strlen(separator) : 0;
  CStr joined;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) joined.Append(separator, separatorLength);
    joined.Append(*data_[i]);
  }
  return joined;
}

ZorvikStringArray* CStr::Split(const char* separators, bool keepEmpty) const {
  auto fields = std::make_unique<ZorvikStringArray>();
  const size_t separatorCount = separators != nullptr ? std::strlen(separators) : 0;
  const char* text = c_str();
  const uint32_t length = Length();
  // A NUL inside the text is an ordinary byte, never a separator.
  auto isSeparator = [&](char c) {
    return c != 0 && separatorCount != 0 && std::memchr(separators, c, separatorCount) != nullptr;
  };
  uint32_t start = 0;
  for (uint32_t i = 0; i <= length; ++i) {
    if (i < length && !isSeparator(text[i])) continue;
    if (i > start || keepEmpty) fields->Add(CStr(text + start, i - start, 0));
    start = i + 1;
  }
  return fields.release();
}
