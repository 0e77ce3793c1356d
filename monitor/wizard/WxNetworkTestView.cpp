#include "monitor/wizard/WxNetworkTestView.h"

#include <wx/app.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include "monitor/WxText.h"

WxNetworkTestView::WxNetworkTestView() = default;

WxNetworkTestView::~WxNetworkTestView() = default;

void WxNetworkTestView::YieldToToolkit() {
  // Only the progress dialog takes input while the test runs.
  wxWindowDisabler disabler(progress_.get());
  wxTheApp->Yield(true);
}

void WxNetworkTestView::ShowProgress(const char* title, const char* message) {
  progress_ = std::make_unique<wxProgressDialog>(Utf8ToWx(title), Utf8ToWx(message), 10, nullptr,
                                                 wxPD_APP_MODAL | wxPD_AUTO_HIDE);
}

void WxNetworkTestView::PulseProgress() {
  if (progress_ != nullptr) progress_->Pulse(wxEmptyString);
}

void WxNetworkTestView::CloseProgress() { progress_.reset(); }
