#include "monitor/ZVMGatewayConnector.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include "config/ConfigProxyServer.h"
#include "core/ECCKeyManager.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxText.h"
#include "monitor/ZVMGatewayServiceConnectPanel.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "monitor/dialogs/ZVMProxyDialog.h"
#include "monitor/model/GenericConfiguration.h"
#include "monitor/model/ZVMAsyncServiceConnection.h"
#include "monitor/model/ZVMProxySettings.h"
#include "net/ServerSideSettings.h"
#include "service/ZVHelloProof.h"
#include "net/ZVGatewayConnection.h"
#include "net/ZVWebServices.h"
#include "net/ZXRGatewayTransport.h"
#include "net/ZorvikOnlineCheck.h"

wxDEFINE_EVENT(GatewayLoginRequestedEvent, wxCommandEvent);
wxDEFINE_EVENT(GatewayConnectedEvent, wxCommandEvent);
wxDEFINE_EVENT(GatewayConnectFailedEvent, wxCommandEvent);
wxDEFINE_EVENT(GatewayServiceProvedEvent, wxCommandEvent);
wxDEFINE_EVENT(GatewayLoginCancelledEvent, wxCommandEvent);

namespace {

constexpr const char* kIncorrectLogin = "The username or password was incorrect. Please try again.";
constexpr const char* kNetworkMessage =
    "Zorvik Server Dazived failed to detect an Internet connection.\n\n"
    "If you are currently connected, this may be due to a firewall or network proxy.  If you use a firewall, "
    "please configure it to allow outgoing connections by the Zorvik Server Dazived application.  If your network "
    "uses an HTTP proxy server, enter the proxy information below.  Clear all fields below if you do not have an "
    "HTTP proxy server.";

ZVMGatewayConnector::Services WithDefaults(ZVMGatewayConnector::Services services) {
  if (!services.checkOnline) {
    services.checkOnline = [](const CStr& proxyUrl) { return ZorvikOnlineCheck::CheckNow(proxyUrl.c_str(), nullptr); };
  }
  if (!services.getTicket) {
    services.getTicket = [](const ZVMGatewayLogin& login, const CStr& proxyUrl, ECCKeyManager& keys, CStr& message) {
      ConfigProxyServer proxy("proxyServer");
      proxy.SetProxyURL(proxyUrl);
      ZVLoginRequest request;
      request.domain = login.domain;
      request.userName = login.userName;
      request.password = login.password;
      request.proxy = &proxy;
      request.timestamp = static_cast<int64_t>(std::time(nullptr));
      ZVLoginReply reply;
      return ZVWebServices::GetLoginTicket(request, reply, &keys, &message, nullptr);
    };
  }
  if (!services.relayHost) {
    services.relayHost = [](const CStr& proxyUrl) {
      return ServerSideSettings::GetShared().GetSetting("gatewayserver", "", proxyUrl.c_str());
    };
  }
  if (!services.sleep) {
    services.sleep = [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  }
  return services;
}

}  // namespace

// --- the login panel -------------------------------------------------------------------

ZVMLoginPanel::ZVMLoginPanel(wxWindow* parent, GenericConfiguration& settings)
    : wxPanel(parent, wxID_ANY), settings_(settings) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Please enter your Zorvik Server Dazived login information:"), 0,
             wxEXPAND | wxALL, 10);
  auto* grid = new wxFlexGridSizer(2, 10, 10);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "E-mail Address:"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
  emailField = new wxTextCtrl(this, wxID_ANY);
  emailField->SetMinSize(wxSize(200, -1));
  grid->Add(emailField, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Password:"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
  passwordField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  grid->Add(passwordField, 0, wxEXPAND);
  sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  sizer->AddStretchSpacer();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  rememberBox = new wxCheckBox(this, wxID_ANY, wxString::Format("Remember %s", "e-mail address"));
  row->Add(rememberBox, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 10);
  row->AddStretchSpacer();
  auto* login = new wxButton(this, kLoginId, "Login");
  login->SetDefault();
  row->Add(login, 0, wxALL, 5);
  row->Add(new wxButton(this, kCancelId, "Cancel"), 0, wxALL, 5);
  sizer->Add(row, 0, wxEXPAND);  // the stretching gap puts the buttons right
  SetSizer(sizer);

  Bind(wxEVT_BUTTON, &ZVMLoginPanel::OnLogin, this, kLoginId);
  Bind(wxEVT_BUTTON, &ZVMLoginPanel::OnCancel, this, kCancelId);
}

