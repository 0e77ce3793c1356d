// The trace file: at trace level 5 (LEVEL_VERBOSE) every trace line and every
// reported exception of the trace log is also appended to "zorvikserver.log"
// in the temporary folder.
//
// The trace log reaches the file through the writer that InstallTraceFile
// sets (SetTraceFileWriter, core/ZorvikTrace.h); InitializePort installs it at
// start-up. Nothing happens before that: no static initialisation touches
// the file.
//
// An entry is the local time of day, ": ", then the text (a trace line with
// its newline, or an exception's description). Every entry opens and closes
// the file. A file that cannot be opened drops the entry silently, so
// tracing never fails.
//
// Size: the file is kept at most at its limit (SetTraceFileLimit; by
// default kDefaultTraceFileLimit). An entry that would pass it first moves
// the file to "zorvikserver.log.1" (replacing the one there) and starts a new
// one; an entry larger than the limit is cut to it. When the move fails the
// entry is dropped: the file never grows past its limit.
//
// The file is created 0600 and opened without following a symbolic link, and
// only a regular file of this user without other hard links is written: the
// temporary folder is shared with other users.
//
// Invariants:
//   1. The path is computed once (under the trace lock) and kept for the
//      process, until ResetTraceFilePath.
//   2. Entries are written under the trace lock, so they never interleave.
//   3. With a limit set, neither file passes it.
#pragma once

#include <cstdint>

#include "core/CStr.h"

// The trace file's size limit when none is set: 20 MiB, and as much again
// in the one older file.
constexpr int64_t kDefaultTraceFileLimit = int64_t{20} << 20;

// The trace file's path: GetTempDirectory() + "zorvikserver.log".
CStr GetTraceFilePath();
// Forgets the computed path; the next entry computes it again (tests that
// move TMPDIR).
void ResetTraceFilePath();
// Appends one entry. Missing folders of the path are created first.
void AppendToTraceFile(const CStr& text);
// The most bytes the trace file may hold (0: no limit); the service sets it
// from its settings at start.
void SetTraceFileLimit(int64_t bytes);
int64_t GetTraceFileLimit();
// Makes AppendToTraceFile the trace log's file writer.
void InstallTraceFile();
