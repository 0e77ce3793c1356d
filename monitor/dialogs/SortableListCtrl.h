// The base of the monitor's sortable lists: a click on a column header sorts
// by that column (again: the other way round), the column sorted by before
// breaking ties. Subclasses are virtual report lists that keep their rows in
// an array, compare two rows by one column and sort with SortRows.
#ifndef ZORVIK_MONITOR_DIALOGS_SORTABLELISTCTRL_H
#define ZORVIK_MONITOR_DIALOGS_SORTABLELISTCTRL_H

#include <wx/listctrl.h>

class SortableListCtrl : public wxListView {
 public:
  SortableListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxLC_REPORT | wxLC_VIRTUAL,
                   const wxString& name = "listCtrl");

  // Sorts the rows by the current columns and refreshes the list; nothing in
  // the base.
  virtual void SortItems() {}

  // The comparison rule of every sortable list, given the subclass's
  // per-column comparison (negative, zero, positive): by sortColumn, ties by
  // previousSortColumn unless that is -1 or the same column, the result
  // negated when descending.
  template <class Compare>
  int CompareRows(const Compare& compareByColumn) const {
    int result = compareByColumn(sortColumn);
    if (result == 0 && previousSortColumn != -1 && previousSortColumn != sortColumn) {
      result = compareByColumn(previousSortColumn);
    }
    return ascending ? result : -result;
  }

  bool ascending = true;
  int sortColumn = -1;
  int previousSortColumn = 0;

 protected:
  void OnColumnClick(wxListEvent& event);

 private:
  wxDECLARE_ABSTRACT_CLASS(SortableListCtrl);
};

#endif  // ZORVIK_MONITOR_DIALOGS_SORTABLELISTCTRL_H
