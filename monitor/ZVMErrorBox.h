// ZVMErrorBox: the main window's "Errors && Warnings" list. A virtual list
// box over ZVMExceptionList (monitor/model): one row per entry, newest
// first, with an icon for its severity; a selected row grows to two lines
// and shows the exception's code string and details. Double click or "Show
// Details..." opens the error details dialog; the context menu copies one
// or all entries and clears the list. However small the window, the list
// keeps room for two rows.
//
// AddException and ClearException may be called from any thread: they
// change the locked entries and post at most one errors-changed event; row
// count, repaint and the attention request happen on the GUI thread when
// that event is handled.
#ifndef ZORVIK_MONITOR_ZVMERRORBOX_H
#define ZORVIK_MONITOR_ZVMERRORBOX_H

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/vlbox.h>

#include <functional>
#include <memory>

#include "monitor/model/ZVMExceptionList.h"

wxDECLARE_EVENT(errorsChangedEvent, wxCommandEvent);

class ZVMErrorBox : public wxVListBox {
 public:
  static constexpr int kWindowId = 10029;
  static constexpr int kShowDetailsId = 10030;
  static constexpr int kCopyId = 10031;
  static constexpr int kCopyAllId = 10032;
  static constexpr int kClearAllId = 10036;
  // Rows are this high; a selected one twice as high.
  static constexpr int kRowHeight = 20;
  static constexpr int kMinimumRows = 2;

  explicit ZVMErrorBox(wxWindow* parent);

  // Any thread. Takes the entry.
  void AddException(std::unique_ptr<ZVMExceptionData> entry);
  void ClearException(int32_t activityID);
  // GUI thread.
  void ClearAll();
  // index of an entry, or -1 for all of them. False: the clipboard could not
  // be opened (the person was told).
  bool CopyToClipboard(int64_t index);

  // Called after the row count followed a change that added entries, with
  // the front entry's severity: the main window notifies and asks for
  // attention.
  void SetOnErrorsChanged(std::function<void(int32_t frontSeverity)> handler) { onChanged_ = std::move(handler); }

  const ZVMExceptionList& GetEntries() const { return entries_; }

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t row) const override;
  wxCoord OnMeasureItem(size_t row) const override;

 private:
  void OnErrorsChanged(wxCommandEvent& event);
  void OnSelectionChanged(wxCommandEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnShowDetails(wxCommandEvent& event);
  void PostChange();

  ZVMExceptionList entries_;
  wxBitmap error_;
  wxBitmap warning_;
  wxBitmap information_;
  wxFont font_;
  int previousSelection_ = -1;
  std::function<void(int32_t)> onChanged_;
};

#endif  // ZORVIK_MONITOR_ZVMERRORBOX_H
