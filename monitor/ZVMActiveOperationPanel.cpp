#include "monitor/ZVMActiveOperationPanel.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/MainWindowText.h"

ZVMActiveOperationPanel::ZVMActiveOperationPanel(wxWindow* parent, const CStr& label, int32_t bucketID,
                                                 int32_t operationID, bool backupLike, IUrlOpener& opener)
    : wxStaticBoxSizer(wxHORIZONTAL, parent, Utf8ToWx(label)),
      parent_(parent),
      opener_(opener),
      bucketID_(bucketID),
      operationID_(operationID),
      backupLike_(backupLike) {}

void ZVMActiveOperationPanel::Init(int32_t displayFlags) {
  GetStaticBox()->SetName("ActiveOperationPanel");
  auto* column = new wxBoxSizer(wxVERTICAL);
  gauge_ = new wxGauge(parent_, wxID_ANY, 100, wxDefaultPosition, wxSize(50, 10), wxGA_HORIZONTAL | wxGA_SMOOTH);
  statusText_ = new wxStaticText(parent_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxST_NO_AUTORESIZE);
  column->Add(gauge_, 0, wxEXPAND);
  column->Add(statusText_, 0, wxEXPAND);
  linkUrl_ = RedirectorUrl(backupLike_ ? "backuptime" : "uploadtime");
  timeLink_ = new wxHyperlinkCtrl(parent_, wxID_ANY, "Questions about the time remaining?", Utf8ToWx(linkUrl_));
  timeLink_->SetVisitedColour(*wxBLUE);
  // The page opens through the desktop's opener, never the toolkit's own.
  timeLink_->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { opener_.Open(linkUrl_); });
  column->Add(timeLink_, 0);
  timeLink_->Hide();
  // Room inside the box's frame on every side: the controls are the
  // window's, not the box's, and would otherwise lie on its lines.
  constexpr int kInside = kStaticBoxPadding / 2;
  Add(column, 100, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, kInside);
  if ((displayFlags & kOperationHasNoCancel) != 0) {
    AddSpacer(kInside);
    return;
  }
  cancelButton_ = new wxButton(parent_, kCancelId, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                               Utf8ToWx(MakeCancelName(bucketID_, operationID_)));
  Add(cancelButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, kInside);
}

void ZVMActiveOperationPanel::UpdateProgress(int32_t elapsed, int64_t done, int64_t total, bool isCacheWrite,
                                             int32_t displayFlags) {
  // The same figures as last time show the same: only a pulsing gauge moves.
  const Figures figures{elapsed, done, total, isCacheWrite, displayFlags};
  if (shownFigures_ && *shownFigures_ == figures) {
    if (total <= 0) gauge_->Pulse();
    return;
  }
  shownFigures_ = figures;
  const OperationProgress progress =
      ComputeOperationProgress(elapsed, done, total, isCacheWrite, displayFlags, backupLike_);
  if (progress.pulse) {
    gauge_->Pulse();
  } else if (gauge_->GetValue() != progress.percent) {
    gauge_->SetValue(progress.percent);
  }
  if (progress.showTimeLink && !timeLink_->IsShown()) {
    timeLink_->Show();
    parent_->Layout();
  }
  const wxString text = Utf8ToWx(progress.text);
  if (statusText_->GetLabel() != text) statusText_->SetLabel(text);
}

void ZVMActiveOperationPanel::DestroyControls() {
  for (wxWindow* control : {static_cast<wxWindow*>(gauge_), static_cast<wxWindow*>(statusText_),
                            static_cast<wxWindow*>(timeLink_), static_cast<wxWindow*>(cancelButton_)}) {
    if (control == nullptr) continue;
    Detach(control);
    control->Destroy();
  }
  gauge_ = nullptr;
  statusText_ = nullptr;
  timeLink_ = nullptr;
  cancelButton_ = nullptr;
}
