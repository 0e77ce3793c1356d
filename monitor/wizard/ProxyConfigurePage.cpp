#include "monitor/wizard/ProxyConfigurePage.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMDebugDialog.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ProxyTypeChoice.h"
#include "monitor/model/SetupProxyModel.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "net/ZorvikOnlineCheck.h"

ProxyConfigurePage::ProxyConfigurePage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {
  Bind(wxEVT_WIZARD_PAGE_CHANGING, [this](wxWizardEvent& event) { OnWizardPageChanging(event); });
  Bind(wxEVT_HYPERLINK, &ProxyConfigurePage::OnShowErrorDetails, this, kShowErrorDetailsId);
}

wxString ProxyConfigurePage::GetTitle() { return "No Internet Connection Detected"; }

wxBitmap ProxyConfigurePage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::connect_no_zpm)); }

void ProxyConfigurePage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, kBodyMargin);
  failure_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  failure_->SetForegroundColour(*wxRED);
  failure_->Hide();
  body->Add(failure_, 0, wxBOTTOM, 10);
  body->Add(new wxStaticText(this, wxID_ANY, "Zorvik Server Dazived failed to detect an Internet connection."));
  body->Add(new wxStaticText(this, wxID_ANY,
                             "If you are currently connected, this may be due to a firewall or network proxy."));
  body->AddSpacer(20);
  body->Add(new wxStaticText(this, wxID_ANY,
                             "If you use a firewall, please configure it to allow outgoing connections by the Zorvik "
                             "Server Dazived application."));
  body->AddSpacer(20);
  body->Add(new wxStaticText(this, wxID_ANY,
                             "If your network uses an HTTP proxy server, enter the proxy information below."));
  body->AddSpacer(5);

  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Proxy Server Configuration");
  box->SetMinSize(wxSize(450, -1));
  wxWindow* boxWindow = box->GetStaticBox();
  auto* grid = new wxFlexGridSizer(3, 10, 10);
  grid->AddGrowableCol(1);
  wxArrayString types;
  for (const char* name : kProxyTypeChoiceNames) types.Add(name);
  type_ = new wxChoice(boxWindow, wxID_ANY, wxDefaultPosition, wxDefaultSize, types);
  type_->SetSelection(0);
  server_ = new wxTextCtrl(boxWindow, wxID_ANY);
  user_ = new wxTextCtrl(boxWindow, wxID_ANY);
  password_ = new wxTextCtrl(boxWindow, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  const struct {
    const char* label;
    wxWindow* control;
    const char* note;
  } rows[] = {{"Proxy Server Type:", type_, ""},
              {"Proxy Server:", server_, ""},
              {"Proxy Username:", user_, "(optional)"},
              {"Proxy Password:", password_, "(optional)"}};
  for (const auto& row : rows) {
    grid->Add(new wxStaticText(boxWindow, wxID_ANY, row.label), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(row.control, 1, wxEXPAND);
    grid->Add(new wxStaticText(boxWindow, wxID_ANY, row.note), 0, wxALIGN_CENTER_VERTICAL);
  }
  AddStaticBoxContent(box, grid);
  body->Add(box, 0, wxEXPAND);

  body->AddSpacer(20);
  body->Add(SetupPageLinks::CreatePlain(this, kShowErrorDetailsId, "Show connection error details"));
  body->AddSpacer(5);
  body->Add(links_.Create(this, "Read more about this error and how to correct it...", "connectionhelp"));
}

bool ProxyConfigurePage::TransferDataToWindow() {
  SetupProxyForm form;
  if (SetupProxyFormFromUrl(wizard->proxyURL, form)) {
    server_->ChangeValue(Utf8ToWx(form.server));
    user_->ChangeValue(Utf8ToWx(form.userName));
    password_->ChangeValue(Utf8ToWx(form.password));
    type_->SetSelection(form.typeChoice);
  }
  return true;
}

bool ProxyConfigurePage::TransferDataFromWindow() {
  SetupProxyForm form;
  form.typeChoice = type_->GetSelection();
  form.server = WxToUtf8(server_->GetValue());
  form.userName = WxToUtf8(user_->GetValue());
  form.password = WxToUtf8(password_->GetValue());
  wizard->proxyURL = SetupProxyUrl(form);
  return true;
}

void ProxyConfigurePage::OnWizardPageChanging(wxWizardEvent& event) {
  failure_->Hide();
  if (!event.GetDirection()) return;
  ApplySetupProxy(*wizard, check_ != nullptr ? *check_ : ZorvikOnlineCheck::GetShared());
  networkTest_.Run(*wizard);
  if (wizard->networkTestPassed) return;
  // The flow shows this page again: say that the settings did not help.
  wxString text = kConnectionTestFailed;
  const CStr& reason = networkTest_.GetFailureReason();
  if (!reason.IsEmpty()) text << ": " << Utf8ToWx(reason);
  failure_->SetLabelText(text);
  failure_->Wrap(kBodyTextWidth);
  failure_->Show();
  Layout();
}

void ProxyConfigurePage::OnShowErrorDetails(wxHyperlinkEvent&) {
  details_ = new ZVMDebugDialog(this, "Connection Test Failed");
  details_->destroyOnClose = true;
  details_->Init();
  if (!wizard->networkTestError.IsEmpty()) details_->GetText()->SetValue(Utf8ToWx(wizard->networkTestError));
  details_->Show();
}
