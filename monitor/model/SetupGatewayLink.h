// SetupGatewayLink: what the setup wizards take from the relay gateway the
// monitor reaches its service through: the login ticket for the account's
// web services and the service's name there, on which the names proposed for
// new online disks are based. Empty on a direct connection.
#ifndef ZORVIK_MONITOR_MODEL_SETUPGATEWAYLINK_H
#define ZORVIK_MONITOR_MODEL_SETUPGATEWAYLINK_H

#include "core/CStr.h"

struct SetupGatewayLink {
  bool throughGateway = false;  // false: a direct connection
  CStr ticket;
  CStr serviceName;
};

#endif  // ZORVIK_MONITOR_MODEL_SETUPGATEWAYLINK_H
