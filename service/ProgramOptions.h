// The program's options: which role runs (the service, on the console or
// under systemd, the monitor, the monitor with a service inside, or the
// start-up check alone), the service's port, the settings file and the data
// folder. Filled from the command line before any other thread exists and
// only read afterwards.
//
// Words the program knows (all but the two prefixes must match exactly;
// later words override earlier ones):
//   "--service"           mode 1
//   "--pseudoservice"     mode 1 on the console (nothing clears console)
//   "--standalone"        mode 3
//   "--test"              mode 5
//   "--servicePort=<n>"   the port: decimal digits only, 1 to 65535
//   "-d", "-d0"           trace level 5, 4
//   "--settings=<file>"   the settings file the service loads
//   "--datadir=<folder>"  the service's data folder instead of /var/lib/zorvik
//   "--localEndpoint"     the service answers monitors on 127.0.0.1 at its
//                         port (token-guarded) instead of over the relay
// Any other word is refused: a mistyped switch must not start a service with
// defaults nobody asked for. Two run-mode switches that pick different modes
// ("--service" or "--pseudoservice", "--standalone", "--test") are refused
// too; "--pseudoservice" and "--service" together are one mode (the console).
#pragma once

#include <cstdint>

#include "core/CStr.h"

enum ProgramMode : int32_t {
  kModeService = 1,
  kModeMonitor = 2,
  kModeStandalone = 3,
  kModeTest = 5,
};

struct ProgramOptions {
  static constexpr int32_t kDefaultServicePort = 10909;
  static constexpr size_t kMaxSettingsPath = 1024;
  static constexpr const char* kMarkerSettingsFileName = "zorvikserver-settings.xml";

  int32_t mode = kModeMonitor;
  bool console = false;
  int32_t servicePort = kDefaultServicePort;
  CStr settingsPath;  // empty: the settings file's default place
  CStr dataFolder;    // empty: /var/lib/zorvik
  bool localEndpoint = false;
  // The mode the last run-mode switch picked (0: none yet); a later switch
  // for another mode is a conflict.
  int32_t switchedMode = 0;
};

// The defaults, then the marker-file rule: with the marker beside the
// program (runningFromUSB) the mode is standalone and the settings lie in
// executableFolder (given with its trailing separator).
void SetDefaultProgramOptions(ProgramOptions& options, bool runningFromUSB, const CStr& executableFolder);
// Process-wide set-up (platform layer, TLS, libcurl, the C random
// generator, the local ZXR transport factory), then SetDefaultProgramOptions
// for this program.
void InitProgramOptions(ProgramOptions& options);
// The process-wide clean-up, in the reverse order.
void CleanupProgram();
// Applies one command-line word; false when the word is not one of the
// program's, or is one but misused (a bad port, a conflicting mode, a
// settings path too long): problem (when given) then gets the message for
// a misused word and stays empty for an unknown one. The options are
// unchanged on false.
bool ParseProgramOption(ProgramOptions& options, const char* word, CStr* problem = nullptr);
