// Placement of the monitor's top-level windows on the displays.
#ifndef ZORVIK_MONITOR_ZVMWINDOWPLACEMENT_H
#define ZORVIK_MONITOR_ZVMWINDOWPLACEMENT_H

#include <wx/gdicmn.h>

class wxTopLevelWindow;

// Moves window, keeping its size, to the centre of the work area (the
// display without its panels) of the display nearest point. False when
// there is no display.
bool CenterWindowOnMonitor(const wxPoint& point, wxTopLevelWindow* window);

#endif  // ZORVIK_MONITOR_ZVMWINDOWPLACEMENT_H
