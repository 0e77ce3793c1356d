#include "core/ZorvikUnicode.h"

#include <unicode/ubidi.h>
#include <unicode/unorm2.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/ZVException.h"

namespace {

// Units of UTF-16 input kept on the stack; longer texts go to the heap.
constexpr size_t kStackInputUnits = 1024;
// Units of normalised output kept on the stack.
constexpr size_t kStackOutputUnits = 4096;
// ICU counts in int32_t.
constexpr size_t kMaxUnits = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 1;

bool IsAscii(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p > 0x7f) return false;
  }
  return true;
}

// Reads one UTF-8 sequence at p (which is not at the terminator) and advances
// past it. Answers the code point, or -1 for an ill-formed sequence.
int32_t DecodeUTF8(const unsigned char*& p) {
  const unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  int extra;
  int32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 0; i < extra; ++i) {
    const unsigned char c = *p;
    if (c < low || c > high) return -1;  // also stops at the terminator
    ++p;
    cp = (cp << 6) | (c & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return cp;
}

// UTF-16 units of a UTF-8 text without the terminator; -1 when invalid.
int64_t UTF16Length(const char* text) {
  int64_t units = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    const int32_t cp = DecodeUTF8(p);
    if (cp < 0) return -1;
    units += cp > 0xFFFF ? 2 : 1;
  }
  return units;
}

// Writes the UTF-16 of a text already measured valid, and its terminator.
void EncodeUTF16(const char* text, char16_t* out) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    const int32_t cp = DecodeUTF8(p);
    if (cp > 0xFFFF) {
      *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
  }
  *out = 0;
}

// Reads one code point of a UTF-16 text at p (not at the terminator) and
// advances; -1 for a lone surrogate.
int32_t DecodeUTF16(const char16_t*& p) {
  const char16_t unit = *p++;
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit > 0xDBFF || *p < 0xDC00 || *p > 0xDFFF) return -1;
  const char16_t trail = *p++;
  return 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
}

// UTF-8 bytes of a UTF-16 text without the terminator; -1 when invalid.
int64_t UTF8Length(const char16_t* text) {
  int64_t bytes = 0;
  for (const char16_t* p = text; *p != 0;) {
    const int32_t cp = DecodeUTF16(p);
    if (cp < 0) return -1;
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return bytes;
}

// Writes the UTF-8 of a text already measured valid, and its terminator.
void EncodeUTF8(const char16_t* text, char* out) {
  for (const char16_t* p = text; *p != 0;) {
    const int32_t cp = DecodeUTF16(p);
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  *out = 0;
}

// A UTF-16 buffer on the stack that moves to the heap when it must grow.
template <size_t N>
class UnitBuffer {
 public:
  char16_t* Get(size_t units) {
    if (units <= N) return stack_;
    heap_.reset(new char16_t[units]);
    return heap_.get();
  }

 private:
  char16_t stack_[N];
  std::unique_ptr<char16_t[]> heap_;
};

// The UTF-16 form of a UTF-8 text, for ICU.
class WideText {
 public:
  // False when the text is not valid UTF-8 or too long for ICU.
  bool Convert(const char* text) {
    const int64_t units = UTF16Length(text);
    if (units < 0 || static_cast<uint64_t>(units) > kMaxUnits) return false;
    data_ = buffer_.Get(static_cast<size_t>(units) + 1);
    EncodeUTF16(text, data_);
    length_ = static_cast<int32_t>(units);
    return true;
  }
  const char16_t* data() const { return data_; }
  int32_t length() const { return length_; }

 private:
  UnitBuffer<kStackInputUnits> buffer_;
  char16_t* data_ = nullptr;
  int32_t length_ = 0;
};

// UTF-8 of a UTF-16 text as a new string; false when invalid.
bool ToCStr(const char16_t* wstr, CStr& result) {
  const int64_t bytes = UTF8Length(wstr);
  if (bytes < 0 || bytes > std::numeric_limits<int32_t>::max()) return false;
  if (bytes == 0) {
    result.Empty();
    return true;
  }
  CStr out;
  EncodeUTF8(wstr, out.Reserve(static_cast<uint32_t>(bytes)));
  out.ReleaseBuffer(static_cast<int32_t>(bytes));
  result = out;
  return true;
}

int Sign(int value) { return (value > 0) - (value < 0); }

unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Byte order, with ASCII letters folded to lower case unless caseSensitive.
int CompareBytes(const char* first, const char* second, bool caseSensitive) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(first);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(second);
  for (;; ++a, ++b) {
    const unsigned char ca = caseSensitive ? *a : AsciiLower(*a);
    const unsigned char cb = caseSensitive ? *b : AsciiLower(*b);
    if (ca != cb || ca == 0) return Sign(static_cast<int>(ca) - static_cast<int>(cb));
  }
}

const UNormalizer2* Normalizer(bool decomposed) {
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* normalizer = decomposed ? unorm2_getNFDInstance(&error) : unorm2_getNFCInstance(&error);
  return U_SUCCESS(error) ? normalizer : nullptr;
}

// The normalised form of path, or false when it is already normal or ICU
// cannot produce it.
bool Normalize(const char* path, bool decomposed, CStr& result) {
  WideText in;
  if (!in.Convert(path)) return false;
  const UNormalizer2* normalizer = Normalizer(decomposed);
  if (normalizer == nullptr) return false;
  UErrorCode error = U_ZERO_ERROR;
  if (unorm2_quickCheck(normalizer, in.data(), in.length(), &error) == UNORM_YES || U_FAILURE(error)) {
    return false;
  }
  UnitBuffer<kStackOutputUnits> buffer;
  char16_t* out = buffer.Get(kStackOutputUnits);
  error = U_ZERO_ERROR;
  int32_t length = unorm2_normalize(normalizer, in.data(), in.length(), out, kStackOutputUnits, &error);
  if (error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING) {
    if (length < 0 || static_cast<size_t>(length) > kMaxUnits) return false;
    const int32_t capacity = length + 1;
    out = buffer.Get(static_cast<size_t>(capacity));
    error = U_ZERO_ERROR;
    length = unorm2_normalize(normalizer, in.data(), in.length(), out, capacity, &error);
  }
  if (U_FAILURE(error) || error == U_STRING_NOT_TERMINATED_WARNING) return false;
  return ToCStr(out, result);
}

}  // namespace

