// Text of the encryption-key fields between the GUI (UTF-16) and the
// program's 8-bit text, through one fixed code page, Windows-1252, whatever
// the user's locale: a key typed on any installation becomes the same bytes,
// so it hashes to the same key. A character the code page lacks becomes the
// code page's substitute character. Every other field converts as UTF-8.
#ifndef ZORVIK_MONITOR_MODEL_TEXTCONVERSION_H
#define ZORVIK_MONITOR_MODEL_TEXTCONVERSION_H

#include <string>
#include <vector>

#include "core/CStr.h"

// The most bytes (or characters) a converted key may have.
inline constexpr size_t kKeyTextLimit = 1023;

// UTF-16 to Windows-1252. A result over kKeyTextLimit bytes is refused with
// 29 "xInvalidSettingsData" rather than cut into a different key.
CStr Utf16ToKeyText(const std::u16string& text);
// Windows-1252 to UTF-16; the same limit.
std::u16string KeyTextToUtf16(const CStr& text);

// The keys of a multi-line key field (AskLegacyEncryptionKeys): one per
// line, lines ending in LF with an optional CR before it; empty lines give
// no key.
std::vector<CStr> SplitKeyLines(const CStr& text);

#endif  // ZORVIK_MONITOR_MODEL_TEXTCONVERSION_H
