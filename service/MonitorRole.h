// The monitor's role as program entry starts it: the GUI of the monitor, in
// monitor mode and in standalone mode (then beside the service that program
// entry runs on a thread of this process). Declared here, where program
// entry meets the roles; defined by the monitor's windows, which the program
// links.
#pragma once

#include "service/ProgramOptions.h"

// Runs the monitor's GUI with the program's command line; its exit code.
int RunMonitorRole(const ProgramOptions& options, int argc, char** argv);
