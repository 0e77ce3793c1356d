#include "tests/support/monitor/WindowGeometry.h"

#include <dlfcn.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "monitor/dialogs/ZVMControls.h"
#include "tests/support/monitor/ScreenPixels.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// What a frame's menu bar, toolbar and status bar take from its client
// size (the toolkit counts them out of it).
wxSize FrameBars(wxTopLevelWindow* window) {
  wxSize bars;
  const auto* frame = dynamic_cast<wxFrame*>(window);
  if (frame == nullptr) return bars;
  if (const wxMenuBar* menus = frame->GetMenuBar(); menus != nullptr && menus->IsShown()) bars.y += menus->GetSize().y;
  if (const wxToolBar* tools = frame->GetToolBar(); tools != nullptr && tools->IsShown()) {
    if (tools->IsVertical()) {
      bars.x += tools->GetSize().x;
    } else {
      bars.y += tools->GetSize().y;
    }
  }
  if (const wxStatusBar* status = frame->GetStatusBar(); status != nullptr && status->IsShown()) {
    bars.y += status->GetSize().y;
  }
  return bars;
}

// Announces the extents until the toolkit took them, within limit.
bool AnnounceFrameExtents(wxTopLevelWindow* window, int left, int right, int top, int bottom,
                          std::chrono::milliseconds limit) {
  const std::string title(window->GetTitle().utf8_str());
  const wxSize decoration(left + right, top + bottom);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    SetOwnTopLevelFrameExtents(title, left, right, top, bottom);
    PumpPending();
    if (window->GetSize() - window->GetClientSize() - FrameBars(window) == decoration) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    wxMilliSleep(10);
  }
}

// The toolkit first asks for the frame extents of a new window and takes
// extents announced later only for windows made once that question went
// unanswered (there is no window manager). Shows windows until one takes
// them; at most a few seconds, once per process.
bool WaitUntilExtentsAreTaken() {
  static bool taken = false;
  if (taken) return true;
  WindowPtr<wxFrame> first(new wxFrame(nullptr, wxID_ANY, "Frame extents: first"));
  first->Show();
  if (!PumpUntil([&] { return first->IsShownOnScreen(); })) return false;
  for (int attempt = 0; attempt < 40 && !taken; ++attempt) {
    WindowPtr<wxFrame> probe(new wxFrame(nullptr, wxID_ANY, "Frame extents: probe"));
    probe->Show();
    if (!PumpUntil([&] { return probe->IsShownOnScreen(); })) return false;
    taken = AnnounceFrameExtents(probe.get(), 1, 1, 1, 1, std::chrono::milliseconds(250));
  }
  return taken;
}

}  // namespace

bool FrameLikeAWindowManager(wxTopLevelWindow* window, int left, int right, int top, int bottom) {
  return AnnounceFrameExtents(window, left, right, top, bottom, std::chrono::milliseconds(3000));
}

bool PrepareWindowManagerFrames() { return WaitUntilExtentsAreTaken(); }

namespace {

// The GTK calls that tell an overlay scroll bar from a real one, looked up
// in the toolkit library the program already loaded (the build has no GTK
// headers). An overlay scroll bar ("indicator") is drawn only while the
// pointer moves over it: it gives no sign that there is more to see.
struct GtkScrolling {
  unsigned long (*scrolledWindowType)() = nullptr;
  int (*isA)(void* instance, unsigned long type) = nullptr;
  int (*overlayScrolling)(void* scrolled) = nullptr;
  void* (*hscrollbar)(void* scrolled) = nullptr;
  void* (*vscrollbar)(void* scrolled) = nullptr;
  void* (*styleContext)(void* widget) = nullptr;
  int (*hasClass)(void* context, const char* name) = nullptr;

