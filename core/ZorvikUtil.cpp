#include "core/ZorvikUtil.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

uint32_t LengthOrZero(const char* text) { return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text)); }

// An empty string with room for capacity bytes.
CStr Reserved(uint32_t capacity) {
  CStr s;
  s.Reserve(capacity);
  s.ReleaseBuffer(0);
  return s;
}

// Value of a hex digit; any other character counts as 0.
int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Appends a Unicode scalar value (not a surrogate, at most U+10FFFF).
void AppendCodePoint(uint32_t cp, CStr& out) {
  if (cp <= 0xFFFF) {
    AppendUTF8Char(static_cast<uint16_t>(cp), out);
    return;
  }
  const char bytes[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  out.Append(bytes, 4);
}

// A character that valid UTF-8 (as IsValidUTF8 judges it) may carry.
bool IsAcceptedCodePoint(wchar_t wc) {
  const auto cp = static_cast<uint32_t>(wc);
  return cp < 0xD800 || (cp > 0xDFFF && cp < 0xFFFE) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Base64 character values of both alphabets; anything else counts as 0.
constexpr std::array<uint8_t, 256> MakeBase64Values() {
  std::array<uint8_t, 256> values{};
  for (int i = 0; i < 26; ++i) {
    values['A' + i] = static_cast<uint8_t>(i);
    values['a' + i] = static_cast<uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<uint8_t>(52 + i);
  values['+'] = values['['] = 62;
  values['/'] = values[']'] = 63;
  return values;
}
constexpr std::array<uint8_t, 256> kBase64Values = MakeBase64Values();

bool IsBase64Pad(char c) { return c == '=' || c == '_'; }

// Bytes a Base64 text of length L decodes to.
size_t Base64DecodedLength(const char* text, size_t length) {
  if (length < 4) return 0;
  size_t n = length / 4 * 3;
  if (IsBase64Pad(text[length - 1])) --n;
  if (IsBase64Pad(text[length - 2])) --n;
  return n;
}

// Seconds since 1970 of a UTC calendar date (month counted from 0), or 0
// outside the signed 32-bit range. Years count from March, so the leap day
// ends a year; the fields are not range-checked.
int64_t SecondsFromFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  int64_t m = month - 2;
  int64_t y = year;
  if (m < 0) {
    m += 12;
    y -= 1;
  }
  const int64_t days = day + (y - 1968) * 1461 / 4 + (m * 153 + 2) / 5 - 672;
  const int64_t seconds = ((days * 24 + hour) * 60 + minute) * 60 + second;
  if (seconds < 0 || seconds > INT32_MAX) return 0;
  return seconds;
}

constexpr const char* kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The last second of the year 9999: later years would not fit the date text.
constexpr int64_t kLastFourDigitYearSecond = 253402300799;

}  // namespace

// --- hex, URL and XML texts ------------------------------------------------------

CStr HexEncode(const void* bytes, size_t count) {
  if (count == 0 || bytes == nullptr) return CStr();
  CStr out;
  char* p = out.Reserve(static_cast<uint32_t>(count * 2));
  const auto* in = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    *p++ = kHexDigits[in[i] >> 4];
    *p++ = kHexDigits[in[i] & 0x0F];
  }
  out.ReleaseBuffer(static_cast<int32_t>(count * 2));
  return out;
}

void HexDecode(const char* text, uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(HexNibble(text[2 * i]) << 4 | HexNibble(text[2 * i + 1]));
  }
}

CStr URLEncode(const char* text, bool spaceAsPlus, bool encodeSlash, const char* keep) {
  const uint32_t length = LengthOrZero(text);
  if (length == 0) return CStr();
  bool kept[256] = {};
  for (const unsigned char* k = reinterpret_cast<const unsigned char*>(keep); k != nullptr && *k != 0; ++k) {
    kept[*k] = true;
  }
  if (!encodeSlash) kept[static_cast<unsigned char>('/')] = true;
  CStr out = Reserved(length + 10);
  const char* run = text;  // start of the bytes kept so far
  for (const char* p = text; *p != 0; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (kept[b]) continue;
    out.Append(run, static_cast<size_t>(p - run));
    run = p + 1;
    if (b == ' ' && spaceAsPlus) {
      out.Append('+');
    } else {
      const char escaped[3] = {'%', kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
      out.Append(escaped, 3);
    }
  }
  out.Append(run, std::strlen(run));
  return out;
}

CStr URLDecode(const char* text, bool plusAsSpace) {
  const uint32_t length = LengthOrZero(text);
  if (length == 0) return CStr();
  CStr out;
  char* buffer = out.Reserve(length);
  uint32_t n = 0;
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '+' && plusAsSpace) {
      buffer[n++] = ' ';
    } else if (*p == '%') {
      if (p[1] == 0 || p[2] == 0) break;
      buffer[n++] = static_cast<char>(HexNibble(p[1]) * 16 + HexNibble(p[2]));
      p += 2;
    } else {
      buffer[n++] = *p;
    }
  }
  out.ReleaseBuffer(static_cast<int32_t>(n));
  return out;
}

