#include "monitor/model/TextConversion.h"

#include <unicode/ucnv.h>

#include <memory>
#include <string_view>

namespace {

constexpr const char* kKeyCodePage = "windows-1252";

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

std::unique_ptr<UConverter, ConverterCloser> OpenKeyConverter() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(kKeyCodePage, &status));
  if (U_FAILURE(status)) ZV_THROW(xNotSupported, "No converter for %s: %s", kKeyCodePage, u_errorName(status));
  // The code page's own default character, as the system conversion gives it.
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  return converter;
}

}  // namespace

CStr Utf16ToKeyText(const std::u16string& text) {
  auto converter = OpenKeyConverter();
  std::string out(text.size() * 2 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                         text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) ZV_THROW(xInvalidSettingsData, "Key text not convertible: %s", u_errorName(status));
  if (static_cast<size_t>(length) > kKeyTextLimit) {
    ZV_THROW(xInvalidSettingsData, "Key text too long: %d bytes, at most %d", length, static_cast<int32_t>(kKeyTextLimit));
  }
  return CStr(out.data(), static_cast<size_t>(length), 0);
}

std::u16string KeyTextToUtf16(const CStr& text) {
  if (text.Length() > kKeyTextLimit) {
    ZV_THROW(xInvalidSettingsData, "Key text too long: %d bytes, at most %d", static_cast<int32_t>(text.Length()),
             static_cast<int32_t>(kKeyTextLimit));
  }
  auto converter = OpenKeyConverter();
  std::u16string out(text.Length() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), text.c_str(),
                                       static_cast<int32_t>(text.Length()), &status);
  if (U_FAILURE(status)) ZV_THROW(xInvalidSettingsData, "Key text not convertible: %s", u_errorName(status));
  out.resize(static_cast<size_t>(length));
  return out;
}

std::vector<CStr> SplitKeyLines(const CStr& text) {
  std::vector<CStr> keys;
  std::string_view rest = text.View();
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) keys.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return keys;
}
