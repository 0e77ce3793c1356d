#include "monitor/dialogs/ZVMTextConversion.h"

#include "monitor/model/TextConversion.h"

// wxString holds code points (UTF-32 on Linux); the key conversion speaks
// UTF-16.
CStr WxToCStr(const wxString& text) {
  std::u16string units;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const uint32_t c = static_cast<uint32_t>((*it).GetValue());
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return Utf16ToKeyText(units);
}

wxString CStrToWx(const CStr& text) {
  // Windows-1252 holds no character beyond the first plane.
  wxString out;
  for (const char16_t unit : KeyTextToUtf16(text)) out.Append(wxUniChar(static_cast<unsigned>(unit)));
  return out;
}