  bool Found() const {
    return scrolledWindowType && isA && overlayScrolling && hscrollbar && vscrollbar && styleContext && hasClass;
  }
};

template <class Function>
void Look(Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

const GtkScrolling& Gtk() {
  static const GtkScrolling gtk = [] {
    GtkScrolling found;
    Look(found.scrolledWindowType, "gtk_scrolled_window_get_type");
    Look(found.isA, "g_type_check_instance_is_a");
    Look(found.overlayScrolling, "gtk_scrolled_window_get_overlay_scrolling");
    Look(found.hscrollbar, "gtk_scrolled_window_get_hscrollbar");
    Look(found.vscrollbar, "gtk_scrolled_window_get_vscrollbar");
    Look(found.styleContext, "gtk_widget_get_style_context");
    Look(found.hasClass, "gtk_style_context_has_class");
    return found;
  }();
  return gtk;
}

// Whether window's scroll bar in that direction is an overlay one. A
// window with scroll bars is a GtkScrolledWindow in wxGTK; overlay scrolling
// asked for there may still be turned off by the desktop's setting or by
// GTK_OVERLAY_SCROLLING=0, so the scroll bar itself is asked last: GTK gives
// it the style class "overlay-indicator" while it is one.
bool IsOverlayScrollBar(wxWindow* window, int orient) {
  const GtkScrolling& gtk = Gtk();
  void* widget = window->GetHandle();
  if (!gtk.Found() || widget == nullptr || !gtk.isA(widget, gtk.scrolledWindowType())) return false;
  if (!gtk.overlayScrolling(widget)) return false;
  void* bar = orient == wxHORIZONTAL ? gtk.hscrollbar(widget) : gtk.vscrollbar(widget);
  return bar != nullptr && gtk.hasClass(gtk.styleContext(bar), "overlay-indicator");
}

// Whether window is a scrolled window that shows its scroll bar in that
// direction (real or overlay).
bool ShowsScrollBar(wxWindow* window, int orient) {
  const auto* scrolled = dynamic_cast<const wxScrollHelperBase*>(window);
  return scrolled != nullptr && scrolled->IsScrollbarShown(orient);
}

bool ShowsRealScrollBar(wxWindow* window, int orient) {
  return ShowsScrollBar(window, orient) && !IsOverlayScrollBar(window, orient);
}

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

// "wxButton "Verify"": the window's class and its label, else its name.
std::string Describe(wxWindow* window) {
  wxString label = window->GetLabel();
  if (label.empty()) label = window->GetName();
  label.Replace("\n", " ");
  if (label.length() > 48) label = label.Left(45) + "...";
  return Utf8(window->GetClassInfo()->GetClassName()) + " \"" + Utf8(label) + "\"";
}

std::string Describe(const wxRect& rect) {
  return Utf8(wxString::Format("(%d,%d %dx%d)", rect.x, rect.y, rect.width, rect.height));
}

// Windows whose children our code places: panels, scrolled windows,
// splitters, top-level windows, static boxes and books. Any other control
// is judged as a whole: its insides (a list's header and rows, a picker's
// text and button, a tool bar's tools) are the toolkit's to lay out.
bool HoldsOwnControls(wxWindow* window) {
  if (!window->IsKindOf(wxCLASSINFO(wxControl))) return true;
  return window->IsKindOf(wxCLASSINFO(wxStaticBox)) || window->IsKindOf(wxCLASSINFO(wxBookCtrlBase));
}

// A frame's menu, tool and status bars lie outside its client area by design.
bool IsFrameBar(wxWindow* parent, wxWindow* child) {
  if (!parent->IsKindOf(wxCLASSINFO(wxFrame))) return false;
  auto* frame = static_cast<wxFrame*>(parent);
  return child == frame->GetMenuBar() || child == frame->GetToolBar() || child == frame->GetStatusBar();
}

void CollectCutControls(wxWindow* parent, std::vector<std::string>& problems) {
  const wxRect visible(wxPoint(0, 0), parent->GetClientSize());
  // A book shows one page; the others are shown as far as the toolkit's
  // windows go, but nobody sees them.
  wxWindow* page = parent->IsKindOf(wxCLASSINFO(wxBookCtrlBase))
                       ? static_cast<wxBookCtrlBase*>(parent)->GetCurrentPage()
                       : nullptr;
  for (wxWindow* child : parent->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown() || IsFrameBar(parent, child)) continue;
    if (page != nullptr && child != page) continue;
    const wxRect rect = child->GetRect();
    const bool outX = rect.x < 0 || rect.GetRight() >= visible.width;
    const bool outY = rect.y < 0 || rect.GetBottom() >= visible.height;
    std::string why;
    for (const auto& [out, orient, name] : {std::tuple{outX, wxHORIZONTAL, "horizontal"},
                                            std::tuple{outY, wxVERTICAL, "vertical"}}) {
      if (!out || ShowsRealScrollBar(parent, orient)) continue;
      why += std::string(why.empty() ? "" : ", ") + "no " + name + " scroll bar";
      if (ShowsScrollBar(parent, orient)) why += " but an overlay one";
    }
    if (!why.empty()) {
      problems.push_back(Describe(child) + " at " + Describe(rect) + " lies outside the visible area " +
                         Describe(visible) + " of " + Describe(parent) + " (" + why + ")");
    }
    if (HoldsOwnControls(child)) CollectCutControls(child, problems);
  }
}

// The generic list control (wxGTK's) draws a cell's text in the column's
// width less 8 pixels, after the cell's icon and 5 pixels; a header label
// is measured with 6 pixels on either side, and its icon with 2 more.
constexpr int kCellPadding = 8;
constexpr int kCellIconGap = 5;
constexpr int kHeaderPadding = 12;
constexpr int kHeaderIconGap = 2;
// A last column that ends this close to the list's right edge takes the
// remaining width.
constexpr int kFillSlack = 4;
// Lists longer than this are measured on their first rows.
constexpr int kMeasuredRows = 300;

int TextWidth(wxWindow* window, wxString text, const wxFont& font) {
  text.Replace("\n", " ");  // the list draws a cell on one line
  int width = 0;
  int height = 0;
  window->GetTextExtent(text, &width, &height, nullptr, nullptr, &font);
  return width;
}

int IconWidth(wxImageList* icons, int index) {
  int width = 0;
  int height = 0;
  if (icons == nullptr || index < 0 || !icons->GetSize(index, width, height)) return 0;
  return width;
}

// The font of the list's header: the header is a child window of the list,
// above the one that holds the rows.
wxFont HeaderFont(wxListCtrl* list) {
  wxWindow* header = nullptr;
  if (list->HasHeader() && list->GetChildren().size() >= 2) {
    for (wxWindow* child : list->GetChildren()) {
      if (header == nullptr || child->GetPosition().y < header->GetPosition().y) header = child;
    }
  }
  return header != nullptr ? header->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// A path whose own name follows its last separator ("/srv/a/report.pdf").
bool IsPathEndingInName(const wxString& text) {
  const size_t slash = text.find_last_of("/\\");
  return slash != wxString::npos && slash + 1 < text.length();
}

void CheckListColumns(wxListCtrl* list, std::vector<std::string>& problems) {
  if (!list->InReportView()) return;
  wxImageList* icons = list->GetImageList(wxIMAGE_LIST_SMALL);
  const wxFont headerFont = HeaderFont(list);
  const int rows = std::min(list->GetItemCount(), kMeasuredRows);
  const int columns = list->GetColumnCount();
  const int listWidth = list->GetClientSize().x;
  int left = 0;
  bool reported = false;
  // A shared column (ShareColumnWidth) cuts its texts with an ellipsis; it
  // must show its title, and give up room while columns lie past the edge.
  std::string couldGiveUp;
  int titles = 0;  // the width the columns' titles need
  for (int order = 0; order < columns; ++order) {
    const int column = list->GetColumnIndexFromOrder(order);
    wxListItem header;
    header.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_IMAGE);
    list->GetColumn(column, header);
    const int width = list->GetColumnWidth(column);
    wxString widest = header.GetText();
    int need = 0;
    if (list->HasHeader()) {
      const int icon = IconWidth(icons, header.GetImage());
      need = TextWidth(list, header.GetText(), headerFont) + kHeaderPadding + (icon > 0 ? icon + kHeaderIconGap : 0);
    }
    titles += need;
    const bool shared = IsSharedColumn(list, column);
    if (shared && width > need + kFillSlack && couldGiveUp.empty()) {
      couldGiveUp = " while column " + std::to_string(column) + " \"" + Utf8(header.GetText()) + "\" could give up " +
                    std::to_string(width - need) + " px";
    }
    // A shared column may cut its texts, but not a path at its end, where
    // the file name is: such a text is shortened in its middle to fit.
    bool pathCut = false;
    for (int row = 0; row < rows && !pathCut; ++row) {
      wxListItem cell;
      cell.SetId(row);
      cell.SetColumn(column);
      cell.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_IMAGE);
      if (!list->GetItem(cell)) continue;
      wxFont font = list->IsVirtual() ? wxNullFont : list->GetItemFont(row);
      if (!font.IsOk()) font = list->GetFont();
      const int icon = IconWidth(icons, cell.GetImage());
      const int cellNeed = TextWidth(list, cell.GetText(), font) + kCellPadding + (icon > 0 ? icon + kCellIconGap : 0);
      if (shared) {
        if (cellNeed > width && IsPathEndingInName(cell.GetText())) {
          pathCut = true;
          problems.push_back(Describe(list) + " column " + std::to_string(column) + " \"" +
                             Utf8(header.GetText()) + "\" cuts the path \"" + Utf8(cell.GetText()) +
                             "\" at its end, where its name is (" + std::to_string(width) + " px of " +
                             std::to_string(cellNeed) + "; shorten it in the middle)");
        }
        continue;
      }
      if (cellNeed > need) {
        need = cellNeed;
        widest = cell.GetText();
      }
    }
    const bool last = order == columns - 1;
    if (last && left >= listWidth && listWidth > 0) {
      problems.push_back(Describe(list) + " last column " + std::to_string(column) + " \"" + Utf8(header.GetText()) +
                         "\" starts at " + std::to_string(left) + " px, past the visible width " +
                         std::to_string(listWidth));
    }
    const bool fillsRest = last && left < listWidth && left + width >= listWidth - kFillSlack;
    if (width < need && !fillsRest) {
      problems.push_back(Describe(list) + " column " + std::to_string(column) + " \"" + Utf8(header.GetText()) +
                         "\" is " + std::to_string(width) + " px wide, \"" + Utf8(widest) + "\" needs " +
                         std::to_string(need) + " px" + (last ? " (nor does it reach the list's right edge)" : ""));
    }
    if (left + width > listWidth && !reported && !ShowsRealScrollBar(list, wxHORIZONTAL)) {
      reported = true;  // the columns after it lie there too
      problems.push_back(Describe(list) + " column " + std::to_string(column) + " \"" + Utf8(header.GetText()) +
                         "\" runs past the list's width " + std::to_string(listWidth) + " (no horizontal scroll bar" +
                         (ShowsScrollBar(list, wxHORIZONTAL) ? " but an overlay one)" : ")"));
    }
    left += width;
  }
  // Columns past the edge while their titles would fit: a long column
  // takes more than its share and pushes the columns after it out of view
  // (a vertical bar that came after the columns were fitted may cover the
  // last one's end).
  const int coveredByBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list);
  if (left > listWidth + kFillSlack + coveredByBar &&
      (!couldGiveUp.empty() || (list->HasHeader() && titles <= listWidth))) {
    problems.push_back(Describe(list) + " ends its columns at " + std::to_string(left) + " px, past its width " +
                       std::to_string(listWidth) +
                       (couldGiveUp.empty() ? " though their titles need only " + std::to_string(titles) + " px"
                                            : couldGiveUp));
  }
  // The header draws an empty cell after a last column that stops short of
  // the list's right edge: the last column takes the rest instead.
  if (list->HasHeader() && columns > 0 && left < listWidth - kFillSlack) {
    problems.push_back(Describe(list) + " ends its columns at " + std::to_string(left) +
                       " px, an empty header cell fills the rest of its width " + std::to_string(listWidth));
  }
}

