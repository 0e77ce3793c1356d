// Text between the toolkit and the program: every field of the monitor
// converts between wxString and CStr as UTF-8 (key fields alone go through a
// fixed code page, dialogs/ZVMTextConversion.h).
#ifndef ZORVIK_MONITOR_WXTEXT_H
#define ZORVIK_MONITOR_WXTEXT_H

#include <wx/string.h>

#include "core/CStr.h"

inline wxString Utf8ToWx(const CStr& text) { return wxString::FromUTF8(text.c_str(), text.Length()); }
inline wxString Utf8ToWx(const char* text) { return text == nullptr ? wxString() : wxString::FromUTF8(text); }

inline CStr WxToUtf8(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return CStr(utf8.data(), utf8.length(), 0);
}

#endif  // ZORVIK_MONITOR_WXTEXT_H
