#include "monitor/dialogs/ZVMControls.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/ZVMListColumns.h"

namespace {

// Queues a button event of the control's id to the control itself, from
// where it travels to the parent once the current event was handled.
void PostClick(wxWindow* control) {
  auto* click = new wxCommandEvent(wxEVT_BUTTON, control->GetId());
  click->SetEventObject(control);
  control->GetEventHandler()->QueueEvent(click);
}

// A list's row: the taller of a text line and a 16-pixel picture, with the
// list's spacing.
int ListRowHeight(const wxWindow* list) { return std::max(list->GetCharHeight(), 16) + 8; }

}  // namespace

ZVStaticText::ZVStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position,
                           const wxSize& size, long style, const wxString& name)
    : wxGenericStaticText(parent, id, label, position, size, style, name) {
  Bind(wxEVT_LEFT_DOWN, &ZVStaticText::OnLeftDown, this);
}

void ZVStaticText::OnLeftDown(wxMouseEvent&) { PostClick(this); }

ZVStaticBitmap::ZVStaticBitmap(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap, const wxPoint& position,
                               const wxSize& size, long style, const wxString& name)
    : wxGenericStaticBitmap(parent, id, bitmap, position, size, style, name) {
  Bind(wxEVT_LEFT_DOWN, &ZVStaticBitmap::OnLeftDown, this);
}

void ZVStaticBitmap::OnLeftDown(wxMouseEvent&) { PostClick(this); }

ZVStaticText* CreateStaticText(wxWindow* parent, wxWindowID id, const char* label, int pointSize, int weight,
                               int wrapWidth) {
  auto* text = new ZVStaticText(parent, id, Utf8ToWx(label), wxDefaultPosition, wxDefaultSize, 0, "staticText");
  SetControlFont(text, pointSize, weight);
  if (wrapWidth > 0) text->Wrap(wrapWidth);
  return text;
}

namespace {

// What FitTextsToWidth keeps with a text it wrapped: its label before, and
// the label it gave it (a label the window set since is taken as new).
class WrappedLabel : public wxClientData {
 public:
  WrappedLabel(const wxString& original, const wxString& wrapped) : original_(original), wrapped_(wrapped) {}
  const wxString original_;
  const wxString wrapped_;
};

// The label as one paragraph per blank-line-separated block: lines broken
// at a fixed width are joined again before they wrap to a narrower one.
wxString JoinWrappedLines(wxString label) {
  label.Replace("\n\n", "\x01");
  label.Replace("\n", " ");
  label.Replace("\x01", "\n\n");
  return label;
}

int WidestLine(const wxWindow* window, const wxString& label) {
  int widest = 0;
  for (const wxString& line : wxSplit(label, '\n', '\0')) widest = std::max(widest, window->GetTextExtent(line).x);
  return widest;
}

// x of window inside ancestor (on the screen: a static box's children give
// their positions inside the box's parent).
int LeftInside(const wxWindow* window, const wxWindow* ancestor) {
  return window->GetScreenPosition().x - ancestor->GetScreenPosition().x;
}

// What a group (a static box) keeps to the right of its texts: the rows'
// border, the box's padding and its frame.
constexpr int kGroupRightRoom = 40;

// label broken into lines at blanks so that no line is wider than room in
// window's font (a word wider than room keeps a line of its own).
wxString WrapWords(const wxWindow* window, const wxString& label, int room) {
  wxString wrapped;
  for (const wxString& paragraph : wxSplit(label, '\n', '\0')) {
    if (!wrapped.empty()) wrapped += '\n';
    wxString line;
    for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
      const wxString longer = line.empty() ? word : line + ' ' + word;
      if (!line.empty() && window->GetTextExtent(longer).x > room) {
        wrapped += line + '\n';
        line = word;
      } else {
        line = longer;
      }
    }
    wrapped += line;
  }
  return wrapped;
}

