// A sortable list with a check box in front of every row (the row's item
// image). The list only announces a toggle, as a CheckListToggledEvent (a
// wxListEvent with the list's id and the row); the window that handles it
// changes the row's state and redraws it.
#ifndef ZORVIK_MONITOR_DIALOGS_CHECKLISTCTRL_H
#define ZORVIK_MONITOR_DIALOGS_CHECKLISTCTRL_H

#include "monitor/dialogs/SortableListCtrl.h"

wxDECLARE_EVENT(CheckListToggledEvent, wxListEvent);

class CheckListCtrl : public SortableListCtrl {
 public:
  CheckListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxLC_REPORT | wxLC_VIRTUAL,
                const wxString& name = "listCtrl");

 protected:
  // Space: one toggle for every selected row, in row order; other keys go on.
  void OnChar(wxKeyEvent& event);
  // A press on a row's check box toggles it; the press also selects as usual.
  void OnLeftDown(wxMouseEvent& event);
  void SendToggle(long row);

 public:
  // The window that shows the rows and receives their mouse and key events.
  wxWindow* GetRowsWindow();

 private:
  wxDECLARE_ABSTRACT_CLASS(CheckListCtrl);
};

#endif  // ZORVIK_MONITOR_DIALOGS_CHECKLISTCTRL_H
