// What the network and bandwidth pages need of the application besides the
// configuration dialog; every member may stay as it is and then takes the
// production form.
#ifndef ZORVIK_MONITOR_CONFIGURE_NETWORKPAGESEAMS_H
#define ZORVIK_MONITOR_CONFIGURE_NETWORKPAGESEAMS_H

#include "monitor/model/NetworkTester.h"

class IUserPrompter;
class ZVMConfigureDialog;

struct NetworkPageSeams {
  IUserPrompter* prompter = nullptr;  // null: the toolkit's message boxes
  NetworkProbe probe;                 // empty: ZorvikOnlineCheck::CheckNow
};

// Makes the dialog build its network settings and bandwidth limiting pages
// with these seams.
void AddNetworkPageCreators(ZVMConfigureDialog& dialog, NetworkPageSeams seams);

#endif  // ZORVIK_MONITOR_CONFIGURE_NETWORKPAGESEAMS_H