bool FitTextsIn(wxWindow* window, wxWindow* page, int width) {
  bool changed = false;
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    auto* text = dynamic_cast<wxStaticTextBase*>(child);
    // A check box or a radio button wraps its label beside its mark.
    const bool marked = child->IsKindOf(wxCLASSINFO(wxCheckBox)) || child->IsKindOf(wxCLASSINFO(wxRadioButton));
    if (text == nullptr && !marked) {
      // A group's texts keep room for its frame and padding on the right.
      const int inside = child->IsKindOf(wxCLASSINFO(wxStaticBox)) ? width - kGroupRightRoom : width;
      changed = FitTextsIn(child, page, inside) || changed;
      continue;
    }
    const auto* kept = dynamic_cast<WrappedLabel*>(child->GetClientObject());
    const wxString original =
        kept != nullptr && kept->wrapped_ == child->GetLabel() ? kept->original_ : child->GetLabel();
    if (original.Find(' ') == wxNOT_FOUND || (marked && original.Find('&') != wxNOT_FOUND)) continue;
    int room = width - LeftInside(child, page);
    if (marked) room -= std::max(0, child->GetBestSize().x - WidestLine(child, child->GetLabel()));
    const wxString before = child->GetLabel();
    wxString wanted = original;
    if (room > 0 && WidestLine(child, original) > room) {
      if (text != nullptr) {
        text->SetLabel(JoinWrappedLines(original));
        text->Wrap(room);
        wanted = text->GetLabel();
      } else {
        wanted = WrapWords(child, JoinWrappedLines(original), room);
      }
    }
    if (child->GetLabel() != wanted) child->SetLabel(wanted);
    if (before != wanted) {
      changed = true;
      child->InvalidateBestSize();
    }
    if (kept == nullptr || kept->original_ != original || kept->wrapped_ != wanted) {
      child->SetClientObject(new WrappedLabel(original, wanted));
    }
  }
  return changed;
}

}  // namespace

void FitTextsToWidth(wxWindow* page, int width) {
  // Positions on the screen are known once the window is shown.
  if (!wxGetTopLevelParent(page)->IsShown()) return;
  // Wrapping a text narrows the rows it lies in, which may move others.
  for (int pass = 0; pass < 3 && FitTextsIn(page, page, width); ++pass) {
    page->Layout();
  }
}

void ReleaseGroupWidths(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    if (child->IsKindOf(wxCLASSINFO(wxStaticBox))) {
      for (wxWindow* inside : child->GetChildren()) inside->Move(0, inside->GetPosition().y);
      child->InvalidateBestSize();
    }
    ReleaseGroupWidths(child);
  }
}

void SetControlFont(wxWindow* control, int pointSize, int weight) {
  wxFont font = control->GetFont();
  if (pointSize > 0) font.SetPointSize(pointSize);
  if (weight > 0) font.SetWeight(static_cast<wxFontWeight>(weight));
  control->SetFont(font);
}

wxTextValidator MakeBucketNameValidator() {
  wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
  wxArrayString allowed;
  for (char c = 'a'; c <= 'z'; ++c) allowed.Add(wxString(c));
  for (char c = '0'; c <= '9'; ++c) allowed.Add(wxString(c));
  allowed.Add("-");
  validator.SetIncludes(allowed);
  return validator;
}

void CopyTextToClipboard(const wxString& text) {
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
  } else {
    WxUserPrompter(nullptr).ShowMessage("Failed to open clipboard", "Clipboard Error", PromptButtons::Ok,
                                        PromptIcon::Error);
  }
}

wxSizer* CreateOkCancelRow(wxWindow* parent, wxButton** okOut) {
  auto* ok = new wxButton(parent, wxID_OK, "OK");
  if (okOut != nullptr) *okOut = ok;
  return CreateStdButtonRow(ok, new wxButton(parent, wxID_CANCEL, "Cancel"));
}

wxSizer* CreateStdButtonRow(wxButton* affirmative, wxButton* cancel, wxButton* negative) {
  auto* row = new wxStdDialogButtonSizer();
  affirmative->SetDefault();
  row->SetAffirmativeButton(affirmative);
  row->SetCancelButton(cancel);
  if (negative != nullptr) row->SetNegativeButton(negative);
  row->Realize();
  return row;
}

void AddStaticBoxContent(wxStaticBoxSizer* box, wxSizer* content, int proportion) {
  box->AddSpacer(kStaticBoxPadding / 2);
  box->Add(content, proportion, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kStaticBoxPadding);
}

int ListHeightForRows(const wxWindow* list, int rows) {
  // The header: a text line with its padding and frame.
  const int header = list->GetCharHeight() + 16;
  return header + rows * ListRowHeight(list) + 4;
}

int ListBoxHeightForRows(const wxWindow* list, int rows) { return rows * ListRowHeight(list) + 4; }

namespace {

// The generic list draws a cell's text in its column's width less 8
// pixels, and a title with 6 pixels on either side; two more keep a text
// clear of the next column.
constexpr int kCellTextRoom = 10;
constexpr int kTitleTextRoom = 14;

}  // namespace