// Labels of the tree's items that can be seen (every ancestor expanded)
// and run past the tree's right edge while no real scroll bar leads there.
void CheckTreeItems(wxTreeCtrl* tree, std::vector<std::string>& problems) {
  const wxTreeItemId root = tree->GetRootItem();
  if (!root.IsOk() || ShowsRealScrollBar(tree, wxHORIZONTAL)) return;
  const int treeWidth = tree->GetClientSize().x;
  int budget = 2000;
  std::function<void(const wxTreeItemId&)> visit = [&](const wxTreeItemId& item) {
    if (--budget < 0) return;
    wxRect rect;
    if (!(item == root && tree->HasFlag(wxTR_HIDE_ROOT)) && tree->GetBoundingRect(item, rect, true) &&
        rect.GetRight() >= treeWidth) {
      problems.push_back(Describe(tree) + " item \"" + Utf8(tree->GetItemText(item)) + "\" at " + Describe(rect) +
                         " runs past the tree's width " + std::to_string(treeWidth) +
                         (ShowsScrollBar(tree, wxHORIZONTAL) ? " (only an overlay scroll bar)" : ""));
    }
    if (item != root && !tree->IsExpanded(item)) return;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk(); child = tree->GetNextChild(item, cookie)) {
      visit(child);
    }
  };
  visit(root);
}

