#include "monitor/selection/CheckTreeCtrl.h"

#include "monitor/WxScrollBars.h"

wxDEFINE_EVENT(EVT_CHECKTREE_TOGGLE, wxTreeEvent);

wxIMPLEMENT_DYNAMIC_CLASS(CheckTreeCtrl, wxTreeCtrl);

wxBEGIN_EVENT_TABLE(CheckTreeCtrl, wxTreeCtrl)
  EVT_CHAR(CheckTreeCtrl::OnChar)
  EVT_LEFT_DOWN(CheckTreeCtrl::OnLeftDown)
wxEND_EVENT_TABLE()

namespace {

// Half of an item's image: the check box's width.
constexpr int kCheckBoxWidth = 16;

}  // namespace

CheckTreeCtrl::CheckTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                             long style)
    : wxTreeCtrl(parent, id, position, size, style) {
  // Labels beyond the tree's edges show a bar that can be seen.
  UseClassicScrollBars(this);
}

void CheckTreeCtrl::SendToggle(const wxTreeItemId& item) {
  wxTreeEvent toggled(EVT_CHECKTREE_TOGGLE, this, item);
  GetEventHandler()->ProcessEvent(toggled);
}

void CheckTreeCtrl::OnLeftDown(wxMouseEvent& event) {
  // The toolkit reports only "on the image": a point half an image further
  // right that is still on it means the press was on the left half.
  const wxPoint position = event.GetPosition();
  int flags = 0;
  const wxTreeItemId hit = HitTest(position, flags);
  if (hit.IsOk() && (flags & wxTREE_HITTEST_ONITEMICON) != 0) {
    int rightFlags = 0;
    const wxTreeItemId right = HitTest(position + wxPoint(kCheckBoxWidth, 0), rightFlags);
    if (right.IsOk() && (rightFlags & wxTREE_HITTEST_ONITEMICON) != 0) SendToggle(right);
  }
  event.Skip();
}

void CheckTreeCtrl::OnChar(wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_SPACE) {
    event.Skip();
    return;
  }
  const wxTreeItemId selected = GetSelection();
  if (selected.IsOk()) SendToggle(selected);
}
