// The monitor's own switches. Program entry has already chosen the role
// from the same words (service, standalone, port, trace level); this reads
// what only the monitor acts on, passes over program entry's words, and
// refuses any other word ("unknown option").
//
//   "-h", "--help"              the usage to standard error; do not start
//   "--standalone", "--test"    accepted (the role is program entry's)
//   "--service"                 refused: "--service flag mishandled"
//   "--servicePort=<n>"         the port of a direct local connection
//   "-bypassinstancecheck"      run beside another monitor of this desktop
//   "--startbackups"            start every enabled backup job once connected
//   "--startbackup <name>"      start that job (name or GUID); repeatable
//   "--exitdelay <minutes>"     leave after that many idle minutes (not 0)
//   "--exit"                    as "--exitdelay 1"
//   "--local"                   connect to the service of this computer
//                               directly (its data folder gives the port)
#ifndef ZORVIK_MONITOR_MODEL_MONITORCOMMANDLINE_H
#define ZORVIK_MONITOR_MODEL_MONITORCOMMANDLINE_H

#include <cstdint>
#include <cstdio>

#include "core/CStr.h"
#include "core/ZorvikStringArray.h"

struct MonitorCommandLine {
  static constexpr int32_t kDefaultServicePort = 10909;

  bool bypassInstanceCheck = false;
  int32_t exitDelayMinutes = 0;  // 0: never
  bool startAllBackups = false;
  ZorvikStringArray backupsToStart;
  int32_t servicePort = kDefaultServicePort;
  bool localConnection = false;
  bool helpShown = false;

  // words[0] is the program's name. Messages go to errors. False when the
  // monitor must not start (help asked for, or a switch misused); the
  // fields read so far stay as they are.
  bool Parse(ZorvikStringArray& words, std::FILE* errors);
};

#endif  // ZORVIK_MONITOR_MODEL_MONITORCOMMANDLINE_H
