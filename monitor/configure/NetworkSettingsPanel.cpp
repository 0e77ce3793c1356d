#include "monitor/configure/NetworkSettingsPanel.h"

#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/GlobalConfig.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/LongCallProgress.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ProxyTypeChoice.h"
#include "net/ZorvikOnlineCheck.h"

namespace {

const ConfigPageHeader& NetworkHeader() { return GetConfigPageHeader(ConfigPageClass::NetworkSettings); }

// The page fits the dialog's own size: its help texts take the page's
// width, its gaps are tight.
constexpr int kHelpTextWidth = 480;

constexpr const char* kLargeWindowsText =
    "This option, which enables large TCP window sizes, may increase performance if your upstream bandwidth is "
    "greater than 2mbps. You should not enable it on slower connections as it may reduce performance.";
constexpr const char* kServiceNetText =
    "Customers located in Rackspace datacenters with access to Service Net can connect to Cloud Files via Service "
    "Net instead of their public network interface.";
constexpr const char* kServiceNetFailedCaption = "Service Net Connection Test Failed";
constexpr const char* kServiceNetFailedText =
    "Unable to verify a working Service Net connection. Please note that Rackspace Managed customers may request "
    "connection to Service Net from their Account Manager.";

// What a proxy probe hands back; the worker's closure owns it, so a
// cancelled probe's late answer is released there, never read.
struct ProxyProbeOutcome {
  bool reached = false;
  std::unique_ptr<ZVException> failure;
};

}  // namespace

NetworkSettingsPanel::NetworkSettingsPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                           const NetworkPageSeams& seams)
    : SettingsPanel(parent, dialog, config, nullptr, nullptr), seams_(seams) {}

NetworkSettingsPanel::~NetworkSettingsPanel() = default;

const char* NetworkSettingsPanel::GetTitle() const { return NetworkHeader().title; }
wxBitmap NetworkSettingsPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(NetworkHeader().icon)); }
const char* NetworkSettingsPanel::GetDescription() const { return NetworkHeader().description; }

wxDialog* NetworkSettingsPanel::GetCheckWindow() const { return checks_ ? checks_->GetWindow() : nullptr; }