bool IsPlainXMLText(const char* text, size_t& length) {
  const char* p = text;
  for (; *p != 0; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x20 || b >= 0x7F || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'') return false;
  }
  length = static_cast<size_t>(p - text);
  return true;
}

void AppendXMLEncoded(CStr& out, const char* text) {
  if (text == nullptr) return;
  size_t length = 0;
  if (IsPlainXMLText(text, length)) {
    out.Append(text, length);
  } else {
    out.Append(XMLEncode(text));
  }
}

CStr XMLEncode(const char* text) {
  if (text == nullptr) return CStr();
  CStr repaired;
  if (!IsValidUTF8(text)) {
    repaired = LocaleToUTF8(text);
    text = repaired.c_str();
    ZREPORT(3, 1,
            ZVException(ZVCode::xInvalidUTF8, __FILE__, __LINE__, "XMLEncode", "xInvalidUTF8",
                        "Invalid UTF8 string: %!", repaired),
            "String encoding corrected in XMLEncode");
  }
  CStr out = Reserved(LengthOrZero(text) + 10);
  const char* run = text;  // start of the bytes written unchanged
  const char* p = text;
  while (*p != 0) {
    const auto b = static_cast<unsigned char>(*p);
    const char* replacement = nullptr;
    const char* next = p + 1;
    char control[16];
    switch (b) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      // Kept unchanged, except where it would close "]]>", which XML
      // forbids in character data.
      case '>':
        if (p - text >= 2 && p[-1] == ']' && p[-2] == ']') replacement = "&gt;";
        break;
      case '"': replacement = "&quot;"; break;
      case '\'': replacement = "&apos;"; break;
      case '\t': replacement = "&#x9;"; break;
      case '\n': replacement = "&#xA;"; break;
      case '\r':
        if (*next == '\n') {
          replacement = "&#xA;";
          ++next;
        } else {
          replacement = "&#xD;";
        }
        break;
      default:
        if (b < 0x20) {
          std::snprintf(control, sizeof control, "&amp;#x%x;", b);
          replacement = control;
        }
        break;
    }
    if (replacement != nullptr) {
      out.Append(run, static_cast<size_t>(p - run));
      out.Append(replacement);
      run = next;
    }
    p = next;
  }
  out.Append(run, static_cast<size_t>(p - run));
  return out;
}

CStr UnescapeControlCharRefs(const char* text) {
  static constexpr char kEscaped[] = "&amp;#x";
  const uint32_t length = LengthOrZero(text);
  if (length == 0) return CStr();
  CStr out = Reserved(length);
  const char* run = text;
  for (const char* hit = std::strstr(run, kEscaped); hit != nullptr; hit = std::strstr(run, kEscaped)) {
    out.Append(run, static_cast<size_t>(hit - run));
    out.Append("&#x", 3);
    run = hit + sizeof kEscaped - 1;
  }
  out.Append(run, std::strlen(run));
  return out;
}

// --- UTF-8 -------------------------------------------------------------------------

bool IsValidUTF8(const char* text) {
  if (text == nullptr) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned char lead = *p++;
    if (lead < 0x80) continue;
    int extra;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else {
      return false;  // a continuation byte, an overlong two-byte lead, or 0xF5 and above
    }
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (lead == 0xEF && p[0] == 0xBF) {
      if (p[1] > 0xBD) return false;  // U+FFFE, U+FFFF
    }
    for (int i = 0; i < extra; ++i, ++p) {
      if (*p < low || *p > high) return false;  // also a sequence cut short by the end
      low = 0x80;
      high = 0xBF;
    }
  }
  return true;
}

int AppendUTF8Char(uint16_t code, CStr& out) {
  char bytes[3];
  int n;
  if (code < 0x80) {
    bytes[0] = static_cast<char>(code);
    n = 1;
  } else if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    n = 2;
  } else {
    bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    n = 3;
  }
  out.Append(bytes, static_cast<size_t>(n));
  return n;
}

CStr LocaleToUTF8(const char* text) {
  const uint32_t length = LengthOrZero(text);
  if (length == 0) return CStr();
  CStr out = Reserved(length + 10);
  std::mbstate_t state{};
  const char* p = text;
  const char* end = text + length;
  const size_t maxStep = MB_CUR_MAX;
  while (p < end) {
    wchar_t wc = 0;
    const size_t step = std::min<size_t>(maxStep, static_cast<size_t>(end - p));
    const size_t used = std::mbrtowc(&wc, p, step, &state);
    if (used == 0 || used > step || !IsAcceptedCodePoint(wc)) {
      // Not a character of the locale (or cut short): the byte as ISO 8859-1.
      state = std::mbstate_t{};
      AppendUTF8Char(static_cast<unsigned char>(*p), out);
      ++p;
      continue;
    }
    AppendCodePoint(static_cast<uint32_t>(wc), out);
    p += used;
  }
  return out;
}

// --- Base64 ------------------------------------------------------------------------

