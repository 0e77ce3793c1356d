// Questions about the machine and the process rather than about one file:
// the system's version code, the computer's name, the program's own folders,
// running an external command and waiting for it, wake timers and keep-awake
// requests, and whether the desktop notifier runs.
//
// The backup engine uses the version code to pick snapshot libraries and
// folder names, the settings model for defaults, the scheduler sets wake
// timers, backup jobs run pre- and post-backup commands through
// ShellExecuteAndWait. None of these functions throws: failures give the
// fallbacks stated per function.
//
// Folders of this system:
//   service data   /var/lib/zorvik/            (GetCommonAppDataDirectory; --datadir)
//   user data      $XDG_CONFIG_HOME/zorvik/    (~/.config/zorvik/ by default)
//   temporary      $TMPDIR/                    (/tmp/ by default)
// Data folders are created 0700: they hold settings and keys.
#pragma once

#include <cstdint>

#include "core/CStr.h"

// Version codes, ordered by release so callers compare them with < and >.
// Linux answers as the newest release the program knows (10.0, server).
inline constexpr int32_t kWindowsVersionUnknown = 0;
inline constexpr int32_t kWindowsVersionNewestServer = 16;

// The version code: kWindowsVersionNewestServer, or 0 when the system cannot
// be identified (uname fails).
int32_t GetWindowsVersion();

// The host name up to its first dot; empty on failure.
CStr GetComputerNameUTF8();

// Folder numbers of GetSpecialFolderPathUTF8 (the numbering the program's
// settings and callers use).
inline constexpr int kFolderAppData = 26;        // $XDG_CONFIG_HOME, ~/.config
inline constexpr int kFolderLocalAppData = 28;   // $XDG_DATA_HOME, ~/.local/share
inline constexpr int kFolderCommonAppData = 35;  // /var/lib
inline constexpr int kFolderProfile = 40;        // $HOME

// The folder's path without a trailing separator; empty for an unknown number
// or when it cannot be determined.
CStr GetSpecialFolderPathUTF8(int folder);
// Points a folder number elsewhere for this process (tests keep the service's
// data out of /var/lib this way); an empty path removes the override.
void OverrideSpecialFolderPath(int folder, const CStr& path);

// The running program's file, its full path; empty when it cannot be read.
CStr GetExecutablePathUTF8();
// The running program's folder with a trailing separator; "/" when it cannot
// be read.
CStr GetExecutableDirectory();
// The service's data folder without a trailing separator, not created:
// the folder SetServiceDataFolder named, else /var/lib/zorvik (below an
// override of kFolderCommonAppData); empty when it cannot be determined.
// Its status file, instance lock, default settings, machine registry store
// and data-protection key live there.
CStr GetServiceDataFolder();
// Replaces /var/lib/zorvik for this process (the service's "--datadir");
// an empty path removes the replacement. Set before any thread starts.
void SetServiceDataFolder(const CStr& folder);
// GetServiceDataFolder() with a trailing separator, created (0700) with
// every missing parent; the executable folder when it cannot be determined
// or created.
CStr GetCommonAppDataDirectory();
// $XDG_CONFIG_HOME/zorvik/, created likewise; the executable folder on failure.
CStr GetUserAppDataDirectory();
// $XDG_CACHE_HOME/zorvik/ (~/.cache/zorvik/ by default), created likewise;
// the executable folder on failure.
CStr GetUserCacheDirectory();
// $TMPDIR with a trailing separator, "/tmp/" when TMPDIR is not set.
CStr GetTempDirectory();

// Runs a command line and waits for it without time limit.
//   1. Blanks are trimmed at the end, then at the start.
//   2. Without a leading double quote the program is the text up to the first
//      blank and the parameters are what follows that blank; with a leading
//      double quote and a closing one, the program is the text between them
//      and the parameters start two characters after the closing quote;
//      without a closing quote the whole text is the program.
//   3. The parameters are split at blanks into arguments; double quotes group
//      blanks into one argument and are removed. No shell is involved.
//   4. An absolute program runs in its own folder; a program name without a
//      separator is looked up in PATH.
// Returns the exit code; 128 + the signal number for a child ended by a
// signal; the negated errno value when the program cannot be started; 0 when
// the exit status cannot be read.
int ShellExecuteAndWait(const char* commandLine);
// The program ShellExecuteAndWait would run for the command line (rules 1
// and 2 above), before any PATH look-up.
CStr GetCommandLineProgram(const char* commandLine);

// Wake timers and keep-awake requests have no counterpart here: they are
// recorded and can be read back.
void SetWakeTimer(int64_t unixTime);
void KeepSystemAwake();
// The time of the last SetWakeTimer call, 0 when none.
int64_t GetRequestedWakeTime();
// How often KeepSystemAwake was called.
int32_t GetKeepAwakeRequestCount();
// The thread execution state: the flags below, as asked; recorded, and
// counted, so tests can read them back. 0 until the first call.
inline constexpr uint32_t ES_SYSTEM_REQUIRED = 0x00000001;
inline constexpr uint32_t ES_CONTINUOUS = 0x80000000;
void SetThreadExecutionState(uint32_t flags);
uint32_t GetThreadExecutionState();
int32_t GetThreadExecutionStateCount();

// The desktop notifier speaks GNTP: it runs when its port on 127.0.0.1
// accepts a connection.
inline constexpr uint16_t kGNTPPort = 23053;
bool IsGrowlRunning(uint16_t port = kGNTPPort);