void NetworkSettingsPanel::CreateControls() {
  SettingsPanel::CreateControls();
  checks_ = std::make_unique<LongCallProgress>(this);

  largeWindows_ = new wxCheckBox(this, wxID_ANY, "Optimize performance for high bandwidth connection");
  content_->Add(largeWindows_);
  content_->AddSpacer(5);
  content_->Add(CreateStaticText(this, wxID_ANY, kLargeWindowsText, 8, 0, kHelpTextWidth), 0, wxLEFT, 20);
  content_->AddSpacer(10);
  serviceNet_ = new wxCheckBox(this, kServiceNetId, "Use Service Net for connection to Cloud Files");
  content_->Add(serviceNet_);
  content_->AddSpacer(5);
  content_->Add(CreateStaticText(this, wxID_ANY, kServiceNetText, 8, 0, kHelpTextWidth), 0, wxLEFT, 20);
  content_->AddSpacer(20);

  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Proxy Server Configuration");
  box->SetMinSize(400, -1);
  wxWindow* boxWindow = box->GetStaticBox();
  wxBoxSizer* boxContent = AddBoxContent(box);
  proxy_ = new wxCheckBox(boxWindow, kProxySwitchId, "Connect using a proxy server");
  boxContent->Add(proxy_);
  proxyPanel_ = new wxPanel(boxWindow, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
  auto* grid = new wxFlexGridSizer(3, 10, 10);
  grid->AddGrowableCol(1);
  const auto label = [&](const char* text) {
    grid->Add(new wxStaticText(proxyPanel_, wxID_ANY, text), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
  };
  label("Proxy Server Type:");
  wxArrayString types;
  for (const char* name : kProxyTypeChoiceNames) types.Add(name);
  type_ = new wxComboBox(proxyPanel_, wxID_ANY, kProxyTypeChoiceNames[0], wxDefaultPosition, wxDefaultSize, types,
                         wxCB_READONLY);
  grid->Add(type_, 0, wxEXPAND);
  grid->AddSpacer(0);
  label("Hostname or IP:");
  host_ = new wxTextCtrl(proxyPanel_, wxID_ANY);
  grid->Add(host_, 0, wxEXPAND);
  grid->Add(new wxStaticText(proxyPanel_, wxID_ANY, "(required)"), 0, wxALIGN_CENTER_VERTICAL);
  label("Proxy Username:");
  userName_ = new wxTextCtrl(proxyPanel_, wxID_ANY);
  grid->Add(userName_, 0, wxEXPAND);
  grid->AddSpacer(0);
  label("Proxy Password:");
  auto* passwordRow = new wxBoxSizer(wxHORIZONTAL);
  password_ = new wxTextCtrl(proxyPanel_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  passwordRow->Add(password_, 1, wxALIGN_CENTER_VERTICAL);
  stored_ = new wxStaticText(proxyPanel_, wxID_ANY, "(stored)");
  stored_->Hide();
  passwordRow->Add(stored_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  grid->Add(passwordRow, 0, wxEXPAND);
  grid->Add(new wxButton(proxyPanel_, kVerifyId, "Verify"), 0, wxALIGN_CENTER_VERTICAL);
  proxyPanel_->SetSizer(grid);
  boxContent->Add(proxyPanel_, 0, wxEXPAND | wxALL, 5);
  content_->Add(box, 0, wxEXPAND);

  Bind(wxEVT_CHECKBOX, &NetworkSettingsPanel::OnServiceNet, this, kServiceNetId);
  Bind(wxEVT_CHECKBOX, &NetworkSettingsPanel::OnProxySwitch, this, kProxySwitchId);
  Bind(wxEVT_BUTTON, &NetworkSettingsPanel::OnVerify, this, kVerifyId);
}

bool NetworkSettingsPanel::TransferDataToWindow() {
  const NetworkSettingsForm form = NetworkFormFromConfig(*config_);
  largeWindows_->SetValue(form.largeWindows);
  serviceNet_->SetValue(form.useServiceNet);
  proxy_->SetValue(form.proxyEnabled);
  host_->ChangeValue(Utf8ToWx(form.host));
  userName_->ChangeValue(Utf8ToWx(form.userName));
  password_->ChangeValue(Utf8ToWx(form.password));
  passwordStored_ = form.passwordStored;
  stored_->Show(form.passwordStored);
  type_->SetSelection(form.typeChoice);
  proxyPanel_->Enable(form.proxyEnabled);
  Layout();
  return true;
}

NetworkSettingsForm NetworkSettingsPanel::ReadForm() const {
  NetworkSettingsForm form;
  form.largeWindows = largeWindows_->GetValue();
  form.useServiceNet = serviceNet_->GetValue();
  form.proxyEnabled = proxy_->GetValue();
  form.typeChoice = type_->GetSelection();
  form.host = WxToUtf8(host_->GetValue());
  form.userName = WxToUtf8(userName_->GetValue());
  form.password = WxToUtf8(password_->GetValue());
  form.passwordStored = passwordStored_;
  return form;
}

bool NetworkSettingsPanel::TransferDataFromWindow() {
  const NetworkSettingsForm form = ReadForm();
  if (const char* refusal = CheckProxyUserName(form.userName)) {
    ShowMessage(CStr(refusal), "Network Settings", true);
    userName_->SetFocus();
    return false;
  }
  WriteNetworkForm(form, *config_);
  return true;
}

void NetworkSettingsPanel::ShowMessage(const CStr& text, const char* caption, bool failure) {
  WxUserPrompter fallback(this);
  IUserPrompter& prompter = seams_.prompter != nullptr ? *seams_.prompter : fallback;
  prompter.ShowMessage(text, CStr(caption), PromptButtons::Ok, failure ? PromptIcon::Error : PromptIcon::Information);
}

void NetworkSettingsPanel::OnServiceNet(wxCommandEvent&) {
  if (!serviceNet_->GetValue()) return;
  IZVManager* manager = dialog_ != nullptr ? dialog_->GetManager() : nullptr;
  if (manager == nullptr) return;
  // The service tests its live settings, not the working copy. Only a
  // passed test leaves the box ticked.
  auto works = std::make_shared<bool>(false);
  checks_->Run(
      "Checking Service Net Connection", "Checking your connection to Service Net...", 50,
      [manager, works] { *works = manager->TestServiceNetConnection(); },
      [this, works](const ZVException* failure) {
        if (failure != nullptr) {
          serviceNet_->SetValue(false);
          // As a failure leaving an event handler: logged, the page goes on.
          ZVException copy(*failure);
          copy.AddStackFrame(__FILE__, __LINE__, "NetworkSettingsPanel::OnServiceNet");
          ZREPORT(3, 2, copy, "Unexpected exception from event %d", static_cast<int>(kServiceNetId));
          return;
        }
        if (*works) return;
        ShowMessage(CStr(kServiceNetFailedText), kServiceNetFailedCaption, true);
        serviceNet_->SetValue(false);
      },
      [this] { serviceNet_->SetValue(false); });
}

void NetworkSettingsPanel::OnProxySwitch(wxCommandEvent&) { proxyPanel_->Enable(proxy_->GetValue()); }

void NetworkSettingsPanel::OnVerify(wxCommandEvent&) {
  // The working copy takes what the page shows; the check uses its proxy
  // (a stored password not typed again is not part of it).
  if (!TransferDataFromWindow()) return;
  const std::string proxyURL(config_->proxyServer.GetProxyURL().c_str());
  NetworkProbe probe = seams_.probe;
  if (!probe) {
    probe = [](const CStr& url, std::unique_ptr<ZVException>* failure) {
      return ZorvikOnlineCheck::CheckNow(url.IsEmpty() ? nullptr : url.c_str(), failure);
    };
  }
  auto outcome = std::make_shared<ProxyProbeOutcome>();
  checks_->Run(
      "Checking Proxy Settings", "Checking your connection to the Internet...", 50,
      [probe, proxyURL, outcome] { outcome->reached = probe(CStr(proxyURL.c_str()), &outcome->failure); },
      [this, outcome](const ZVException* failure) {
        if (failure == nullptr && outcome->reached) {
          ShowMessage(CStr("Your proxy settings appear to be working correctly."), "Online Check Successful", false);
          return;
        }
        const ZVException* reason = failure != nullptr ? failure : outcome->failure.get();
        const ZVException unknown(ZVCode::xFailed, __FILE__, __LINE__, "NetworkSettingsPanel::OnVerify", "xFailed");
        ShowMessage(ProxyCheckFailureText(reason != nullptr ? *reason : unknown, *config_), "Online Check Failed",
                    true);
      });
}