void ZVMLoginPanel::LoadRememberedLogin() {
  const ZVMRememberedLogin remembered = ::LoadRememberedLogin(settings_);
  emailField->ChangeValue(Utf8ToWx(remembered.userName));
  rememberBox->SetValue(remembered.remember);
  if (!remembered.userName.IsEmpty()) passwordField->SetFocus();
}

ZVMGatewayLogin ZVMLoginPanel::CollectLogin() {
  return ::CollectLogin(WxToUtf8(emailField->GetValue()), WxToUtf8(passwordField->GetValue()),
                        rememberBox->GetValue(), settings_);
}

void ZVMLoginPanel::OnLogin(wxCommandEvent&) {
  ZVMGatewayLogin login = CollectLogin();
  const bool complete = login.IsComplete();
  login.Forget();
  if (!complete) {
    ShowErrorDetailsDialog(this, "Missing Information", "Missing Information",
                           "Please enter all of your account information.", nullptr, 2);
    return;
  }
  wxQueueEvent(GetParent()->GetEventHandler(), new wxCommandEvent(GatewayLoginRequestedEvent));
}

void ZVMLoginPanel::OnCancel(wxCommandEvent&) {
  ZVMGatewayLogin login = CollectLogin();
  login.Forget();
  wxQueueEvent(GetParent()->GetEventHandler(), new wxCommandEvent(wxEVT_BUTTON, wxID_CANCEL));
}

// --- the window ------------------------------------------------------------------------

ZVMGatewayConnector::ZVMGatewayConnector(ZVGatewayConnection* connection, GenericConfiguration& settings,
                                         ECCKeyManager& keys, Services services)
    : wxFrame(nullptr, wxID_ANY, "Zorvik Server Dazived Management", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~wxMAXIMIZE_BOX),
      AsyncThread("ZVMGatewayConnector"),
      connection_(connection),
      settings_(settings),
      keys_(keys),
      services_(WithDefaults(std::move(services))) {
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(ImageFromZpm(ZVImages::zorvik32_zpm)));
  if (icon.IsOk()) SetIcon(icon);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  loginPanel_ = new ZVMLoginPanel(this, settings_);
  sizer->Add(loginPanel_, 1, wxEXPAND);
  chooser_ = new ZVMGatewayServiceConnectPanel(this, connection_, this, keys_, services_.nowSeconds);
  chooser_->Hide();
  sizer->Add(chooser_, 1, wxEXPAND);

  progressPanel_ = new wxPanel(this, wxID_ANY);
  progressPanel_->SetMinSize(wxSize(300, 200));
  auto* progress = new wxBoxSizer(wxVERTICAL);
  progress->Add(new wxStaticLine(progressPanel_, wxID_ANY), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  statusText_ = CreateStaticText(progressPanel_, wxID_ANY, "", 0, 0, 300);
  progress->Add(statusText_, 0, wxLEFT | wxRIGHT, 10);
  progress->AddSpacer(5);
  gauge_ = new wxGauge(progressPanel_, wxID_ANY, 100);
  progress->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  progressPanel_->SetSizer(progress);
  progressPanel_->Hide();
  sizer->Add(progressPanel_, 0, wxEXPAND);
  SetSizerAndFit(sizer);
  SetMinSize(GetSize());
  Centre(wxBOTH);

  loginPanel_->LoadRememberedLogin();

  Bind(GatewayLoginRequestedEvent, &ZVMGatewayConnector::OnLoginRequested, this);
  Bind(GatewayLoginDoneEvent, &ZVMGatewayConnector::OnLoginDone, this);
  Bind(GatewayConnectedEvent, &ZVMGatewayConnector::OnGatewayConnected, this);
  Bind(GatewayConnectFailedEvent, &ZVMGatewayConnector::OnGatewayConnectFailed, this);
  Bind(GatewayServiceChosenEvent, &ZVMGatewayConnector::OnServiceChosen, this);
  Bind(GatewayServiceProvedEvent, &ZVMGatewayConnector::OnServiceProved, this);
  Bind(wxEVT_BUTTON, &ZVMGatewayConnector::OnCancelButton, this, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &ZVMGatewayConnector::OnClose, this);
}

