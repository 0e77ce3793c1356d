// Stateless functions on paths and folders: joining and splitting paths in
// the local and the remote form, wildcard matching, deleting a folder tree,
// the folder tests, and the checked join for names from outside.
//
// Local paths use kPathSeparator (core/platform/ZorvikPathChars.h); the root
// "/" is what a drive root is on systems with drive letters. Remote paths
// (online disk, buckets, the wire) use kRemotePathSeparator. Functions that
// take a separator work on whichever the caller names.
//
// Every path built from outside input (a name from a bucket, the wire, a
// feed, a database) goes through JoinPathChecked before it reaches the file
// system.
//
// Apart from the assertions of ReadHeader and IsDirectoryOnlineHelper (89
// "xAssertFailed"), GetParentDirectory with throwIfNone and JoinPathChecked,
// nothing here throws: file-system failures give false, 0 or an empty text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/CStr.h"

// --- files and paths ----------------------------------------------------------------

// Reads up to the first 4 bytes of a file into header (zeroed first); the
// number read, 0 when the file cannot be opened. Null arguments throw 89.
int ReadHeader(const char* path, unsigned char* header);
// The size of an open file; the position is left at the start.
int64_t GetOpenFileSize(FILE* file);

// folder + separator + name, the separator added only when the folder does
// not end with it (also to an empty folder); name may be null. localForm
// chooses the local separator, else the remote one.
CStr JoinPath(const CStr& folder, const char* name, bool localForm);
// JoinPath with the separator chosen from the folder (IsRelativePath).
CStr JoinPathLikeFolder(const CStr& folder, const char* name);
// folder + separator + name for showing a path of a known system: the
// separator is a backslash when the folder is written in the drive-letter
// form (its second character a colon, or a backslash in it while its second
// character is not '/'), else '/'. Exactly one separator stands between
// folder and name; none is added to an empty folder.
CStr MakeAbsolutePath(const CStr& folder, const CStr& name);
// A copy in the local form (remote separators made local ones).
CStr ConvertToBackslashes(const CStr& path);

// Separator-run and trailing-separator clean-up in the local or remote form.
// Remote: local separators become remote ones, runs collapse, a leading
// separator is ensured. Local: remote separators become local ones, runs
// collapse except a leading pair. trailing: 0 leave, 1 ensure one, 2 remove all.
enum : int { kTrailingLeave = 0, kTrailingEnsure = 1, kTrailingRemove = 2 };
void ConvertPathSeparators(CStr& path, int trailing, bool remoteForm);

// The text before the last separator; a result that is a single separator
// becomes empty. Without a separator: throws 14
// "xInvalidDirectory" with throwIfNone, else the empty text.
CStr GetParentDirectory(const CStr& path, bool throwIfNone, char separator);
// The parent of a path. With the local separator the root "/" gives the
// empty text and the parent of "/dir" is "/". With the backslash of foreign
// paths, drive roots ("C:", "C:\") give the empty text and the parent of
// "C:\dir" is "C:\". Without a separator, the empty text.
CStr StripLastPathComponent(const CStr& path, char separator);
// Removes the characters " * < > ? | and every ":" that is not the second
// character (colons are kept when the text begins with the remote separator).
void RemoveInvalidFilenameChars(CStr& path);
// True when path equals folder (given without trailing separator) or lies
// below it; bytes compared case-sensitively. A folder that ends with the
// separator (the root "/") holds every path that begins with it.
bool IsPathUnder(const CStr& folder, const CStr& path, char separator);

// "*" matches any run (the character after it is compared literally, so
// "*?" and "**" find a literal "?" or "*"), "?" any one character; with
// stopAtSeparator neither crosses the separator (a trailing "*" then takes
// the rest of the current name only). ignoreCase compares through tolower.
bool WildcardMatch(const char* pattern, const char* text, bool ignoreCase, bool stopAtSeparator, char separator);

// Deletes the folder with everything in it; true when the folder itself was
// removed. Symbolic links are never followed: a link inside stays (so its
// folders stay too), and a link given as the folder is not touched.
bool DeleteDirectoryTree(const CStr& folder);
// Walks up from path to the nearest existing folder and leaves it in path;
// false (path empty) when there is none.
bool FindExistingAncestor(CStr& path);

// --- outside input ---------------------------------------------------------------------

// A relative name that stays below the folder it is joined to: not empty, no
// NUL, not absolute, no ".." component, not only "." components.
bool IsSafeRelativePath(const CStr& name);
// folder + separator + name for a name from outside input. Throws 86
// "xInvalidPath" naming the name when IsSafeRelativePath refuses it.
CStr JoinPathChecked(const CStr& folder, const CStr& name);

// --- folder tests ------------------------------------------------------------------------

// True at the first real folder inside (links not counted).
bool HasSubdirectory(const CStr& folder);
// True when nothing is inside, also when the folder cannot be listed.
bool IsDirectoryEmpty(const CStr& folder);
// True when a probe file can be created (and is removed again) in the folder.
// The probe has a random name and is made by CreateProbeFile: whatever
// another user planted in the folder is neither followed nor waited on.
bool IsDirectoryWriteable(const CStr& folder);

// --- probe files in a caller's folder -----------------------------------------------------

// prefix, 16 random hex digits, suffix: a name nobody can plant in advance.
// Throws 88 "xRandomKeyGenerationFailed" when the generator fails.
CStr RandomProbeName(const char* prefix, const char* suffix);
// Creates a new empty file at path (mode 0600) for a probe: never through a
// link, never waiting on a FIFO or device, never opening what is already
// there (that fails with EEXIST). The descriptor, or -1 with errno set.
int CreateProbeFile(const CStr& path);
// Whether a folder is reachable: something can be listed in it (a file found
// is opened and closed once, which wakes sleeping media), or it is writable.
// With walkUp, a failing folder defers to its parent, up to the root. A null
// folder throws 89.
bool IsDirectoryOnlineHelper(const char* backupDir, bool walkUp);
// IsDirectoryOnlineHelper up to twice, 250 ms apart (waited through sleep).
using ZorvikSleepFunction = void (*)(int32_t milliseconds);
void ZorvikSleepMilliseconds(int32_t milliseconds);
bool IsDirectoryOnline(const char* folder, bool walkUp, ZorvikSleepFunction sleep = &ZorvikSleepMilliseconds);
// True when the marker file "zorvikusb.txt" lies beside the program (the
// process then runs standalone with its settings beside the program).
bool IsRunningFromUSB();
