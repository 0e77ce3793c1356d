// The monitor's role as program entry starts it: the GUI of the monitor, in
// monitor mode and in standalone mode (then beside the service that program
// entry runs on a thread of this process). Declared here, where program
// entry meets the roles; defined by the monitor's windows, which the program
// links.
#pragma once

#include "service/ProgramOptions.h"

// Runs the monitor's GUI with the program's command line; its exit code.
int RunMonitorRole(const ProgramOptions& options, int argc, char** argv);

// Checks the words the monitor reads (its own switches among program
// entry's) before anything starts: false, with the message on standard
// error, for a word that is neither or a misused switch.
bool CheckMonitorCommandLine(int argc, char** argv);
