// Geometry of the windows under test: a window framed the way a decorating
// window manager frames it (the tests' display has no window manager), and
// the checks that every control of a window can be seen whole and that list
// columns are wide enough for their texts.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_WINDOWGEOMETRY_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_WINDOWGEOMETRY_H

#include <string>
#include <vector>

class wxTopLevelWindow;
class wxWindow;

// Gives the shown window frame extents (left, right, top, bottom), as a
// window manager announces them once it put its frame around the window,
// and waits until the toolkit took them (its outer size less its client
// size equals them). False when that did not happen in time.
bool FrameLikeAWindowManager(wxTopLevelWindow* window, int left, int right, int top, int bottom);
// Called before making the windows to frame: the toolkit takes announced
// extents only for windows made after it found that nobody answers its
// question for them. False when that did not happen within a few seconds.
bool PrepareWindowManagerFrames();

// What a person would find cut in a shown, laid-out window, one readable
// line each (classes, labels and rectangles); none when everything can be
// seen whole:
//  - a shown control that lies partly outside the visible client area of
//    its shown parent, unless the parent is a scrolled window showing a real
//    scroll bar in that direction (an overlay scroll bar, drawn only while
//    the pointer moves over it, gives no sign that there is more);
//  - a report list column narrower than its header text or its longest
//    cell text (with its icon) as the list draws them; the last column may
//    instead reach the list's right edge (it takes the remaining width),
//    and a shared column (ShareColumnWidth: the user's data, cut with an
//    ellipsis) need only show its title; columns past that edge need a
//    real horizontal scroll bar, and are named where their titles would
//    fit in the list or a shared column could give up room; a last column
//    that stops short of that edge leaves an empty header cell, and one
//    that starts past it cannot be seen without scrolling; a shared column
//    that cuts a path at its end (where its name is) is named, since paths
//    are shortened in their middle (ShortenPathToWidth);
//  - a tree item whose label runs past the tree's right edge while the tree
//    shows no real horizontal scroll bar;
//  - a scrolled window whose content is wider than its visible width by
//    more than a few pixels: its texts wrap and its content gives up room
//    instead of making the reader scroll sideways;
//  - a text of several words (a label, a check box's or a radio button's)
//    that runs past the visible right edge of a scrolled window showing a
//    horizontal scroll bar (it can wrap instead).
// The controls of the toolkit (a list's header and rows, a picker's button)
// are judged as one control: only windows that hold our own controls
// (panels, scrolled windows, static boxes, books, splitters) are entered.
std::vector<std::string> FindLayoutProblems(wxTopLevelWindow* window);
// The parts of it, for a window tree or a single control.
std::vector<std::string> FindCutControls(wxWindow* window);
std::vector<std::string> FindNarrowColumns(wxWindow* window);

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_WINDOWGEOMETRY_H
