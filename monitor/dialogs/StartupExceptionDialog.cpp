#include "monitor/dialogs/StartupExceptionDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMDebugDialog.h"
#include "monitor/model/MainWindowText.h"

StartupExceptionDialog::StartupExceptionDialog(wxWindow* parent, const char* headline, const char* explanation,
                                               bool showRestartSetup, const ZVException* exception,
                                               const char* linkAddress, const char* linkText, bool showRetry,
                                               bool showMoreInformation, IUrlOpener* opener)
    : RepairDialogBase(parent, wxID_ANY, "Error during Zorvik Server Dazived startup", wxDefaultPosition,
                       wxSize(500, 300), wxDEFAULT_DIALOG_STYLE),
      exception_(exception),
      opener_(opener != nullptr ? opener : &ownOpener_) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(CreateStaticText(this, wxID_ANY, headline, 12, wxFONTWEIGHT_BOLD, 0));
  column->AddSpacer(10);
  column->Add(CreateStaticText(this, wxID_ANY, explanation, 0, 0, 475));
  column->AddSpacer(10);
  if (linkAddress != nullptr && *linkAddress != '\0') {
    const char* label = linkText != nullptr && *linkText != '\0' ? linkText : linkAddress;
    column->Add(AddLink(wxID_ANY, Utf8ToWx(label), CStr(linkAddress)));
    column->AddSpacer(10);
  }
  if (exception_ != nullptr) {
    if (showMoreInformation) {
      column->Add(AddLink(wxID_ANY, "Click here for more information about this error", HelpAddressFor(*exception_)),
                  0, wxALIGN_LEFT);
      column->AddSpacer(20);
    }
    column->Add(AddLink(kDetailsLinkId, "Click here for detailed error information", CStr()), 0, wxALIGN_LEFT);
  }
  column->AddSpacer(20);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Exit"));
  if (showRetry) {
    buttons->AddSpacer(5);
    buttons->Add(new wxButton(this, wxID_RETRY, "Retry"));
  }
  if (showRestartSetup) {
    buttons->AddSpacer(5);
    buttons->Add(new wxButton(this, wxID_OK, "Restart First Time Setup"));
  }
  column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(column, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
  SetSizer(outer);
  Layout();
  CentreOnParent(wxBOTH);
  Bind(wxEVT_HYPERLINK, &StartupExceptionDialog::OnDetailsLink, this, kDetailsLinkId);
  Bind(wxEVT_BUTTON, &StartupExceptionDialog::OnRetry, this, wxID_RETRY);
}

CStr StartupExceptionDialog::HelpAddressFor(const ZVException& exception) {
  const CStr& code = exception.GetServerCode().IsEmpty() ? exception.GetCodeString() : exception.GetServerCode();
  return RedirectorUrl(URLEncode(code.c_str(), false, true).c_str());
}

wxHyperlinkCtrl* StartupExceptionDialog::AddLink(wxWindowID id, const wxString& label, const CStr& address) {
  auto* link = new wxHyperlinkCtrl(this, id, label, Utf8ToWx(address));
  link->SetVisitedColour(*wxBLUE);
  if (!address.IsEmpty()) {
    link->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent& event) { opener_->Open(WxToUtf8(event.GetURL())); });
  }
  return link;
}

void StartupExceptionDialog::OnDetailsLink(wxHyperlinkEvent&) {
  if (exception_ == nullptr) return;
  auto* details = new ZVMDebugDialog(this, "Error Details");
  details->SetWindowStyleFlag(details->GetWindowStyleFlag() | wxRESIZE_BORDER);
  details->SetName("dialogBox");
  details->Init();
  details->destroyOnClose = true;
  details->AppendLogText(Utf8ToWx(ZVException::GetDescription(0, exception_, "Startup error details")));
  details->Show();
}

void StartupExceptionDialog::OnRetry(wxCommandEvent&) { Finish(wxID_RETRY); }
