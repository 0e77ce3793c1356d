// Report lists of the user's data whose cells the list shows shortened:
// columns that share the room the others leave in a given order, measured
// on the whole texts, and paths shortened in their middle so that their own
// names stay in view. The other column helpers are in ZVMControls.h (whose
// ShareColumnWidth these extend). GUI thread only.
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMLISTCOLUMNS_H
#define ZORVIK_MONITOR_DIALOGS_ZVMLISTCOLUMNS_H

#include <functional>
#include <vector>

#include <wx/string.h>

class wxListCtrl;

// The whole text of a cell of a virtual list.
using CellTextSource = std::function<wxString(long row, int column)>;

// ShareColumnWidth for columns whose cells show paths shortened
// (ShortenPathToWidth): their widths are measured on the whole texts,
// which fullText gives, and a list that is not virtual has those cells set
// again, shortened to the new widths, whenever the widths are fitted (a
// virtual list shortens its cells as it gives them). With inOrder the first
// of columns takes what its texts need before the next gets more than its
// title (a path before the details beside it); else they share in
// proportion.
void ShareColumnWidthOfPaths(wxListCtrl* list, std::vector<int> columns, CellTextSource fullText, bool inOrder);

// The width a column's title needs in list's header.
int ColumnWidthForTitle(const wxListCtrl* list, const wxString& title);

// A path as a cell of column shows it whole: when it is wider than the
// cell, its folders are cut in their middle ("/srv/share/proj…/report.pdf")
// so that its own name stays in view, and a name too long for the cell is
// itself cut in its middle. A text that fits comes back as it is.
wxString ShortenPathToWidth(const wxListCtrl* list, int column, const wxString& path);

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMLISTCOLUMNS_H