int ColumnWidthForText(const wxListCtrl* list, int column, const wxString& text) {
  int width = list->GetTextExtent(text).x + kCellTextRoom;
  if (column == 0 && list->GetImageList(wxIMAGE_LIST_SMALL) != nullptr) width += 20;
  return width;
}

namespace {

// The first rows stand for the rest: a long list is not measured whole.
constexpr long kRowsMeasured = 200;

// The columns of a list that share the room the others leave
// (ShareColumnWidth), kept with the list.
class SharedColumns : public wxClientData {
 public:
  std::vector<int> columns;
  bool inOrder = false;
  CellTextSource fullText;
};

const SharedColumns* SharedColumnsOf(const wxListCtrl* list) {
  return dynamic_cast<const SharedColumns*>(list->GetClientObject());
}

// The width column needs for its title and the text of its first rows.
int ColumnContentWidth(const wxListCtrl* list, int column) {
  wxListItem title;
  title.SetMask(wxLIST_MASK_TEXT);
  list->GetColumn(column, title);
  int needed = ColumnWidthForTitle(list, title.GetText());
  // A column whose cells show shortened texts is measured on the whole ones.
  const SharedColumns* shared = SharedColumnsOf(list);
  const bool fullText = shared != nullptr && shared->fullText &&
                        std::find(shared->columns.begin(), shared->columns.end(), column) != shared->columns.end();
  const long rows = std::min<long>(list->GetItemCount(), kRowsMeasured);
  for (long row = 0; row < rows; ++row) {
    const wxString text = fullText ? shared->fullText(row, column) : list->GetItemText(row, column);
    needed = std::max(needed, ColumnWidthForText(list, column, text));
  }
  return needed;
}

// The width the rows of list can use: its client width, less a vertical
// scroll bar that the rows will bring once the list shows them (the bar
// comes after the columns were fitted, and takes its width from the last
// column's).
int RowsWidth(const wxListCtrl* list) {
  int width = list->GetClientSize().x;
  const auto* scrolled = dynamic_cast<const wxScrollHelperBase*>(list);
  if (scrolled != nullptr && !scrolled->IsScrollbarShown(wxVERTICAL) && list->GetClientSize().y > 0 &&
      list->GetItemCount() > list->GetCountPerPage()) {
    width -= wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list);
  }
  return width;
}

// The width column needs for its title alone.
int ColumnTitleWidth(const wxListCtrl* list, int column) {
  wxListItem title;
  title.SetMask(wxLIST_MASK_TEXT);
  list->GetColumn(column, title);
  return ColumnWidthForTitle(list, title.GetText());
}

// Gives the last column the width the others leave, or what it needs when
// that is more.
void GiveLastColumnTheRest(wxListCtrl* list, int lastNeeded) {
  const int columns = list->GetColumnCount();
  if (columns == 0) return;
  int used = 0;
  for (int column = 0; column + 1 < columns; ++column) used += list->GetColumnWidth(column);
  const int width = std::max(lastNeeded, RowsWidth(list) - used);
  if (width != list->GetColumnWidth(columns - 1)) list->SetColumnWidth(columns - 1, width);
}

// Narrows or widens the shared columns to the room the other columns leave
// (each between its title's width and its texts' width, in proportion to
// what its texts would take beyond the title), then lets the last column
// reach the list's right edge.
void FitColumnsToRoom(wxListCtrl* list) {
  const int columns = list->GetColumnCount();
  if (columns == 0) return;
  const SharedColumns* shared = SharedColumnsOf(list);
  const auto isShared = [shared](int column) {
    return shared != nullptr && std::find(shared->columns.begin(), shared->columns.end(), column) != shared->columns.end();
  };
  const int last = columns - 1;
  int others = 0;
  int least = 0;
  int wanted = 0;
  std::vector<int> titles(static_cast<size_t>(columns)), texts(static_cast<size_t>(columns));
  for (int column = 0; column < columns; ++column) {
    if (isShared(column)) {
      titles[column] = ColumnTitleWidth(list, column);
      texts[column] = std::max(titles[column], ColumnContentWidth(list, column));
      least += titles[column];
      wanted += texts[column];
    } else {
      others += column == last ? ColumnContentWidth(list, column) : list->GetColumnWidth(column);
    }
  }
  if (shared != nullptr && wanted > 0) {
    const int room = RowsWidth(list) - others;
    int spareInOrder = room - least;  // what the columns get beyond their titles, in order
    for (int column : shared->columns) {
      if (column < 0 || column >= columns) continue;
      int width = texts[column];
      if (room <= least) {
        width = titles[column];
      } else if (room < wanted && shared->inOrder) {
        width = titles[column] + std::min(texts[column] - titles[column], spareInOrder);
        spareInOrder -= width - titles[column];
      } else if (room < wanted) {
        const long long spare = static_cast<long long>(room - least) * (texts[column] - titles[column]);
        width = titles[column] + static_cast<int>(spare / (wanted - least));
      }
      if (width != list->GetColumnWidth(column)) list->SetColumnWidth(column, width);
    }
  }
  GiveLastColumnTheRest(list, isShared(last) ? list->GetColumnWidth(last) : ColumnContentWidth(list, last));
  if (shared != nullptr && shared->fullText && !list->IsVirtual()) {
    for (long row = 0; row < list->GetItemCount(); ++row) {
      for (int column : shared->columns) {
        const wxString shown = ShortenPathToWidth(list, column, shared->fullText(row, column));
        if (list->GetItemText(row, column) != shown) list->SetItem(row, column, shown);
      }
    }
  }
}

}  // namespace

