// The scripts of a backup job (before, after and on failure of a run).
//
// Script command lines come from settings the monitor can change, and the
// service runs them with its own rights, so a script runs only when nobody
// but root or the service's own user could have put it there: its program
// is an absolute path to a regular file, and the file and every folder
// above it are owned by root or the service user and writable by neither
// group nor others. A folder owned by root with the sticky bit (such as
// /tmp) counts as safe, since nobody else can replace what lies in it. The
// program runs through posix_spawn with an argument vector, never a shell,
// so ";", "|" and the like in arguments are plain text.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "core/CStr.h"

// Whether the program of commandLine may run with the service's rights
// (above); reason tells why not.
bool IsTrustedScript(const char* commandLine, uid_t serviceUser, CStr& reason);

// What RunBackupScript answers for a script that was not run.
inline constexpr int kScriptRefused = -1000;

// Runs the script and waits for it: its exit code, or kScriptRefused (with
// a trace line at level 1) when IsTrustedScript refuses it.
int RunBackupScript(const char* commandLine, uid_t serviceUser);
