// The service's host settings: "endpoints.conf" in its data folder, when
// present, replaces the default hosts of the storage endpoints and the
// maker's services (see net/EndpointSettings.h for the keys).
#pragma once

#include "core/CStr.h"

// Reads dataFolder's endpoints.conf and installs what it sets: the hosts,
// and the service's limits (the trace file's size, a call's request size,
// the memory of all calls in progress) for the dispatcher made after it;
// nothing when the file is missing. A bad line or limit throws 29
// "xInvalidSettingsData" naming it, and nothing is installed.
void ApplyServiceEndpoints(const CStr& dataFolder);
