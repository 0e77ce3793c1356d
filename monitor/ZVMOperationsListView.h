// The operations list of the log viewer: a virtual report list over the
// operations of one backup or one day, the last one logged first. It holds
// at most one list of records (monitor/model/OperationRows.h) and answers the
// toolkit's request for one cell at a time, so a day of a hundred thousand
// operations costs no more to show than its visible rows.
//
// A path wider than its column is shortened in its middle, so the file's
// name stays in view; the path column takes the room before the details
// do. Hovering over a row shows its whole path and details; a double-click
// (or Return) opens the row's details in a window of their own, where they
// can be read and copied whole.
#ifndef ZORVIK_MONITOR_ZVMOPERATIONSLISTVIEW_H
#define ZORVIK_MONITOR_ZVMOPERATIONSLISTVIEW_H

#include <wx/listctrl.h>

class wxDialog;

#include "monitor/model/OperationRows.h"

class ZVMOperationsListView : public wxListView {
 public:
  // Makes the list with its seven columns.
  explicit ZVMOperationsListView(wxWindow* parent);

  // Shows list (taken; null: nothing) in place of the records shown before,
  // which are freed.
  void SetOperations(OperationInfoList* list);
  // Shows nothing and frees the records.
  void ClearOperations() { SetOperations(nullptr); }

  const OperationRows& GetRows() const { return rows_; }

  wxString OnGetItemText(long item, long column) const override;

  // Opens the details of row in a window of their own ("Operation
  // Details"), shown without waiting; null for a row outside the list.
  wxDialog* ShowDetails(long row);
  // The hover text of row: its whole path, and its details when it has
  // any; empty for a row outside the list.
  wxString HoverText(long row) const;

 private:
  void OnMotion(wxMouseEvent& event);

  OperationRows rows_;
  long hoverRow_ = -1;
};

#endif  // ZORVIK_MONITOR_ZVMOPERATIONSLISTVIEW_H
