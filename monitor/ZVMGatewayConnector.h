// The gateway login window: it takes the administrator from no connection to
// a chosen service. It checks that the network can be reached (asking for an
// HTTP proxy when it cannot), takes the account's e-mail address and password
// (ZVMLoginPanel), gets a login ticket and the account's keys, connects the
// relay link and joins the account's channels, and hands over to the service
// chooser that lives in the same window.
//
// States: checking network -> login form -> verifying -> connecting ->
// choosing -> proving; a failed verification or the first failed connection
// since the last success returns to the form; a failed hello in the chooser
// connects again; "Cancel" or closing ends the application
// (GatewayLoginCancelled to the application).
//
// Proving: a service chosen in the chooser must first prove that it holds
// the key made from the typed password for the login's own account (the
// password exchange through to "Hello", whose answer carries the service's
// confirmation: ZVMAsyncServiceConnection::ProvenHello). Only then does the application
// hear of the choice (GatewayServiceChosenEvent, passed on to it); a service
// that fails is dropped from the list, the failure is reported, and the
// chooser stays.
//
// Threads: one worker runs one job per start (verify the account, connect
// the relay, or prove the chosen service); it talks to the window only by
// posted events. The network probe also runs off the GUI thread, under a
// progress dialog whose Cancel exits.
#ifndef ZORVIK_MONITOR_ZVMGATEWAYCONNECTOR_H
#define ZORVIK_MONITOR_ZVMGATEWAYCONNECTOR_H

#include <wx/frame.h>
#include <wx/panel.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "monitor/model/ZVMGatewayLoginModel.h"
#include "net/ZVGatewayAddress.h"

class ECCKeyManager;
class GenericConfiguration;
class ZVGatewayConnection;
class ZVMGatewayServiceConnectPanel;
class ZVStaticText;
class wxCheckBox;
class wxGauge;
class wxTextCtrl;

wxDECLARE_EVENT(GatewayLoginRequestedEvent, wxCommandEvent);
wxDECLARE_EVENT(GatewayConnectedEvent, wxCommandEvent);
wxDECLARE_EVENT(GatewayConnectFailedEvent, wxCommandEvent);
wxDECLARE_EVENT(GatewayServiceProvedEvent, wxCommandEvent);
// Posted to the application when the window was cancelled or closed.
wxDECLARE_EVENT(GatewayLoginCancelledEvent, wxCommandEvent);

class ZVMLoginPanel : public wxPanel {
 public:
  static constexpr wxWindowID kLoginId = 10157;
  static constexpr wxWindowID kCancelId = 10006;

  ZVMLoginPanel(wxWindow* parent, GenericConfiguration& settings);

  // The remembered e-mail address into the field; the focus to the password
  // when there is one.
  void LoadRememberedLogin();
  // The fields, trimmed; stores the remembered address.
  ZVMGatewayLogin CollectLogin();

  wxTextCtrl* emailField = nullptr;
  wxTextCtrl* passwordField = nullptr;
  wxCheckBox* rememberBox = nullptr;

 private:
  void OnLogin(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

  GenericConfiguration& settings_;
};

class ZVMGatewayConnector : public wxFrame, public AsyncThread {
 public:
  static constexpr int32_t kJobVerifyAccount = 0;
  static constexpr int32_t kJobConnectGateway = 1;
  static constexpr int32_t kJobProveService = 2;

  // How the window reaches the network; tests replace members (null members
  // keep the real ones).
  struct Services {
    // True when the Internet is reachable through the proxy URL.
    std::function<bool(const CStr& proxyUrl)> checkOnline;
    // A login ticket for the login (the account's keys into keys), or the
    // empty text with message set.
    std::function<CStr(const ZVMGatewayLogin& login, const CStr& proxyUrl, ECCKeyManager& keys, CStr& message)>
        getTicket;
    // The relay host: the server-side setting "gatewayserver" with its default.
    std::function<CStr(const CStr& proxyUrl)> relayHost;
    std::function<void(int32_t milliseconds)> sleep;
    std::function<int64_t()> nowSeconds;
  };

  // connection, settings and keys are not owned and outlive the window.
  ZVMGatewayConnector(ZVGatewayConnection* connection, GenericConfiguration& settings, ECCKeyManager& keys,
                      Services services = Services());
  ~ZVMGatewayConnector() override;

  // The network check, before the window is shown. False when the user chose
  // to exit the application.
  bool CheckNetwork();

  // The login that succeeded last (its password stays in memory only).
  ZVMGatewayLogin GetLogin() const;
  // Overwrites the kept password.
  void ForgetLogin();
  const CStr& GetProxyUrl() const { return proxyUrl_; }

  ZVMLoginPanel* GetLoginPanel() const { return loginPanel_; }
  ZVMGatewayServiceConnectPanel* GetChooser() const { return chooser_; }

 protected:
  void ExecuteAsyncThread() override;

 private:
  void VerifyAccount();
  void ConnectGateway();
  void ProveService();
  // busy: the panel disabled while the job runs.
  void ShowProgress(const char* status, wxWindow* busy);
  void HideProgress(wxWindow* busy);
  void StartJob(int32_t job);
  void OnLoginRequested(wxCommandEvent& event);
  void OnLoginDone(wxCommandEvent& event);
  void OnGatewayConnected(wxCommandEvent& event);
  void OnGatewayConnectFailed(wxCommandEvent& event);
  void OnServiceChosen(wxCommandEvent& event);
  void OnServiceProved(wxCommandEvent& event);
  void OnCancelButton(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void CloseOrCancel();

  ZVGatewayConnection* connection_;
  GenericConfiguration& settings_;
  ECCKeyManager& keys_;
  Services services_;
  CStr proxyUrl_;

  ZVMLoginPanel* loginPanel_ = nullptr;
  ZVMGatewayServiceConnectPanel* chooser_ = nullptr;
  wxPanel* progressPanel_ = nullptr;
  ZVStaticText* statusText_ = nullptr;
  wxGauge* gauge_ = nullptr;

  // Written by the GUI thread before a job starts, read by the worker.
  std::atomic<int32_t> job_{kJobVerifyAccount};
  ZVMGatewayLogin login_;
  // Written by the worker before it posts, read by the handler of that event.
  CStr loginMessage_;
  std::vector<ZVMGatewayChannelRef> channels_;
  ZVMGatewayConnectRetry retry_;
  // The chosen service being proved (GUI thread before the job, then read
  // by the worker), and the failure the worker keeps for the GUI thread.
  ZVGatewayAddress provingAddress_;
  CStr provingName_;
  std::unique_ptr<ZVException> proofFailure_;
  bool proving_ = false;  // GUI thread only
  bool closing_ = false;
};

#endif  // ZORVIK_MONITOR_ZVMGATEWAYCONNECTOR_H
