#include "monitor/dialogs/SortableListCtrl.h"

#include "monitor/WxScrollBars.h"
#include "monitor/dialogs/ZVMControls.h"

wxIMPLEMENT_ABSTRACT_CLASS(SortableListCtrl, wxListView);

SortableListCtrl::SortableListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                                   long style, const wxString& name)
    : wxListView(parent, id, position, size, style, wxDefaultValidator, name) {
  Bind(wxEVT_LIST_COL_CLICK, &SortableListCtrl::OnColumnClick, this);
  // Rows and columns beyond the list's edges show a bar that can be seen.
  UseClassicScrollBars(this);
  // No empty header cell after the last column, whatever the list's width.
  KeepLastColumnFilling(this);
}

void SortableListCtrl::OnColumnClick(wxListEvent& event) {
  const int column = event.GetColumn();
  if (column == sortColumn) {
    ascending = !ascending;
  } else {
    ascending = true;
    previousSortColumn = sortColumn;
    sortColumn = column;
  }
  SortItems();
}
