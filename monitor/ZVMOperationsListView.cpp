#include "monitor/ZVMOperationsListView.h"

#include "monitor/WxText.h"
#include "monitor/WxScrollBars.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/LogViewerCells.h"

ZVMOperationsListView::ZVMOperationsListView(wxWindow* parent)
    : wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL, wxDefaultValidator,
                 "listCtrl") {
  for (const LogListColumn& column : kOperationsListColumns) {
    AppendColumn(column.title, column.alignRight ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT, column.width);
  }
  // Columns beyond the list's right edge show a bar that can be seen; long
  // paths and details give up room so that the others stay in view.
  UseClassicScrollBars(this);
  KeepLastColumnFilling(this);
  ShareColumnWidth(this, {kOperationPathColumn, kOperationDetailsColumn});
}

void ZVMOperationsListView::SetOperations(OperationInfoList* list) {
  rows_.Set(list);
  SetItemCount(rows_.GetCount());
  WidenColumnsToContent(this);
  Refresh();
}

wxString ZVMOperationsListView::OnGetItemText(long item, long column) const {
  return Utf8ToWx(rows_.GetCellText(item, column));
}
