// The service's status file: how monitors on the same machine learn whether
// a service runs and in which state. ZVService rewrites it whole at every
// change; deleting the service object deletes it, so a monitor that finds no
// file finds no service.
//
// The file is ".zorvik.serverservice.status" in the service's data folder
// (in every mode) and holds exactly six lines:
//   <?xml version="1.0" encoding="utf-8" ?>
//   <serviceStatus>
//   \t<code>N</code>
//   \t<text>XML-encoded text</text>
//   \t<port>N</port>
//   </serviceStatus>
//
// Invariants:
//   1. A reader sees the old content or the new, never a part: the file is
//      replaced by an atomic rename (mode 0644, readable by monitors).
//   2. A symbolic link at the file's place is replaced, never followed.
#pragma once

#include <cstdint>

#include "core/CStr.h"

inline constexpr const char* kServiceStatusFileName = ".zorvik.serverservice.status";

// Status codes of the file.
enum ServiceStatusCode : int32_t {
  kServiceStatusOK = 1,            // "startup", "running", "shutdown", "stopped"
  kServiceStatusUnconfigured = 3,  // "unconfigured"
  kServiceStatusBindFailed = 4,    // the exception summary
  kServiceStatusFailed = 5,        // the exception summary
  kServiceStatusOffline = 6,       // "offline"
};

// The six lines for code, text and port.
CStr FormatServiceStatus(int32_t code, const char* text, int32_t port);
// The status file's path in the data folder (given with or without its
// trailing separator).
CStr ServiceStatusFilePath(const CStr& dataFolder);
// Writes the file (creating missing folders); false, traced at level 2 as
// "Failed to touch marker file at %s", when it cannot be written.
bool WriteServiceStatusFile(const CStr& path, int32_t code, const char* text, int32_t port);

// Reads a status file. True only when it parses and holds "code", "text"
// and "port" (names without regard to case, the first of each); modified is
// its last write time in Unix seconds.
bool ReadServiceStatusFileAt(const CStr& path, int64_t& modified, int32_t& code, CStr& text, int32_t& port);
// The status file of this machine's service (the service's data folder).
bool ReadServiceStatusFile(int64_t& modified, int32_t& code, CStr& text, int32_t& port);
