// The text of a CStr as a std::string: what tests compare and print.
#pragma once

#include <string>

#include "core/CStr.h"

inline std::string Str(const CStr& s) { return std::string(s.c_str(), s.Length()); }
