// The backup preview's list: a sortable virtual report list showing the
// rows of a PreviewRows (files a backup would take and paths deleted
// locally), coloured by status. Texts and colours are made for the rows the
// list paints; the rows point into the search result, which outlives the
// list.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMPREVIEWLISTBOX_H
#define ZORVIK_MONITOR_SELECTION_ZVMPREVIEWLISTBOX_H

#include <wx/listctrl.h>

#include "monitor/dialogs/SortableListCtrl.h"
#include "monitor/model/BackupPreviewRows.h"

class ZVMPreviewListBox : public SortableListCtrl {
 public:
  explicit ZVMPreviewListBox(wxWindow* parent);

  void SetData(const BackupThreadSearchData* search, const DeletedFileList* deleted);
  void HideUnchanged(bool hide);
  // Sorts by the list's columns (unless in order) and repaints.
  void SortItems() override;

  const PreviewRows& Rows() const { return rows_; }

 private:
  wxString OnGetItemText(long item, long column) const override;
  wxListItemAttr* OnGetItemAttr(long item) const override;
  // Shows the rows as they are now.
  void ShowRows();

  PreviewRows rows_;
  // One attribute for every row; its colour is set for the row asked.
  mutable wxListItemAttr attribute_;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMPREVIEWLISTBOX_H
