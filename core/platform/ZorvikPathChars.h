// The local path separator. Every path helper of the program goes through
// these, so no other code spells "/" or "\\" as a separator.
#pragma once

// Local paths are POSIX: "/" separated, absolute when they begin with "/".
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparatorText = "/";

// True for the local separator and for the backslash of paths written on
// another system (exception origins received over the link, older settings).
constexpr bool IsAnyPathSeparator(char c) { return c == '/' || c == '\\'; }
