#include "monitor/dialogs/ZVMControls.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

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

void WidenColumnsToContent(wxListCtrl* list) {
  // The first rows stand for the rest: a long list is not measured whole.
  constexpr long kRowsMeasured = 200;
  const int columns = list->GetColumnCount();
  const long rows = std::min<long>(list->GetItemCount(), kRowsMeasured);
  int used = 0;
  for (int column = 0; column < columns; ++column) {
    wxListItem title;
    title.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(column, title);
    int needed = list->GetTextExtent(title.GetText()).x + 16;
    for (long row = 0; row < rows; ++row) {
      needed = std::max(needed, ColumnWidthForText(list, column, list->GetItemText(row, column)));
    }
    if (needed > list->GetColumnWidth(column)) list->SetColumnWidth(column, needed);
    if (column + 1 < columns) used += list->GetColumnWidth(column);
  }
  if (columns == 0) return;
  const int rest = list->GetClientSize().x - used;
  if (rest > list->GetColumnWidth(columns - 1)) list->SetColumnWidth(columns - 1, rest);
}
