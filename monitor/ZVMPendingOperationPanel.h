// ZVMPendingOperationPanel: one online disk's operations queued by its
// network drive, on the main window's "Pending Network Drive Activity"
// area: a list of lines (the refresh keeps them) and a "Cancel All" button
// whose fresh window id the main window maps to the disk. The list keeps
// room for three operations and the "Additional Pending Activity" line
// however small the window gets.
#ifndef ZORVIK_MONITOR_ZVMPENDINGOPERATIONPANEL_H
#define ZORVIK_MONITOR_ZVMPENDINGOPERATIONPANEL_H

#include <wx/sizer.h>

#include <cstdint>

#include "monitor/model/MainWindowText.h"

class wxButton;
class wxListBox;

class ZVMPendingOperationPanel : public wxBoxSizer {
 public:
  static constexpr int kMinimumRows = 4;

  // Builds the list and the button on parent; cancelAllId: the button's id.
  ZVMPendingOperationPanel(wxWindow* parent, int32_t bucketID, int32_t page, int32_t cancelAllId);

  int32_t GetBucketID() const { return bucketID_; }
  int32_t GetPage() const { return page_; }
  wxListBox* GetList() const { return list_; }
  wxButton* GetCancelAllButton() const { return cancelAll_; }
  // Makes the list show wanted (SyncTextLines).
  void SetLines(const std::vector<CStr>& wanted);

 private:
  void Init(wxWindow* parent, int32_t cancelAllId);

  int32_t bucketID_;
  int32_t page_;
  wxListBox* list_ = nullptr;
  wxButton* cancelAll_ = nullptr;
};

#endif  // ZORVIK_MONITOR_ZVMPENDINGOPERATIONPANEL_H
