#include "monitor/dialogs/AddModifyAmazonAccountDialog.h"

#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/ConfigAmazonAccount.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/IUrlOpener.h"

namespace {

constexpr int kWrap = 350;
constexpr int kKeysLinkId = 10143;

}  // namespace

AddModifyAmazonAccountDialog::AddModifyAmazonAccountDialog(wxWindow* parent, ConfigAmazonAccount* account,
                                                           IZVManager* manager, AmazonAccountWebAccess web,
                                                           RepairErrorReporter reporter, IUrlOpener* opener)
    : wxDialog(parent, wxID_ANY, account != nullptr ? "Change Amazon Account" : "Add Amazon Account"),
      model_(std::make_unique<AmazonAccountModel>(*manager, account, std::move(web),
                                                  ReporterOrErrorDialog(std::move(reporter)))),
      ownOpener_(opener == nullptr ? std::make_unique<XdgUrlOpener>() : nullptr),
      opener_(opener != nullptr ? opener : ownOpener_.get()) {
  const bool changeMode = model_->IsChangeMode();
  outer_ = new wxBoxSizer(wxVERTICAL);
  outer_->Add(CreateStaticText(this, wxID_ANY,
                               "The nickname is a way for you to easily identify this Amazon S3 account within "
                               "Zorvik Server Dazived.",
                               8, wxFONTWEIGHT_NORMAL, kWrap),
              0, wxALL, 10);

  auto* nicknameGrid = new wxFlexGridSizer(2, 10, 10);
  nicknameGrid->Add(new wxStaticText(this, wxID_ANY, "Nickname:"), 0, wxALIGN_CENTER_VERTICAL);
  nickname_ = new wxTextCtrl(this, wxID_ANY, changeMode ? Utf8ToWx(account->nickname.GetValue()) : wxString(),
                             wxDefaultPosition, wxSize(192, -1));
  nicknameGrid->Add(nickname_, 0, wxEXPAND);
  outer_->Add(nicknameGrid, 0, wxLEFT, 10);

  auto* heading = new wxBoxSizer(wxHORIZONTAL);
  auto* headingText = new wxStaticText(this, wxID_ANY, "Amazon S3 Account");
  SetControlFont(headingText, 0, wxFONTWEIGHT_BOLD);
  heading->Add(headingText, 0, wxALIGN_CENTER_VERTICAL);
  heading->AddSpacer(5);
  heading->Add(new wxStaticLine(this), 1, wxALIGN_CENTER_VERTICAL);
  outer_->Add(heading, 0, wxEXPAND | wxALL, 10);

  auto* keysGrid = new wxFlexGridSizer(2, 10, 10);
  keysGrid->Add(new wxStaticText(this, wxID_ANY, "Access Key:"), 0, wxALIGN_CENTER_VERTICAL);
  if (changeMode) {
    auto* accessKey = new wxStaticText(this, wxID_ANY, Utf8ToWx(account->accessKey.GetValue()));
    SetControlFont(accessKey, 0, wxFONTWEIGHT_BOLD);
    keysGrid->Add(accessKey, 0, wxALIGN_CENTER_VERTICAL);
  } else {
    accessKey_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(256, -1));
    keysGrid->Add(accessKey_, 0, wxEXPAND);
  }
  keysGrid->Add(new wxStaticText(this, wxID_ANY, "Secret Key:"), 0, wxALIGN_CENTER_VERTICAL);
  secretKey_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(256, -1), wxTE_PASSWORD);
  if (changeMode) {
    auto* cell = new wxBoxSizer(wxHORIZONTAL);
    changeLink_ = new wxHyperlinkCtrl(this, kChangeLinkId, "Change", wxEmptyString);
    cell->Add(changeLink_, 0, wxALIGN_CENTER_VERTICAL);
    cell->Add(secretKey_, 1, wxEXPAND);
    cell->Hide(secretKey_);
    keysGrid->Add(cell, 0, wxEXPAND);
    Bind(wxEVT_HYPERLINK, &AddModifyAmazonAccountDialog::OnChangeSecretKey, this, kChangeLinkId);
  } else {
    keysGrid->Add(secretKey_, 0, wxEXPAND);
  }
  keysGrid->AddSpacer(0);
  webAccess_ = new wxCheckBox(this, wxID_ANY, "Enable secure web access for this account");
  if (model_->CanChangeWebAccess()) {
    keysGrid->Add(webAccess_);
  } else {
    webAccess_->Disable();
    auto* cell = new wxBoxSizer(wxVERTICAL);
    cell->Add(webAccess_);
    cell->Add(CreateStaticText(this, wxID_ANY, kWebAccessNeedsSignIn, 8, wxFONTWEIGHT_NORMAL, 256), 0, wxTOP, 2);
    keysGrid->Add(cell);
  }
  outer_->Add(keysGrid, 0, wxLEFT | wxRIGHT, 10);

  errorLine_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  errorLine_->SetForegroundColour(*wxRED);
  outer_->Add(errorLine_, 0, wxLEFT | wxTOP, 10);

  if (!changeMode) {
    auto* keysLink = new wxHyperlinkCtrl(this, kKeysLinkId, "Retrieve your Amazon S3 keys from the Amazon site",
                                         Utf8ToWx(WebServicesPageUrl(kAmazonKeysPagePath)));
    outer_->Add(keysLink, 0, wxLEFT | wxBOTTOM | wxTOP, 10);
    Bind(wxEVT_HYPERLINK, &AddModifyAmazonAccountDialog::OnKeysLink, this, kKeysLinkId);
  }

  outer_->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizerAndFit(outer_);
  Centre();
}

AddModifyAmazonAccountDialog::~AddModifyAmazonAccountDialog() = default;

void AddModifyAmazonAccountDialog::OnChangeSecretKey(wxHyperlinkEvent&) {
  changeLink_->Hide();
  secretKey_->Show();
  outer_->Layout();
  Fit();
  secretKey_->SetFocus();
}

void AddModifyAmazonAccountDialog::OnKeysLink(wxHyperlinkEvent& event) { opener_->Open(WxToUtf8(event.GetURL())); }

void AddModifyAmazonAccountDialog::ShowError(const CStr& text) {
  errorLine_->SetLabel(Utf8ToWx(text));
  errorLine_->Wrap(kWrap);
  outer_->Layout();
  Fit();
}

bool AddModifyAmazonAccountDialog::TransferDataToWindow() {
  bool webAccess = false;
  const bool loaded = model_->Load(webAccess);
  webAccess_->SetValue(webAccess);
  return loaded;
}

bool AddModifyAmazonAccountDialog::TransferDataFromWindow() {
  AmazonAccountForm form;
  form.nickname = WxToUtf8(nickname_->GetValue());
  if (accessKey_ != nullptr) form.accessKey = WxToUtf8(accessKey_->GetValue());
  form.secretKey = WxToUtf8(secretKey_->GetValue());
  form.webAccess = webAccess_->IsEnabled() && webAccess_->GetValue();
  CStr errorLine;
  const bool stored = model_->Store(form, errorLine);
  ShowError(errorLine);
  return stored;
}
