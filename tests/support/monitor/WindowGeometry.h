// Geometry of the windows under test: a window framed the way a decorating
// window manager frames it (the tests' display has no window manager), and
// the checks that every control of a window can be seen whole and that list
// columns are wide enough for their texts.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_WINDOWGEOMETRY_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_WINDOWGEOMETRY_H

class wxTopLevelWindow;

// Gives the shown window frame extents (left, right, top, bottom), as a
// window manager announces them once it put its frame around the window,
// and waits until the toolkit took them (its outer size less its client
// size equals them). False when that did not happen in time.
bool FrameLikeAWindowManager(wxTopLevelWindow* window, int left, int right, int top, int bottom);
// Called before making the windows to frame: the toolkit takes announced
// extents only for windows made after it found that nobody answers its
// question for them. False when that did not happen within a few seconds.
bool PrepareWindowManagerFrames();

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_WINDOWGEOMETRY_H
