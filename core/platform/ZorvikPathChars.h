// The path characters of this system. Every path helper of the program goes
// through these, so no other code spells "/" or "\\" as a separator, or a
// drive letter's colon.
#pragma once

// Local paths are POSIX: "/" separated, absolute when they begin with "/".
// The root "/" plays the part a drive root plays on systems with drive letters.
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparatorText = "/";

// The separator of remote paths (online-disk paths, bucket names, the wire).
// It happens to equal the local one here; code that means the remote form
// says so by using this name.
inline constexpr char kRemotePathSeparator = '/';

// The separator and drive colon of paths written on a system with drive
// letters ("C:\dir"). Such texts reach us from older settings and from peers;
// on this system a backslash is an ordinary character of a file name.
inline constexpr char kForeignPathSeparator = '\\';
inline constexpr char kDriveColon = ':';

// True for the local separator and for the backslash of paths written on
// another system (exception origins received over the link, older settings).
constexpr bool IsAnyPathSeparator(char c) { return c == kPathSeparator || c == kForeignPathSeparator; }
