// The window operations of the monitor's settings file: placement of
// top-level windows and widths of list columns (monitor/model/ZVMConfiguration.h).
#include <algorithm>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>

#include "monitor/ZVMWindowPlacement.h"
#include "monitor/model/ZVMConfiguration.h"

namespace {

// The height a frame's toolbar takes from its client area (0: none shown).
int ToolbarHeight(wxTopLevelWindow* window) {
  const auto* frame = dynamic_cast<wxFrame*>(window);
  const wxToolBar* toolBar = frame != nullptr ? frame->GetToolBar() : nullptr;
  if (toolBar == nullptr || !toolBar->IsShown()) return 0;
  return toolBar->IsVertical() ? 0 : toolBar->GetSize().y;
}

}  // namespace

bool CenterWindowOnMonitor(const wxPoint& point, wxTopLevelWindow* window) {
  int index = wxDisplay::GetFromPoint(point);
  if (index == wxNOT_FOUND) {
    // The display nearest the point.
    long best = -1;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
      const wxRect area = wxDisplay(i).GetGeometry();
      const long dx = point.x < area.GetLeft() ? area.GetLeft() - point.x
                      : point.x > area.GetRight() ? point.x - area.GetRight() : 0;
      const long dy = point.y < area.GetTop() ? area.GetTop() - point.y
                      : point.y > area.GetBottom() ? point.y - area.GetBottom() : 0;
      const long distance = dx * dx + dy * dy;
      if (best < 0 || distance < best) {
        best = distance;
        index = static_cast<int>(i);
      }
    }
  }
  if (index == wxNOT_FOUND) return false;
  const wxRect work = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
  const wxSize size = window->GetSize();
  const ZVMNumberPair at = CenteredPosition({work.GetLeft(), work.GetTop(), work.GetLeft() + work.GetWidth(),
                                             work.GetTop() + work.GetHeight()},
                                            size.x, size.y);
  window->Move(at.first, at.second);
  return true;
}

void ZVMConfiguration::SaveWindowPlacement(const char* name, wxTopLevelWindow* window) {
  if (window == nullptr) return;
  const bool maximised = window->IsMaximized();
  const bool iconised = window->IsIconized();
  if (maximised || iconised) {
    if (maximised) window->Maximize(false);
    if (iconised) window->Iconize(false);
    if (wxTheApp != nullptr) wxTheApp->Yield(true);
  }
  // The size is the client area's: the window manager's frame around it is
  // known only some time after a window is shown, and a new window is sized
  // by the frame the toolkit saw last (another window's, perhaps), so an
  // outer size stored and applied again would drift by the difference at
  // every opening. A frame's toolbar counts as inside: the toolbar of the
  // main window comes only with its first configuration, after the size was
  // applied, and keeps the outer size when it comes, so a size stored
  // without it would lose the toolbar's height at every start.
  const wxRect normal = window->GetRect();
  const wxSize client = window->GetClientSize();
  SetString(CStrFormat("%s.size", name).c_str(),
            CStrFormat("%d,%d", client.x, client.y + ToolbarHeight(window)).c_str());
  SetString(CStrFormat("%s.position", name).c_str(), CStrFormat("%d,%d", normal.x, normal.y).c_str());
  if (maximised) {
    window->Maximize(true);
  } else if (iconised) {
    window->Iconize(true);
  }
}

void ZVMConfiguration::RestoreWindowPlacement(const char* name, wxTopLevelWindow* window) {
  if (window == nullptr) return;
  const ZVMNumberPair size = ParseNumberPair(GetString(CStrFormat("%s.size", name).c_str()));
  if (size.first != 0 || size.second != 0) {
    window->SetClientSize(size.first, std::max(0, size.second - ToolbarHeight(window)));
  }
  const ZVMNumberPair position = ParseNumberPair(GetString(CStrFormat("%s.position", name).c_str()));
  const wxPoint stored(position.first, position.second);
  if ((stored.x != 0 || stored.y != 0) && wxDisplay::GetFromPoint(stored) != wxNOT_FOUND) {
    window->Move(stored);
    return;
  }
  if (wxDisplay::GetFromPoint(window->GetPosition()) == wxNOT_FOUND) CenterWindowOnMonitor(stored, window);
}

void ZVMConfiguration::SaveColumnWidths(const char* name, wxListCtrl* list) {
  if (list == nullptr) return;
  CStr widths;
  for (int column = 0; column < list->GetColumnCount(); ++column) {
    if (column > 0) widths.Append(',');
    widths.AppendFormat("%d", list->GetColumnWidth(column));
  }
  SetString(CStrFormat("%s.cwidths", name).c_str(), widths.c_str());
}

void ZVMConfiguration::RestoreColumnWidths(const char* name, wxListCtrl* list) {
  if (list == nullptr) return;
  const std::vector<int32_t> widths =
      ColumnWidthsToApply(GetString(CStrFormat("%s.cwidths", name).c_str()), list->GetColumnCount());
  for (size_t column = 0; column < widths.size(); ++column) {
    if (widths[column] > 0) list->SetColumnWidth(static_cast<int>(column), widths[column]);
  }
}
