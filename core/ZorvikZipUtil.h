// ZorvikZipUtil: whole-text deflate and inflate, and a one-entry zip archive.
//
// DeflateCStr and InflateCStr turn a CStr into one zlib stream (RFC 1950:
// header, deflate data, Adler-32 trailer) and back, in memory; the relay
// connection sends texts over 512 bytes this way. ZipSingleFile packs one
// file into a new zip archive under the entry name "backup.csv"; the backup
// engine attaches a backup's CSV log to its report with it.
//
// Guarantees:
//   1. InflateCStr answers the whole text or raises 79 "xDeflateError": a
//      stream that is corrupt, truncated, followed by further bytes, or that
//      would expand beyond the limit given never yields a partial text.
//   2. A failed ZipSingleFile leaves no archive behind.
//
// No shared state: each call has its own zlib stream or zip handle.
#pragma once

#include <cstdint>

#include "core/CStr.h"

// The entry name and the archive comment of ZipSingleFile.
inline constexpr const char* kZipSingleFileEntryName = "backup.csv";
inline constexpr const char* kZipSingleFileComment = "No Comment";

// The text compressed as one zlib stream at zlib's default level. A zlib
// stream error raises 89 "xAssertFailed" ("ret != Z_STREAM_ERROR").
CStr DeflateCStr(const CStr& text);

// The text expanded from one zlib stream. Raises 79 "xDeflateError" with
// "Error deflating string: %d" (zlib's code) when the stream is corrupt,
// needs a dictionary, runs out of memory, ends early or is followed by
// further bytes, and with "Inflated text longer than %u bytes" when it
// would expand beyond maxLength.
CStr InflateCStr(const CStr& stream, uint32_t maxLength = 0x7fffffffu);

// Creates (or replaces) the zip archive at zipPath holding the source file as
// "backup.csv" (deflate level 9, no date, no attributes) with the archive
// comment "No Comment", and answers the status of closing the archive (0 on
// success). Raises 15 "xFileOpenFailed" when the archive cannot be created or
// the source cannot be opened, 16 "xFileWriteFailed" when the entry cannot be
// opened or written, and 76 "xFileReadFailed" when reading the source fails;
// then no archive is left at zipPath.
int ZipSingleFile(const char* sourcePath, const char* zipPath);
