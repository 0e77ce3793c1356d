// Key fields between the GUI and the program's 8-bit text, through the fixed
// code page of monitor/model/TextConversion.h (every other field converts as
// UTF-8, monitor/WxText.h). A converted text over 1023 bytes is refused with
// 29 "xInvalidSettingsData".
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMTEXTCONVERSION_H
#define ZORVIK_MONITOR_DIALOGS_ZVMTEXTCONVERSION_H

#include <wx/string.h>

#include "core/CStr.h"

CStr WxToCStr(const wxString& text);
wxString CStrToWx(const CStr& text);

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMTEXTCONVERSION_H
