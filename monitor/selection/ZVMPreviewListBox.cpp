#include "monitor/selection/ZVMPreviewListBox.h"

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMListColumns.h"

ZVMPreviewListBox::ZVMPreviewListBox(wxWindow* parent)
    : SortableListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL) {
  InsertColumn(PreviewRows::kLocalPath, "Local Path", wxLIST_FORMAT_LEFT, 300);
  InsertColumn(PreviewRows::kSize, "Size", wxLIST_FORMAT_RIGHT, 70);
  InsertColumn(PreviewRows::kStatus, "Status", wxLIST_FORMAT_LEFT, 70);
  InsertColumn(PreviewRows::kRemotePath, "Remote Path", wxLIST_FORMAT_LEFT, 300);
  // Long paths give up room, so that size and status stay in view; they
  // are shortened in their middle, the file's name kept.
  ShareColumnWidthOfPaths(
      this, {PreviewRows::kLocalPath, PreviewRows::kRemotePath},
      [this](long row, int column) {
        return Utf8ToWx(rows_.Text(static_cast<int32_t>(row), static_cast<int32_t>(column)));
      },
      false);
  sortColumn = PreviewRows::kRemotePath;
  previousSortColumn = PreviewRows::kStatus;
  ascending = true;
}

void ZVMPreviewListBox::SetData(const BackupThreadSearchData* search, const DeletedFileList* deleted) {
  rows_.sortColumn = sortColumn;
  rows_.secondaryColumn = previousSortColumn;
  rows_.ascending = ascending;
  rows_.SetData(search, deleted);
  ShowRows();
}

void ZVMPreviewListBox::HideUnchanged(bool hide) {
  if (rows_.HideUnchanged(hide)) ShowRows();
}

void ZVMPreviewListBox::SortItems() {
  rows_.sortColumn = sortColumn;
  rows_.secondaryColumn = previousSortColumn;
  rows_.ascending = ascending;
  rows_.SortItems();
  ShowRows();
}

void ZVMPreviewListBox::ShowRows() {
  SetItemCount(rows_.GetCount());
  WidenColumnsToContent(this);
  Refresh();
}

wxString ZVMPreviewListBox::OnGetItemText(long item, long column) const {
  const wxString text = Utf8ToWx(rows_.Text(static_cast<int32_t>(item), static_cast<int32_t>(column)));
  const bool path = column == PreviewRows::kLocalPath || column == PreviewRows::kRemotePath;
  return path ? ShortenPathToWidth(this, static_cast<int>(column), text) : text;
}

wxListItemAttr* ZVMPreviewListBox::OnGetItemAttr(long item) const {
  switch (rows_.Colour(static_cast<int32_t>(item))) {
    case PreviewColour::ForestGreen: attribute_.SetTextColour(wxColour("FOREST GREEN")); break;
    case PreviewColour::Magenta: attribute_.SetTextColour(wxColour("MAGENTA")); break;
    case PreviewColour::Grey: attribute_.SetTextColour(wxColour(128, 128, 128)); break;
    case PreviewColour::Red: attribute_.SetTextColour(wxColour(255, 0, 0)); break;
    case PreviewColour::Black: attribute_.SetTextColour(*wxBLACK); break;
  }
  return &attribute_;
}
