// The service's state reports to systemd (the Linux form of the service
// control manager's status reports): "READY=1" once the service runs,
// "STOPPING=1" when a stop is pending, "STATUS=<text>" along with them. Sent
// as one datagram each to the socket named by NOTIFY_SOCKET (a path, or "@"
// for the abstract namespace); without that variable nothing is sent. Every
// report also goes to the trace log at level 4.
#pragma once

#include "core/CStr.h"

// True when the process runs under systemd: NOTIFY_SOCKET or INVOCATION_ID
// is set.
bool IsRunningUnderSystemd();

// Sends state (one or more "NAME=value" lines) to NOTIFY_SOCKET; false when
// the variable is not set or the datagram could not be sent.
bool SystemdNotify(const CStr& state);
