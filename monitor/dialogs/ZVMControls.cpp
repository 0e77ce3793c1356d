#include "monitor/dialogs/ZVMControls.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"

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

bool FitTextsIn(wxWindow* window, wxWindow* page, int width) {
  bool changed = false;
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    auto* text = dynamic_cast<wxStaticTextBase*>(child);
    if (text == nullptr) {
      changed = FitTextsIn(child, page, width) || changed;
      continue;
    }
    const auto* kept = dynamic_cast<WrappedLabel*>(text->GetClientObject());
    const wxString original = kept != nullptr && kept->wrapped_ == text->GetLabel() ? kept->original_ : text->GetLabel();
    if (original.Find(' ') == wxNOT_FOUND) continue;
    const int room = width - LeftInside(text, page);
    const wxString before = text->GetLabel();
    wxString wanted = original;
    if (room > 0 && WidestLine(text, original) > room) {
      text->SetLabel(JoinWrappedLines(original));
      text->Wrap(room);
      wanted = text->GetLabel();
    }
    if (text->GetLabel() != wanted) text->SetLabel(wanted);
    if (before != wanted) {
      changed = true;
      text->InvalidateBestSize();
    }
    if (kept == nullptr || kept->original_ != original || kept->wrapped_ != wanted) {
      text->SetClientObject(new WrappedLabel(original, wanted));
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

int ColumnWidthForText(const wxListCtrl* list, int column, const wxString& text) {
  int width = list->GetTextExtent(text).x + 16;
  if (column == 0 && list->GetImageList(wxIMAGE_LIST_SMALL) != nullptr) width += 20;
  return width;
}

namespace {

// The first rows stand for the rest: a long list is not measured whole.
constexpr long kRowsMeasured = 200;

// The width column needs for its title and the text of its first rows.
int ColumnContentWidth(const wxListCtrl* list, int column) {
  wxListItem title;
  title.SetMask(wxLIST_MASK_TEXT);
  list->GetColumn(column, title);
  int needed = list->GetTextExtent(title.GetText()).x + 16;
  const long rows = std::min<long>(list->GetItemCount(), kRowsMeasured);
  for (long row = 0; row < rows; ++row) {
    needed = std::max(needed, ColumnWidthForText(list, column, list->GetItemText(row, column)));
  }
  return needed;
}

// Gives the last column the width the others leave, or what it needs when
// that is more.
void GiveLastColumnTheRest(wxListCtrl* list, int lastNeeded) {
  const int columns = list->GetColumnCount();
  if (columns == 0) return;
  int used = 0;
  for (int column = 0; column + 1 < columns; ++column) used += list->GetColumnWidth(column);
  const int width = std::max(lastNeeded, list->GetClientSize().x - used);
  if (width != list->GetColumnWidth(columns - 1)) list->SetColumnWidth(columns - 1, width);
}

}  // namespace

void WidenColumnsToContent(wxListCtrl* list) {
  const int columns = list->GetColumnCount();
  if (columns == 0) return;
  for (int column = 0; column < columns; ++column) {
    const int needed = ColumnContentWidth(list, column);
    if (needed > list->GetColumnWidth(column)) list->SetColumnWidth(column, needed);
  }
  GiveLastColumnTheRest(list, list->GetColumnWidth(columns - 1));
}

void FitColumnsToContent(wxListCtrl* list) {
  const int columns = list->GetColumnCount();
  if (columns == 0) return;
  for (int column = 0; column + 1 < columns; ++column) {
    list->SetColumnWidth(column, ColumnContentWidth(list, column));
  }
  GiveLastColumnTheRest(list, ColumnContentWidth(list, columns - 1));
}

void KeepLastColumnFilling(wxListCtrl* list) {
  list->Bind(wxEVT_SIZE, [list](wxSizeEvent& event) {
    event.Skip();
    const int columns = list->GetColumnCount();
    if (columns > 0) GiveLastColumnTheRest(list, ColumnContentWidth(list, columns - 1));
  });
}
