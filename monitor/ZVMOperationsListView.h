// The operations list of the log viewer: a virtual report list over the
// operations of one backup or one day, the last one logged first. It holds
// at most one list of records (monitor/model/OperationRows.h) and answers the
// toolkit's request for one cell at a time, so a day of a hundred thousand
// operations costs no more to show than its visible rows.
#ifndef ZORVIK_MONITOR_ZVMOPERATIONSLISTVIEW_H
#define ZORVIK_MONITOR_ZVMOPERATIONSLISTVIEW_H

#include <wx/listctrl.h>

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

 private:
  OperationRows rows_;
};

#endif  // ZORVIK_MONITOR_ZVMOPERATIONSLISTVIEW_H
