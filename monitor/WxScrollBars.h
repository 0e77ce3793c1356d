// Scroll bars that show without the pointer: GTK 3 draws the bars of a
// scrolled pane as overlay indicators that appear only while the pointer
// moves over the pane, so a page cut at the pane's edge gives no sign that
// more of it lies beyond. A pane given UseClassicScrollBars draws its bars
// as ordinary ones, beside the content, whenever there is something to
// scroll (and none when everything fits).
//
// The pane must be a window made with wxHSCROLL or wxVSCROLL (on GTK a
// GtkScrolledWindow holds it); for any other window, and on a toolkit
// without overlay scrolling, both calls do nothing and answer false.
#ifndef ZORVIK_MONITOR_WXSCROLLBARS_H
#define ZORVIK_MONITOR_WXSCROLLBARS_H

class wxWindow;

void UseClassicScrollBars(wxWindow* pane);

// True when the pane draws ordinary bars (UseClassicScrollBars took).
bool HasClassicScrollBars(const wxWindow* pane);

#endif  // ZORVIK_MONITOR_WXSCROLLBARS_H
