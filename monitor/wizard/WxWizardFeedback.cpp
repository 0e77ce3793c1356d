#include "monitor/wizard/WxWizardFeedback.h"

#include <wx/progdlg.h>

#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/MonitorStartup.h"

WxWizardFeedback::WxWizardFeedback(wxWindow* parent, CStr proxyUrl) : parent_(parent), proxyUrl_(std::move(proxyUrl)) {}

WxWizardFeedback::~WxWizardFeedback() = default;

void WxWizardFeedback::ReportErrorToUser(const ZVException& e, const char* text) { ::ReportErrorToUser(2, e, text); }

void WxWizardFeedback::BeginProgress(const char* title, const char* message) {
  progress_ = std::make_unique<wxProgressDialog>(wxString::FromUTF8(title), wxString::FromUTF8(message), 100,
                                                 parent_, wxPD_APP_MODAL | wxPD_AUTO_HIDE);
}

void WxWizardFeedback::SetProgress(int value) {
  if (progress_ != nullptr) progress_->Update(value);
}

void WxWizardFeedback::EndProgress() { progress_.reset(); }

int WxWizardFeedback::GetDefaultStorageKind(bool& cloudFilesDisabled) {
  return GetDefaultStorageKindSetting(proxyUrl_, cloudFilesDisabled);
}