bool ZorvikUnicode::UTF8ToUTF16(const char* str, char16_t* result, size_t capacity, size_t* outLength) {
  ZV_ASSERT(0 != str);
  ZV_ASSERT(0 != result);
  if (outLength != nullptr) *outLength = 0;
  if (capacity == 0) return false;
  result[0] = 0;
  if (*str == 0) return true;
  const int64_t units = UTF16Length(str);
  if (units < 0 || static_cast<uint64_t>(units) >= capacity) return false;
  EncodeUTF16(str, result);
  if (outLength != nullptr) *outLength = static_cast<size_t>(units);
  return true;
}

std::unique_ptr<char16_t[]> ZorvikUnicode::UTF8ToUTF16(const char* str) {
  ZV_ASSERT(0 != str);
  const int64_t units = UTF16Length(str);
  if (units < 0) return nullptr;
  std::unique_ptr<char16_t[]> result(new char16_t[static_cast<size_t>(units) + 1]);
  EncodeUTF16(str, result.get());
  return result;
}

bool ZorvikUnicode::UTF16ToUTF8(const char16_t* wstr, char* result, size_t capacity) {
  ZV_ASSERT(0 != wstr);
  ZV_ASSERT(0 != result);
  if (capacity == 0) return false;
  result[0] = 0;
  const int64_t bytes = UTF8Length(wstr);
  if (bytes < 0 || static_cast<uint64_t>(bytes) >= capacity) return false;
  EncodeUTF8(wstr, result);
  return true;
}

bool ZorvikUnicode::UTF16ToUTF8(const char16_t* wstr, CStr& result) {
  ZV_ASSERT(0 != wstr);
  return ToCStr(wstr, result);
}

CStr WideToCStr(const char16_t* wstr) {
  CStr result;
  if (wstr == nullptr || !ToCStr(wstr, result)) return CStr();
  return result;
}

CStr ZorvikUnicode::NormalizePath(const char* path, bool decomposed) {
  ZV_ASSERT(0 != path);
  CStr result;
  if (IsAscii(path) || !Normalize(path, decomposed, result)) return CStr(path);
  return result;
}

CStr ZorvikUnicode::NormalizePath(const CStr& path, bool decomposed) {
  CStr result;
  if (IsAscii(path.c_str()) || !Normalize(path.c_str(), decomposed, result)) return path;
  return result;
}

int CompareNamesNormalized(const char* first, const char* second, bool caseSensitive) {
  if (first == nullptr) first = "";
  if (second == nullptr) second = "";
  if (IsAscii(first) && IsAscii(second)) return CompareBytes(first, second, caseSensitive);
  WideText a, b;
  if (!a.Convert(first) || !b.Convert(second)) return CompareBytes(first, second, caseSensitive);
  UErrorCode error = U_ZERO_ERROR;
  const int result = unorm_compare(a.data(), a.length(), b.data(), b.length(),
                                   caseSensitive ? 0 : U_COMPARE_IGNORE_CASE, &error);
  if (U_FAILURE(error)) return CompareBytes(first, second, caseSensitive);
  return result;
}

bool IsNormalizedText(const char* text) {
  if (text == nullptr || IsAscii(text)) return true;
  WideText wide;
  if (!wide.Convert(text)) return false;
  const UNormalizer2* normalizer = Normalizer(false);
  if (normalizer == nullptr) return false;
  UErrorCode error = U_ZERO_ERROR;
  return unorm2_quickCheck(normalizer, wide.data(), wide.length(), &error) == UNORM_YES && U_SUCCESS(error);
}

bool GetTextDirection(const char* text) {
  if (text == nullptr || IsAscii(text)) return false;  // the empty text is ASCII
  WideText wide;
  if (!wide.Convert(text)) return false;
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(wide.length(), 0, &error), ubidi_close);
  if (U_FAILURE(error) || !bidi) return false;
  ubidi_setPara(bidi.get(), wide.data(), wide.length(), UBIDI_DEFAULT_LTR, nullptr, &error);
  if (U_FAILURE(error)) return false;
  return ubidi_getDirection(bidi.get()) != UBIDI_LTR;
}
