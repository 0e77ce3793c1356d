// Activity ids: the numbers that tie reported errors together, so that a
// later success can clear them from the monitor's error list
// (ZorvikManagerEvents::OnClearException).
//
// NextActivityID hands out the process-wide ids, incremented atomically from
// 1; an owner takes one when it first reports an error and keeps it until its
// next success. The monitor's current activity id is one number the monitor
// application sets when it starts; the ZXR transports stamp it on their
// transport failures.
#pragma once

#include <cstdint>

// The next id of the process-wide counter: 1, 2, 3, ... Never 0.
int32_t NextActivityID();

// The monitor's current activity id (0 until the monitor sets it).
int32_t GetMonitorActivityID();
void SetMonitorActivityID(int32_t id);
