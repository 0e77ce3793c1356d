#include "monitor/dialogs/CheckListCtrl.h"

wxDEFINE_EVENT(CheckListToggledEvent, wxListEvent);

wxIMPLEMENT_ABSTRACT_CLASS(CheckListCtrl, SortableListCtrl);

#include <wx/imaglist.h>

namespace {

// Pixels before a report row's image and around it.
constexpr int kImageMargin = 6;

// The window that shows the rows: the generic list's inner window (its
// scroll target) where the toolkit has one, else the list itself.
wxWindow* RowsWindow(wxListView* list) {
  wxWindow* target = list->GetTargetWindow();
  return target != nullptr ? target : list;
}

}  // namespace

CheckListCtrl::CheckListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                             const wxString& name)
    : SortableListCtrl(parent, id, position, size, style, name) {
  // Keys and presses are taken where the rows are shown: the generic list's
  // inner window passes a copy of each on to the list itself, which must not
  // count twice.
  wxWindow* rows = RowsWindow(this);
  rows->Bind(wxEVT_CHAR, &CheckListCtrl::OnChar, this);
  rows->Bind(wxEVT_LEFT_DOWN, &CheckListCtrl::OnLeftDown, this);
}

wxWindow* CheckListCtrl::GetRowsWindow() { return RowsWindow(this); }

void CheckListCtrl::SendToggle(long row) {
  wxListEvent toggled(CheckListToggledEvent, GetId());
  toggled.SetEventObject(this);
  toggled.m_itemIndex = row;
  GetEventHandler()->ProcessEvent(toggled);
}

void CheckListCtrl::OnChar(wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_SPACE) {
    event.Skip();
    return;
  }
  for (long row = GetFirstSelected(); row != -1; row = GetNextSelected(row)) SendToggle(row);
}

void CheckListCtrl::OnLeftDown(wxMouseEvent& event) {
  // HitTest takes coordinates of the window that shows the rows.
  wxWindow* rows = RowsWindow(this);
  auto* source = static_cast<wxWindow*>(event.GetEventObject());
  wxPoint position = event.GetPosition();
  if (source != nullptr && source != rows) position = rows->ScreenToClient(source->ClientToScreen(position));
  int flags = 0;
  const long row = HitTest(position, flags);
  bool onImage = (flags & wxLIST_HITTEST_ONITEMICON) != 0;
  if (!onImage && row != wxNOT_FOUND && InReportView()) {
    // The generic report view reports no image hits: the check box is the
    // row's small image at the start of the first column.
    int width = 0, height = 0;
    if (wxImageList* images = GetImageList(wxIMAGE_LIST_SMALL)) images->GetSize(0, width, height);
    const int x = CalcUnscrolledPosition(position).x;
    onImage = width > 0 && x >= 0 && x < width + kImageMargin && x < GetColumnWidth(0);
  }
  if (row != wxNOT_FOUND && onImage) SendToggle(row);
  event.Skip();
}
