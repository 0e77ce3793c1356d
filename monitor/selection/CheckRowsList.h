// A check list that shows a window-free row model: texts and pictures come
// from Rows::GetItemText and Rows::GetItemImage (UTF-8 texts, shown as
// text only), and a header click sorts with Rows::Sort by the list's sort
// state. The selection dialog's file lists are made this way.
#ifndef ZORVIK_MONITOR_SELECTION_CHECKROWSLIST_H
#define ZORVIK_MONITOR_SELECTION_CHECKROWSLIST_H

#include "monitor/WxText.h"
#include "monitor/dialogs/CheckListCtrl.h"

template <class Rows>
class CheckRowsList : public CheckListCtrl {
 public:
  using CheckListCtrl::CheckListCtrl;

  wxString OnGetItemText(long row, long column) const override {
    return Utf8ToWx(rows_.GetItemText(static_cast<int32_t>(row), static_cast<int32_t>(column)));
  }
  int OnGetItemImage(long row) const override { return rows_.GetItemImage(static_cast<int32_t>(row)); }
  void SortItems() override {
    rows_.Sort(sortColumn, previousSortColumn, ascending);
    Refresh();
  }

 protected:
  // The virtual-list callbacks are const; reading the rows changes nothing.
  mutable Rows rows_;
};

#endif  // ZORVIK_MONITOR_SELECTION_CHECKROWSLIST_H