// Texts of several words that run past the visible right edge of a scrolled
// window showing a horizontal scroll bar: such a text wraps to the width it
// is given instead of making the reader scroll sideways for a few words.
void CollectTextsPastScrolledEdge(wxWindow* window, wxWindow* scrolledArea, std::vector<std::string>& problems) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown()) continue;
    const bool labelled = dynamic_cast<wxStaticTextBase*>(child) != nullptr ||
                          child->IsKindOf(wxCLASSINFO(wxCheckBox)) || child->IsKindOf(wxCLASSINFO(wxRadioButton));
    if (labelled && child->GetLabel().Trim().Find(' ') != wxNOT_FOUND) {
      const wxRect area(scrolledArea->GetScreenPosition(), scrolledArea->GetClientSize());
      const wxRect text = child->GetScreenRect();
      if (text.GetRight() > area.GetRight()) {
        problems.push_back(Describe(child) + " runs " + std::to_string(text.GetRight() - area.GetRight()) +
                           " px past the visible width " + std::to_string(area.width) + " of " +
                           Describe(scrolledArea) + " (it can wrap instead of scrolling sideways)");
      }
    }
    if (HoldsOwnControls(child)) CollectTextsPastScrolledEdge(child, scrolledArea, problems);
  }
}

// A scrolled window whose content is wider than its visible width by more
// than a few pixels makes the reader scroll sideways: its content wraps and
// gives up room instead (texts wrap, groups and fields narrow to the width).
constexpr int kSidewaysSlack = 4;

void CollectSidewaysTexts(wxWindow* window, std::vector<std::string>& problems) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown() || !HoldsOwnControls(child)) continue;
    if (ShowsScrollBar(child, wxHORIZONTAL)) {
      const int visible = child->GetClientSize().x;
      const int beyond = child->GetVirtualSize().x - visible;
      if (beyond > kSidewaysSlack) {
        problems.push_back(Describe(child) + " scrolls sideways by " + std::to_string(beyond) + " px of its " +
                           std::to_string(visible) + " (its content can give up that room)");
      }
      CollectTextsPastScrolledEdge(child, child, problems);
    } else {
      CollectSidewaysTexts(child, problems);
    }
  }
}

void CollectNarrowColumns(wxWindow* window, std::vector<std::string>& problems) {
  if (window->IsKindOf(wxCLASSINFO(wxListCtrl))) {
    CheckListColumns(static_cast<wxListCtrl*>(window), problems);
    return;
  }
  if (window->IsKindOf(wxCLASSINFO(wxTreeCtrl))) {
    CheckTreeItems(static_cast<wxTreeCtrl*>(window), problems);
    return;
  }
  wxWindow* page = window->IsKindOf(wxCLASSINFO(wxBookCtrlBase))
                       ? static_cast<wxBookCtrlBase*>(window)->GetCurrentPage()
                       : nullptr;
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown() || (page != nullptr && child != page)) continue;
    CollectNarrowColumns(child, problems);
  }
}

}  // namespace

std::vector<std::string> FindCutControls(wxWindow* window) {
  std::vector<std::string> problems;
  CollectCutControls(window, problems);
  return problems;
}

std::vector<std::string> FindNarrowColumns(wxWindow* window) {
  std::vector<std::string> problems;
  CollectNarrowColumns(window, problems);
  return problems;
}

std::vector<std::string> FindLayoutProblems(wxTopLevelWindow* window) {
  std::vector<std::string> problems = FindCutControls(window);
  const std::vector<std::string> columns = FindNarrowColumns(window);
  problems.insert(problems.end(), columns.begin(), columns.end());
  CollectSidewaysTexts(window, problems);
  return problems;
}
