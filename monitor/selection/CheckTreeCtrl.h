// The folder tree with a check box in front of every folder: each item's
// image is 32 pixels wide, its left half the check box and its right half the
// folder icon. A press on the check box, or space on the selected item, sends
// EVT_CHECKTREE_TOGGLE (a wxTreeEvent with the tree's id and the item); the
// tree never changes a check state itself. The press still selects the item.
#ifndef ZORVIK_MONITOR_SELECTION_CHECKTREECTRL_H
#define ZORVIK_MONITOR_SELECTION_CHECKTREECTRL_H

#include <wx/treectrl.h>

wxDECLARE_EVENT(EVT_CHECKTREE_TOGGLE, wxTreeEvent);

class CheckTreeCtrl : public wxTreeCtrl {
 public:
  CheckTreeCtrl() = default;
  CheckTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize,
                long style = wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);

  void OnChar(wxKeyEvent& event);
  void OnLeftDown(wxMouseEvent& event);

 private:
  void SendToggle(const wxTreeItemId& item);

  wxDECLARE_DYNAMIC_CLASS(CheckTreeCtrl);
  wxDECLARE_EVENT_TABLE();
};

#endif  // ZORVIK_MONITOR_SELECTION_CHECKTREECTRL_H
