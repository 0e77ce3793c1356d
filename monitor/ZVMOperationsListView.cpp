#include "monitor/ZVMOperationsListView.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "monitor/WxScrollBars.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMListColumns.h"
#include "monitor/model/LogViewerCells.h"

ZVMOperationsListView::ZVMOperationsListView(wxWindow* parent)
    : wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL, wxDefaultValidator,
                 "listCtrl") {
  for (const LogListColumn& column : kOperationsListColumns) {
    AppendColumn(column.title, column.alignRight ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT, column.width);
  }
  // Columns beyond the list's right edge show a bar that can be seen; long
  // paths and details give up room so that the others stay in view, the
  // path first taking what it needs. The widths are measured on the whole
  // texts, not on the shortened ones the cells show.
  UseClassicScrollBars(this);
  KeepLastColumnFilling(this);
  ShareColumnWidthOfPaths(
      this, {kOperationPathColumn, kOperationDetailsColumn},
      [this](long row, int column) { return Utf8ToWx(rows_.GetCellText(row, column)); }, true);
  Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) { ShowDetails(event.GetIndex()); });
  // The rows lie in a window of the list's own, which receives the mouse.
  for (wxWindow* child : GetChildren()) child->Bind(wxEVT_MOTION, &ZVMOperationsListView::OnMotion, this);
}

void ZVMOperationsListView::SetOperations(OperationInfoList* list) {
  rows_.Set(list);
  hoverRow_ = -1;
  SetItemCount(rows_.GetCount());
  WidenColumnsToContent(this);
  Refresh();
}

wxString ZVMOperationsListView::OnGetItemText(long item, long column) const {
  const wxString text = Utf8ToWx(rows_.GetCellText(item, column));
  return column == kOperationPathColumn ? ShortenPathToWidth(this, static_cast<int>(column), text) : text;
}

wxString ZVMOperationsListView::HoverText(long row) const {
  const _OperationInfo* record = rows_.GetRecord(row);
  if (record == nullptr) return wxString();
  wxString text = Utf8ToWx(OperationCellText(*record, kOperationPathColumn));
  const wxString details = Utf8ToWx(OperationCellText(*record, kOperationDetailsColumn)).Trim().Trim(false);
  if (!details.empty()) text << "\n" << details;
  return text;
}

void ZVMOperationsListView::OnMotion(wxMouseEvent& event) {
  event.Skip();
  auto* rowsWindow = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (rowsWindow == nullptr) return;
  int flags = 0;
  const long row = HitTest(event.GetPosition(), flags);
  if (row == hoverRow_) return;
  hoverRow_ = row;
  rowsWindow->SetToolTip(HoverText(row));
}

wxDialog* ZVMOperationsListView::ShowDetails(long row) {
  const _OperationInfo* record = rows_.GetRecord(row);
  if (record == nullptr) return nullptr;
  auto* dialog = new wxDialog(this, wxID_ANY, "Operation Details", wxDefaultPosition, wxSize(640, 320),
                              wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxTextCtrl(dialog, wxID_ANY, Utf8ToWx(OperationDetailsText(*record)), wxDefaultPosition,
                              wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_BESTWRAP, wxDefaultValidator,
                              "text");
  sizer->Add(text, 1, wxEXPAND | wxALL, 10);
  auto* close = new wxButton(dialog, wxID_CLOSE, "Close");
  close->SetDefault();
  close->Bind(wxEVT_BUTTON, [dialog](wxCommandEvent&) { dialog->Destroy(); });
  dialog->Bind(wxEVT_CLOSE_WINDOW, [dialog](wxCloseEvent&) { dialog->Destroy(); });
  dialog->SetEscapeId(wxID_CLOSE);
  sizer->Add(close, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  dialog->SetSizer(sizer);
  dialog->Show();
  close->SetFocus();
  return dialog;
}