void WidenColumnsToContent(wxListCtrl* list) {
  const int columns = list->GetColumnCount();
  if (columns == 0) return;
  const SharedColumns* shared = SharedColumnsOf(list);
  for (int column = 0; column < columns; ++column) {
    if (shared != nullptr && std::find(shared->columns.begin(), shared->columns.end(), column) != shared->columns.end()) {
      continue;
    }
    const int needed = ColumnContentWidth(list, column);
    if (needed > list->GetColumnWidth(column)) list->SetColumnWidth(column, needed);
  }
  if (shared != nullptr) {
    FitColumnsToRoom(list);
  } else {
    GiveLastColumnTheRest(list, list->GetColumnWidth(columns - 1));
  }
}

void FitColumnsToContent(wxListCtrl* list) {
  const int columns = list->GetColumnCount();
  if (columns == 0) return;
  for (int column = 0; column + 1 < columns; ++column) {
    list->SetColumnWidth(column, ColumnContentWidth(list, column));
  }
  FitColumnsToRoom(list);
}

void KeepLastColumnFilling(wxListCtrl* list) {
  list->Bind(wxEVT_SIZE, [list](wxSizeEvent& event) {
    event.Skip();
    FitColumnsToRoom(list);
  });
}

void ShareColumnWidth(wxListCtrl* list, std::vector<int> columns) {
  auto* shared = new SharedColumns();
  shared->columns = std::move(columns);
  list->SetClientObject(shared);
  FitColumnsToRoom(list);
}

void ShareColumnWidthOfPaths(wxListCtrl* list, std::vector<int> columns, CellTextSource fullText, bool inOrder) {
  auto* shared = new SharedColumns();
  shared->columns = std::move(columns);
  shared->inOrder = inOrder;
  shared->fullText = std::move(fullText);
  list->SetClientObject(shared);
  FitColumnsToRoom(list);
}

bool IsSharedColumn(const wxListCtrl* list, int column) {
  const SharedColumns* shared = SharedColumnsOf(list);
  return shared != nullptr && std::find(shared->columns.begin(), shared->columns.end(), column) != shared->columns.end();
}

wxString ShortenPathToWidth(const wxListCtrl* list, int column, const wxString& path) {
  // The room a cell's text gets (ColumnWidthForText's padding and picture).
  const int room = list->GetColumnWidth(column) - (ColumnWidthForText(list, column, wxString()));
  if (room <= 0 || list->GetTextExtent(path).x <= room) return path;
  wxClientDC dc(const_cast<wxListCtrl*>(list));
  dc.SetFont(list->GetFont());
  const size_t slash = path.find_last_of("/\\");
  if (slash != wxString::npos && slash > 0) {
    const wxString name = path.Mid(slash);  // with its separator
    const int folderRoom = room - dc.GetTextExtent(name).x;
    // The name whole, after as much of the folders as fits beside it.
    if (folderRoom >= dc.GetTextExtent(wxString::FromUTF8("/srv\u2026")).x) {
      return wxControl::Ellipsize(path.Left(slash), dc, wxELLIPSIZE_MIDDLE, folderRoom, wxELLIPSIZE_FLAGS_NONE) + name;
    }
  }
  return wxControl::Ellipsize(path, dc, wxELLIPSIZE_MIDDLE, room, wxELLIPSIZE_FLAGS_NONE);
}

int ColumnWidthForTitle(const wxListCtrl* list, const wxString& title) {
  return list->GetTextExtent(title).x + kTitleTextRoom;
}
