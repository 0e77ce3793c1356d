#include "monitor/ZVMErrorBox.h"

#include <wx/clipbrd.h>
#include <wx/dc.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"

wxDEFINE_EVENT(errorsChangedEvent, wxCommandEvent);

ZVMErrorBox::ZVMErrorBox(wxWindow* parent)
    : wxVListBox(parent, kWindowId, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN, "wxVListBox"),
      error_(ImageFromZpm(ZVImages::error_zpm)),
      warning_(ImageFromZpm(ZVImages::warning_zpm)),
      information_(ImageFromZpm(ZVImages::info_zpm)),
      font_(wxFontInfo(8).Family(wxFONTFAMILY_DEFAULT)) {
  SetItemCount(0);
  // The rows and the sunken frame.
  SetMinSize(wxSize(-1, kMinimumRows * kRowHeight + 4));
  Bind(wxEVT_LISTBOX, &ZVMErrorBox::OnSelectionChanged, this, kWindowId);
  Bind(errorsChangedEvent, &ZVMErrorBox::OnErrorsChanged, this, kWindowId);
  Bind(wxEVT_CONTEXT_MENU, &ZVMErrorBox::OnContextMenu, this);
  Bind(wxEVT_LISTBOX_DCLICK, &ZVMErrorBox::OnShowDetails, this, kWindowId);
  Bind(wxEVT_MENU, &ZVMErrorBox::OnShowDetails, this, kShowDetailsId);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    if (GetSelection() != wxNOT_FOUND) CopyToClipboard(GetSelection());
  }, kCopyId);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { CopyToClipboard(-1); }, kCopyAllId);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ClearAll(); }, kClearAllId);
}

void ZVMErrorBox::PostChange() { wxQueueEvent(this, new wxCommandEvent(errorsChangedEvent, kWindowId)); }

void ZVMErrorBox::AddException(std::unique_ptr<ZVMExceptionData> entry) {
  if (entries_.Add(std::move(entry))) PostChange();
}

void ZVMErrorBox::ClearException(int32_t activityID) {
  if (entries_.Clear(activityID)) PostChange();
}

void ZVMErrorBox::OnErrorsChanged(wxCommandEvent&) {
  SetItemCount(entries_.TakeChange());
  RefreshAll();
  if (!entries_.TakeAdded() || !onChanged_) return;
  int32_t frontSeverity = -1;
  entries_.WithEntry(0, [&](const ZVMExceptionData& entry) { frontSeverity = entry.severity; });
  onChanged_(frontSeverity);
}

void ZVMErrorBox::ClearAll() {
  SetItemCount(0);
  entries_.ClearAll();
  RefreshAll();
}

bool ZVMErrorBox::CopyToClipboard(int64_t index) {
  const CStr text = entries_.Describe(index);
  if (!wxTheClipboard->Open()) {
    wxMessageBox("Failed to open clipboard", "Clipboard Error", wxOK | wxICON_ERROR, this);
    return false;
  }
  wxTheClipboard->SetData(new wxTextDataObject(Utf8ToWx(text)));
  wxTheClipboard->Close();
  return true;
}

void ZVMErrorBox::OnSelectionChanged(wxCommandEvent&) {
  const int selection = GetSelection();
  if (previousSelection_ != wxNOT_FOUND && selection != wxNOT_FOUND) {
    RefreshRows(std::min(previousSelection_, selection), std::max(previousSelection_, selection));
  }
  previousSelection_ = selection;
}

wxCoord ZVMErrorBox::OnMeasureItem(size_t row) const { return IsSelected(row) ? 2 * kRowHeight : kRowHeight; }

void ZVMErrorBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t row) const {
  dc.SetFont(font_);
  wxRect inner(rect);
  inner.Deflate(2);
  const int textColumn = inner.x + warning_.GetWidth() + 2;
  const bool selected = IsSelected(row);
  dc.SetTextForeground(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_WINDOWTEXT));
  entries_.WithEntry(row, [&](const ZVMExceptionData& entry) {
    const wxBitmap& icon = entry.severity == 1 ? warning_ : entry.severity == 2 ? error_ : information_;
    dc.DrawBitmap(icon, inner.x, inner.y, true);
    const wxString text = Utf8ToWx(entry.text);
    dc.DrawText(text, textColumn, inner.y);
    if (!selected) return;
    const CStr second = ExceptionSecondLine(entry.exception);
    if (second.IsEmpty()) return;
    dc.DrawText(Utf8ToWx(second), textColumn, inner.y + dc.GetTextExtent(text).y + 2);
  });
}

void ZVMErrorBox::OnContextMenu(wxContextMenuEvent&) {
  wxMenu menu;
  menu.Append(kShowDetailsId, "Show Details...");
  menu.AppendSeparator();
  menu.Append(kCopyId, "Copy to Clipboard");
  menu.Append(kCopyAllId, "Copy All Errors to Clipboard");
  menu.AppendSeparator();
  menu.Append(kClearAllId, "Clear All Errors");
  PopupMenu(&menu);
}

void ZVMErrorBox::OnShowDetails(wxCommandEvent&) {
  const int selection = GetSelection();
  if (selection == wxNOT_FOUND) return;
  // The entry is copied out first: the list's lock is never held while the
  // dialog is shown.
  std::unique_ptr<ZVMExceptionData> shown;
  entries_.WithEntry(static_cast<size_t>(selection), [&](const ZVMExceptionData& entry) {
    shown = std::make_unique<ZVMExceptionData>(entry.severity, entry.exception, entry.text);
  });
  if (shown) ReportErrorToUser(shown->severity, shown->exception, shown->text.c_str());
}
