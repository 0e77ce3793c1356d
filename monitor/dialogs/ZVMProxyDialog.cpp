#include "monitor/dialogs/ZVMProxyDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/NetworkPageForms.h"
#include "monitor/model/ZVMProxySettings.h"

ZVMProxyPanel::ZVMProxyPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {
  auto* grid = new wxFlexGridSizer(3, 10, 10);
  grid->AddGrowableCol(1);
  const auto addRow = [&](const char* label, wxTextCtrl*& field, long style, const char* note) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    field = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
    grid->Add(field, 0, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, note), 0, wxALIGN_CENTER_VERTICAL);
  };
  addRow("Proxy Server:", serverField, 0, "");
  addRow("Proxy Username:", userNameField, 0, "(optional)");
  addRow("Proxy Password:", passwordField, wxTE_PASSWORD, "(optional)");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
  SetSizer(sizer);
}

ZVMProxyDialog::ZVMProxyDialog(wxWindow* parent, const wxString& title, const wxString& message,
                               IUserPrompter* prompter)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      ownPrompter_(this),
      prompter_(prompter != nullptr ? prompter : &ownPrompter_) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(CreateStaticText(this, wxID_ANY, WxToUtf8(message).c_str(), 0, 0, 450), 0, wxALL, 10);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->SetMinSize(450, -1);
  proxyPanel = new ZVMProxyPanel(this);
  column->Add(proxyPanel, 1, wxEXPAND);
  sizer->Add(column, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  sizer->Add(CreateStdButtonRow(new wxButton(this, wxID_OK, "Verify"), new wxButton(this, wxID_CANCEL, "Exit")), 0,
             wxALIGN_RIGHT | wxALL, 5);
  SetSizerAndFit(sizer);
  CentreOnParent(wxBOTH);
}

bool ZVMProxyDialog::TransferDataToWindow() {
  const ZVMProxyFields fields = ProxyFieldsFromUrl(proxyUrl);
  proxyPanel->serverField->ChangeValue(Utf8ToWx(fields.server));
  proxyPanel->userNameField->ChangeValue(Utf8ToWx(fields.userName));
  proxyPanel->passwordField->ChangeValue(Utf8ToWx(fields.password));
  return true;
}

bool ZVMProxyDialog::TransferDataFromWindow() {
  const ZVMProxyFields fields{WxToUtf8(proxyPanel->serverField->GetValue()),
                              WxToUtf8(proxyPanel->userNameField->GetValue()),
                              WxToUtf8(proxyPanel->passwordField->GetValue())};
  if (const char* refusal = CheckProxyUserName(fields.userName)) {
    prompter_->ShowMessage(CStr(refusal), CStr("Proxy Settings"), PromptButtons::Ok, PromptIcon::Error);
    proxyPanel->userNameField->SetFocus();
    return false;
  }
  proxyUrl = ProxyUrlFromFields(fields);
  return true;
}
