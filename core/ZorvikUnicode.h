// Conversions between the program's UTF-8 text and UTF-16 text, and the
// Unicode services file names need.
//
// Online disks store names in one normal form while a local file system may
// hold another (a name typed on one machine is composed, the same name copied
// from another is decomposed). The online disk, folder sync and the network
// drive match names across that difference with CompareNamesNormalized and
// NormalizePath; the monitor lays out text with GetTextDirection.
//
// Guarantees:
//   1. ASCII text (no byte above 0x7f), by far the most common file name,
//      never reaches ICU and is never converted.
//   2. Invalid input never throws or crashes: a conversion answers false (or
//      null), a Unicode service falls back to the unchanged text, to "not
//      normalised" or to false. Only null arguments are refused, with code 89
//      "xAssertFailed".
//   3. UTF-8 is read strictly: overlong forms, surrogates, values above
//      U+10FFFF and cut-off sequences are invalid; UTF-16 with a lone
//      surrogate is invalid.
//
// Every function is stateless and may run on any thread at once.
#pragma once

#include <cstddef>
#include <memory>

#include "core/CStr.h"

class ZorvikUnicode {
 public:
  // UTF-8 text into a caller buffer of capacity units (terminator included).
  // The buffer is emptied first; an empty text answers true. Otherwise true
  // when the whole text was converted and terminated, with *outLength the
  // units written without the terminator; false, with an empty buffer and
  // *outLength 0, when the text is invalid or does not fit. Refuses a null
  // text ("0 != str") and a null buffer ("0 != result").
  static bool UTF8ToUTF16(const char* str, char16_t* result, size_t capacity, size_t* outLength = nullptr);
  // UTF-8 text as a new array of exactly the needed size with its terminator
  // (one unit for an empty text); null when the text is invalid. Refuses a
  // null text ("0 != str").
  static std::unique_ptr<char16_t[]> UTF8ToUTF16(const char* str);
  // UTF-16 text into a caller buffer of capacity bytes (terminator included).
  // True when the whole text was converted and terminated; false, with an
  // empty buffer when capacity allows, when it is invalid or does not fit.
  // Refuses a null text ("0 != wstr") and a null buffer ("0 != result").
  static bool UTF16ToUTF8(const char16_t* wstr, char* result, size_t capacity);
  // UTF-16 text into result. An empty text empties result and answers true;
  // false (result unchanged) when the text is invalid. Refuses a null text
  // ("0 != wstr").
  static bool UTF16ToUTF8(const char16_t* wstr, CStr& result);

  // The path in NFD when decomposed is set, else in NFC. The path comes back
  // unchanged when it is ASCII, already in that form, or cannot be
  // converted. Refuses a null path ("0 != path").
  static CStr NormalizePath(const char* path, bool decomposed);
  // As above; an unchanged path is the same string (no copy).
  static CStr NormalizePath(const CStr& path, bool decomposed);
};

// The UTF-8 form of a UTF-16 text; the empty string when it cannot be
// converted (or is null).
CStr WideToCStr(const char16_t* wstr);

// strcmp-style order of two names (negative, 0, positive) in which names that
// differ only in Unicode normalisation compare equal, and names that differ
// only in case compare equal unless caseSensitive. A null name counts as
// empty. Names that are not valid UTF-8 are ordered by their bytes (ignoring
// ASCII case when not caseSensitive), so the order stays consistent and a
// name always equals itself.
int CompareNamesNormalized(const char* first, const char* second, bool caseSensitive);

// True when the text is in NFC: a null or ASCII text is; otherwise only when
// ICU's quick check answers yes (maybe counts as no). False for invalid text.
bool IsNormalizedText(const char* text);

// True when the text does not read left to right (right-to-left or mixed),
// as ICU's bidirectional algorithm finds it with a default of left to right.
// False for a null, empty, ASCII or invalid text.
bool GetTextDirection(const char* text);