ZVMGatewayConnector::~ZVMGatewayConnector() {
  Stop();
  login_.Forget();
}

bool ZVMGatewayConnector::CheckNetwork() {
  proxyUrl_ = LoadGatewayProxy(settings_);
  for (;;) {
    // The probe runs on its own thread; the dialog stays live and its Cancel
    // ends the application without waiting for the probe.
    struct Probe {
      std::atomic<bool> done{false};
      std::atomic<bool> online{false};
    };
    auto probe = std::make_shared<Probe>();
    std::thread([probe, check = services_.checkOnline, url = proxyUrl_] {
      probe->online.store(check(url));
      probe->done.store(true);
    }).detach();
    {
      wxProgressDialog progress("Checking Network", "Checking Network Connectivity...", 100, this,
                                wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT);
      progress.Update(10);
      while (!probe->done.load()) {
        if (!progress.Pulse()) return false;
        wxMilliSleep(50);
      }
      progress.Update(100);
    }
    if (probe->online.load()) {
      ZorvikOnlineCheck::GetShared().SetProxyServer(proxyUrl_.c_str());
      return true;
    }
    ZVMProxyDialog dialog(this, "Network Not Found", kNetworkMessage);
    dialog.proxyUrl = proxyUrl_;
    const int result = dialog.ShowModal();
    if (result == wxID_CANCEL) return false;
    if (result == wxID_OK) {
      proxyUrl_ = dialog.proxyUrl;
      try {
        StoreGatewayProxy(settings_, proxyUrl_);
      } catch (ZVException& e) {
        e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
        ReportErrorToUser(2, e, "Unable to store the proxy");
      }
    }
  }
}

ZVMGatewayLogin ZVMGatewayConnector::GetLogin() const { return login_; }

void ZVMGatewayConnector::ForgetLogin() { login_.Forget(); }

void ZVMGatewayConnector::ShowProgress(const char* status, wxWindow* busy) {
  statusText_->SetLabel(status);
  gauge_->Pulse();
  progressPanel_->Show();
  busy->Disable();
  Layout();
  Fit();
}

void ZVMGatewayConnector::HideProgress(wxWindow* busy) {
  progressPanel_->Hide();
  busy->Enable();
  Layout();
  Fit();
}

void ZVMGatewayConnector::StartJob(int32_t job) {
  Stop();  // collects a finished run
  job_.store(job);
  Start();
}

void ZVMGatewayConnector::OnLoginRequested(wxCommandEvent&) {
  login_.Forget();
  login_ = loginPanel_->CollectLogin();
  retry_.BeginUserLogin();
  ShowProgress("Verifying Account Information...", loginPanel_);
  StartJob(kJobVerifyAccount);
}

void ZVMGatewayConnector::ExecuteAsyncThread() {
  switch (job_.load()) {
    case kJobVerifyAccount:
      VerifyAccount();
      break;
    case kJobConnectGateway:
      ConnectGateway();
      break;
    default:
      ProveService();
      break;
  }
}

void ZVMGatewayConnector::VerifyAccount() {
  CStr message(kIncorrectLogin);
  const CStr ticket = services_.getTicket(login_, proxyUrl_, keys_, message);
  if (message.IsEmpty()) message = kIncorrectLogin;
  loginMessage_ = message;
  connection_->SetProxy(proxyUrl_.c_str());
  connection_->SetTicket(ticket);
  connection_->SetRelayHost(services_.relayHost(proxyUrl_));
  wxQueueEvent(GetEventHandler(), new wxCommandEvent(GatewayLoginDoneEvent));
}

void ZVMGatewayConnector::OnLoginDone(wxCommandEvent&) {
  if (closing_) return;
  if (connection_->GetTicket().IsEmpty()) {
    HideProgress(loginPanel_);
    login_.Forget();
    ShowErrorDetailsDialog(nullptr, "Login Error", "Unable to log in", loginMessage_.c_str(),
                           loginMessage_.c_str(), 2);
    return;
  }
  ShowProgress("Connecting to Gateway...", loginPanel_);
  StartJob(kJobConnectGateway);
}

