// The little JSON the program writes itself: string values escaped as JSON
// requires, and a check that a text is one well-formed JSON value (used
// before a text from elsewhere is placed inside a document the program
// sends).
#pragma once

#include <string_view>

#include "core/CStr.h"

// Appends text as a JSON string, quotes included: '"' and '\' escaped, the
// control characters below 0x20 as \b \f \n \r \t or \u00XX. Other bytes
// (UTF-8 sequences included) go in as they stand.
void AppendJSONString(CStr& out, std::string_view text);
// The same as a new text.
CStr JSONString(std::string_view text);

// True when text is exactly one JSON value (object, array, string, number,
// true, false or null) with optional white space around it; nesting deeper
// than 64 levels counts as not well-formed.
bool IsValidJSON(std::string_view text);
