// ZVMActiveOperationPanel: the progress panel of one running operation in
// the main window's activity column: a frame titled with the operation's
// label, holding a gauge, a status line (amounts, rate, time remaining), a
// link for questions about long remaining times, and a Cancel button.
//
// The main window's refresh makes one per operation its snapshot reports,
// calls UpdateProgress with the report entry on every refresh, and takes it
// out again when the operation is no longer reported (DestroyControls, then
// the column removes the sizer, which destroys its box).
//
// The Cancel button (window id 10006) carries the name "%d %d" (online
// disk, operation); the main window's handler reads the pair back from it.
// The time link, once shown, stays shown for the panel's life.
#ifndef ZORVIK_MONITOR_ZVMACTIVEOPERATIONPANEL_H
#define ZORVIK_MONITOR_ZVMACTIVEOPERATIONPANEL_H

#include <wx/sizer.h>

#include <cstdint>
#include <optional>

#include "core/CStr.h"

class IUrlOpener;
class wxButton;
class wxGauge;
class wxHyperlinkCtrl;
class wxStaticText;

class ZVMActiveOperationPanel : public wxStaticBoxSizer {
 public:
  static constexpr int kCancelId = 10006;

  // parent: the activity area the controls live in; opener: where the time
  // link's page is opened (outlives the panel).
  ZVMActiveOperationPanel(wxWindow* parent, const CStr& label, int32_t bucketID, int32_t operationID,
                          bool backupLike, IUrlOpener& opener);

  // Builds the controls with the type's display flags (8: no Cancel).
  void Init(int32_t displayFlags);
  void UpdateProgress(int32_t elapsed, int64_t done, int64_t total, bool isCacheWrite, int32_t displayFlags);
  // Destroys the gauge, status line, link and button (the box goes with the
  // sizer).
  void DestroyControls();

  int32_t GetOperationID() const { return operationID_; }
  int32_t GetBucketID() const { return bucketID_; }
  bool IsBackupLike() const { return backupLike_; }
  wxGauge* GetGauge() const { return gauge_; }
  wxStaticText* GetStatusText() const { return statusText_; }
  wxHyperlinkCtrl* GetTimeLink() const { return timeLink_; }
  wxButton* GetCancelButton() const { return cancelButton_; }

 private:
  wxWindow* parent_;
  IUrlOpener& opener_;
  int32_t bucketID_;
  int32_t operationID_;
  bool backupLike_;
  CStr linkUrl_;
  wxGauge* gauge_ = nullptr;
  wxStaticText* statusText_ = nullptr;
  wxHyperlinkCtrl* timeLink_ = nullptr;
  wxButton* cancelButton_ = nullptr;
  // What the controls show now.
  struct Figures {
    int32_t elapsed;
    int64_t done;
    int64_t total;
    bool isCacheWrite;
    int32_t displayFlags;
    bool operator==(const Figures&) const = default;
  };
  std::optional<Figures> shownFigures_;
};

#endif  // ZORVIK_MONITOR_ZVMACTIVEOPERATIONPANEL_H