void ZVMGatewayConnector::ConnectGateway() {
  const std::vector<CStr> keyNames = keys_.Keys();
  std::vector<ZVMGatewayChannelRef> channels;
  const auto attempt = [&] {
    connection_->Connect();
    std::vector<ZVMGatewayChannelRef> joined;
    for (const CStr& key : keyNames) {
      const CStr name = ZVGatewayConnection::MakeAccountChannelName(key);
      joined.push_back({connection_->JoinChannel(name), name});
    }
    return joined;
  };
  switch (retry_.Connect(attempt, services_.sleep, channels)) {
    case ZVMGatewayConnectRetry::Outcome::kConnected:
      channels_ = std::move(channels);
      wxQueueEvent(GetEventHandler(), new wxCommandEvent(GatewayConnectedEvent));
      break;
    case ZVMGatewayConnectRetry::Outcome::kFailedReport:
      wxQueueEvent(GetEventHandler(), new wxCommandEvent(GatewayConnectFailedEvent));
      break;
    case ZVMGatewayConnectRetry::Outcome::kFailedQuietly:
      break;
  }
}

void ZVMGatewayConnector::OnGatewayConnected(wxCommandEvent&) {
  if (closing_) return;
  progressPanel_->Hide();
  chooser_->SetChannelAddresses(channels_);
  loginPanel_->Hide();
  chooser_->Show();
  chooser_->GetConnectButton()->SetDefault();
  Layout();
  Fit();
}

void ZVMGatewayConnector::OnGatewayConnectFailed(wxCommandEvent&) {
  if (closing_) return;
  HideProgress(loginPanel_);
  if (chooser_->IsShown()) {
    chooser_->Hide();
    loginPanel_->Show();
    Layout();
    Fit();
  }
  if (const ZVException* failure = retry_.GetLastFailure()) {
    ReportErrorToUser(2, *failure, "Error connecting to gateway");
  }
}

void ZVMGatewayConnector::OnServiceChosen(wxCommandEvent& event) {
  // The chooser has installed the relay transport to the service; the
  // application hears of it once the service has proved itself.
  if (closing_ || proving_) return;
  proving_ = true;
  provingAddress_ = chooser_->GetChosenAddress();
  provingName_ = WxToUtf8(event.GetString());
  ShowProgress("Connecting to Service...", chooser_);
  StartJob(kJobProveService);
}

void ZVMGatewayConnector::ProveService() {
  try {
    ZXRGatewayTransport transport(connection_, provingAddress_);
    // The exchange runs through to "Hello": only the service's confirmation
    // of it proves the service. When the service asks for the monitor
    // password, the account password typed at login is that password.
    ZVMAsyncServiceConnection::ProvenHello(
        transport, [this](const CStr& account) { return GatewayServiceKey(login_, account); },
        [this](const CStr& account) {
          return std::optional<ZVMAsyncServiceConnection::Verifier>(
              ZVHelloProof::MakeVerifier(login_.password.c_str(), account.c_str()));
        });
    proofFailure_.reset();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    proofFailure_ = std::make_unique<ZVException>(e);
  }
  wxQueueEvent(GetEventHandler(), new wxCommandEvent(GatewayServiceProvedEvent));
}

void ZVMGatewayConnector::OnServiceProved(wxCommandEvent&) {
  if (closing_) return;
  proving_ = false;
  HideProgress(chooser_);
  if (proofFailure_ == nullptr) {
    auto* chosen = new wxCommandEvent(GatewayServiceChosenEvent);
    chosen->SetString(Utf8ToWx(provingName_));
    wxQueueEvent(wxTheApp, chosen);
    return;
  }
  // No call may reach a service that could not prove itself.
  SetTransport(nullptr);
  chooser_->DropParty(provingAddress_);
  ReportErrorToUser(2, *proofFailure_, "Unable to connect to background service.");
}

void ZVMGatewayConnector::OnCancelButton(wxCommandEvent&) { CloseOrCancel(); }

void ZVMGatewayConnector::OnClose(wxCloseEvent&) { CloseOrCancel(); }

void ZVMGatewayConnector::CloseOrCancel() {
  if (closing_) return;
  closing_ = true;
  // The worker may still read the login: the destructor forgets it once
  // the worker has been joined.
  wxQueueEvent(wxTheApp, new wxCommandEvent(GatewayLoginCancelledEvent));
  Destroy();
}
