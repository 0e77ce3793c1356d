#include "monitor/dialogs/BadUserAccountDialog.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <future>
#include <utility>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/MainWindowText.h"

namespace {

// How often the progress dialog looks at the login while it runs.
constexpr std::chrono::milliseconds kLoginPoll{50};

void ShowLoginError(const CStr& message) {
  ShowErrorDetailsDialog(nullptr, "Login Error", "Could not log in", message.c_str(), message.c_str(), 2);
}

}  // namespace

BadUserAccountDialog::ModelFirst BadUserAccountDialog::MakeModel(IZVManager* manager, IUserPrompter* prompter) {
  ModelFirst first;
  if (prompter == nullptr) {
    first.wxPrompter = std::make_unique<WxUserPrompter>(nullptr);
    prompter = first.wxPrompter.get();
  }
  first.model = std::make_unique<BadUserAccountModel>(*manager, *prompter);
  return first;
}

BadUserAccountDialog::BadUserAccountDialog(wxWindow* parent, const CStr& message, IZVManager* manager,
                                           const CStr& proxyUrl, AccountLoginFunction login, IUserPrompter* prompter,
                                           IUrlOpener* opener)
    : BadUserAccountDialog(MakeModel(manager, prompter), parent, message, proxyUrl, std::move(login), opener) {}

BadUserAccountDialog::BadUserAccountDialog(ModelFirst first, wxWindow* parent, const CStr& message,
                                           const CStr& proxyUrl, AccountLoginFunction login, IUrlOpener* opener)
    : RepairDialogBase(parent, wxID_ANY, "Incorrect username/password", wxDefaultPosition, wxSize(500, 250),
                       wxDEFAULT_DIALOG_STYLE, "dialog"),
      wxPrompter_(std::move(first.wxPrompter)),
      model_(std::move(first.model)),
      opener_(opener != nullptr ? opener : &ownOpener_),
      login_(std::move(login)),
      message_(message) {
  if (!login_) {
    login_ = [proxyUrl](const CStr& domain, const CStr& userName, const CStr& password) {
      return LoginToAccountService(domain, userName, password, proxyUrl);
    };
  }
}

void BadUserAccountDialog::Init() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxStaticText(this, wxID_ANY, Utf8ToWx(message_), wxDefaultPosition, wxDefaultSize, 0, "staticText");
  sizer->Add(text, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  text->Wrap(GetClientSize().x - 40);
  sizer->AddSpacer(10);

  auto* grid = new wxFlexGridSizer(3, 10, 10);
  grid->AddGrowableCol(1, 100);
  const auto link = [this](const char* label, const char* urlIndex) {
    auto* control = new wxHyperlinkCtrl(this, wxID_ANY, label, Utf8ToWx(RedirectorUrl(urlIndex)));
    control->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent& event) { opener_->Open(WxToUtf8(event.GetURL())); });
    return control;
  };
  grid->Add(new wxStaticText(this, wxID_ANY, "E-mail Address:"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
  emailField_ = new wxTextCtrl(this, kEmailFieldId, wxEmptyString);
  grid->Add(emailField_, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "(required)"), 0, wxALIGN_CENTER_VERTICAL);

  grid->Add(new wxStaticText(this, wxID_ANY, "Password:"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
  passwordField_ = new wxTextCtrl(this, kPasswordFieldId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxTE_PASSWORD);
  grid->Add(passwordField_, 0, wxEXPAND);
  auto* verify = new wxButton(this, wxID_OK, "Verify");
  verify->SetDefault();
  grid->Add(verify);

  grid->Add(1, 1);
  grid->Add(link("Sign up for Zorvik", "buydesktop"));
  grid->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALIGN_RIGHT);

  grid->Add(1, 1);
  grid->Add(link("Forgot password?", "passwordreset"));
  grid->Add(1, 1);
  sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(sizer);
  Layout();
  CentreOnParent();
}

bool BadUserAccountDialog::TransferDataFromWindow() {
  if (!model_->TakeFields(WxToUtf8(emailField_->GetValue()), WxToUtf8(passwordField_->GetValue()))) return false;
  return VerifyAccount();
}

bool BadUserAccountDialog::VerifyAccount() {
  AccountLoginAttempt attempt;
  {
    wxProgressDialog progress("Verifying Account", "Checking your account information...", 100, nullptr,
                              wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    progress.Update(50);
    std::future<AccountLoginAttempt> running =
        std::async(std::launch::async, [login = login_, domain = model_->Domain(), email = model_->Email(),
                                        password = model_->Password()] { return login(domain, email, password); });
    // Update lets the windows paint while the login runs.
    while (running.wait_for(kLoginPoll) != std::future_status::ready) progress.Update(50);
    attempt = running.get();
    progress.Update(100);
  }
  if (attempt.ticket.IsEmpty()) {
    ShowLoginError(attempt.errorMessage);
    return false;
  }
  model_->Save(attempt.subAccount);
  return true;
}

int ShowBadUserAccountDialog(wxWindow* parent, const CStr& message, IZVManager* manager, const CStr& proxyUrl) {
  auto* dialog = new BadUserAccountDialog(parent, message, manager, proxyUrl);
  dialog->Init();
  const int result = dialog->ShowModal();
  dialog->Destroy();
  return result == wxID_OK ? wxID_OK : wxID_CANCEL;
}

CStr GetLoginTicketWithErrorDialog(const CStr& domain, const CStr& userName, const CStr& password,
                                   bool& subAccountFlag, const CStr& proxyUrl) {
  const AccountLoginAttempt attempt = LoginToAccountService(domain, userName, password, proxyUrl);
  subAccountFlag = attempt.subAccount;
  if (attempt.ticket.IsEmpty()) ShowLoginError(attempt.errorMessage);
  return attempt.ticket;
}