size_t Base64EncodeToBuffer(const void* bytes, size_t count, char* out, char pad, char char62, char char63) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const auto Digit = [&](uint32_t v) { return v < 62 ? kLetters[v] : v == 62 ? char62 : char63; };
  const auto* in = static_cast<const unsigned char*>(bytes);
  char* o = out;
  for (size_t i = 0; i < count; i += 3) {
    const size_t left = count - i;
    const uint32_t group = (uint32_t{in[i]} << 16) | (left > 1 ? uint32_t{in[i + 1]} << 8 : 0u) |
                           (left > 2 ? uint32_t{in[i + 2]} : 0u);
    *o++ = Digit(group >> 18);
    *o++ = Digit((group >> 12) & 0x3F);
    *o++ = left > 1 ? Digit((group >> 6) & 0x3F) : pad;
    *o++ = left > 2 ? Digit(group & 0x3F) : pad;
  }
  *o = 0;
  return static_cast<size_t>(o - out);
}

CStr Base64Encode(const void* bytes, size_t count, char pad, char char62, char char63) {
  if (count == 0 || bytes == nullptr) return CStr();
  const size_t length = (count + 2) / 3 * 4;
  CStr out;
  char* buffer = out.Reserve(static_cast<uint32_t>(length));
  out.ReleaseBuffer(static_cast<int32_t>(Base64EncodeToBuffer(bytes, count, buffer, pad, char62, char63)));
  return out;
}

size_t Base64DecodeToBuffer(const char* text, void* out, size_t outCapacity) {
  const size_t length = LengthOrZero(text);
  const size_t n = Base64DecodedLength(text, length);
  const size_t limit = std::min(n, outCapacity);
  auto* o = static_cast<unsigned char*>(out);
  size_t written = 0;
  for (size_t i = 0; i + 4 <= length && written < limit; i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) group = (group << 6) | kBase64Values[static_cast<unsigned char>(text[i + k])];
    for (int shift = 16; shift >= 0 && written < limit; shift -= 8) {
      o[written++] = static_cast<unsigned char>(group >> shift);
    }
  }
  return n;
}

CStr Base64Decode(const char* text) {
  const size_t length = LengthOrZero(text);
  const size_t n = Base64DecodedLength(text, length);
  if (n == 0) return CStr();
  CStr out;
  char* buffer = out.Reserve(static_cast<uint32_t>(n));
  Base64DecodeToBuffer(text, buffer, n);
  out.ReleaseBuffer(static_cast<int32_t>(n));
  return out;
}

// --- dates -------------------------------------------------------------------------

const char* FormatHTTPDate(int64_t time, char* buffer) {
  const int64_t clamped = time < 0 ? 0 : time > kLastFourDigitYearSecond ? kLastFourDigitYearSecond : time;
  const auto t = static_cast<std::time_t>(clamped);
  std::tm fields{};
  gmtime_r(&t, &fields);
  // Room for any field values; with the year clamped the text has 29 bytes.
  char text[96];
  const int length = std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT",
                                   kWeekdayNames[fields.tm_wday], fields.tm_mday, kMonthNames[fields.tm_mon],
                                   fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec);
  const size_t copied = std::min<size_t>(static_cast<size_t>(length), kHTTPDateBufferSize - 1);
  std::memcpy(buffer, text, copied);
  buffer[copied] = 0;
  return buffer;
}

int64_t ParseHTTPDate(const char* text) {
  if (text == nullptr) return 0;
  char weekday[4] = {};
  char monthName[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text, "%3s, %2d %3s %d %2d:%2d:%2d GMT", weekday, &day, monthName, &year, &hour, &minute,
                  &second) < 7) {
    return 0;
  }
  int month = 0;  // an unknown name counts as January
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(monthName, kMonthNames[i]) == 0) month = i;
  }
  return SecondsFromFields(year, month, day, hour, minute, second);
}

int64_t ParseISODate(const char* text) {
  if (text == nullptr) return 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text, "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 6) return 0;
  return SecondsFromFields(year, int64_t{month} - 1, day, hour, minute, second);
}

// --- numbers -----------------------------------------------------------------------

CStr FormatNumberWithCommas(int64_t n) {
  if (n < 0) return CStr();
  if (n == 0) return CStr("0");
  int groups[7];  // 2^63 has 19 digits
  int count = 0;
  for (; n > 0; n /= 1000) groups[count++] = static_cast<int>(n % 1000);
  CStr out;
  out.AppendFormat("%d", groups[--count]);
  while (count > 0) out.AppendFormat(",%03d", groups[--count]);
  return out;
}

CStr FormatByteSize(int64_t size, bool emptyForZero) {
  constexpr int64_t kKB = 1024, kMB = kKB << 10, kGB = kMB << 10, kTB = kGB << 10;
  if (size == 0 && emptyForZero) return CStr();
  if (size > kTB) return CStrFormat("%.2f TB", static_cast<double>(size) / static_cast<double>(kTB));
  if (size > kGB) return CStrFormat("%.2f GB", static_cast<double>(size) / static_cast<double>(kGB));
  if (size > kMB) return CStrFormat("%d MB", static_cast<int32_t>(size / kMB));
  if (size > kKB) return CStrFormat("%d KB", static_cast<int32_t>(size / kKB));
  return CStrFormat(size == 1 ? "%d byte" : "%d bytes", static_cast<int32_t>(size));
}
