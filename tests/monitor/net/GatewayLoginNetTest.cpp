// The gateway login window against the stand-ins of the net_servers
// fixture (the account service with its ticket and keys, the relay, the
// online check, the HTTP proxy), and the main road to the real program
// joined to the relay as a configured service of the same account.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ECCKeyManager.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikSecurityUtil.h"
#include "monitor/ZVMGatewayConnector.h"
#include "monitor/ZVMGatewayServiceConnectPanel.h"
#include "monitor/dialogs/ZVMProxyDialog.h"
#include "monitor/model/GenericConfiguration.h"
#include "monitor/model/ZVMProxySettings.h"
#include "monitor/model/ZVMServiceConnection.h"
#include "net/ZVGatewayConnection.h"
#include "net/ZVWebServices.h"
#include "net/ZorvikHTTP.h"
#include "net/ZXRGatewayTransport.h"
#include "service/ZVManagerProxy.h"
#include "net/ZorvikOnlineCheck.h"
#include "support/ConfiguredService.h"
#include "support/monitor/ConnectionStandIns.h"
#include "support/monitor/ScriptedPrompter.h"
#include "tests/net/MakerTestServers.h"
#include "tests/net/NetTestServers.h"
#include "tests/net/RelayTestServer.h"
#include "tests/support/monitor/WxTestApp.h"
#include "support/CStrText.h"

namespace {

using std::chrono::seconds;

const char* const kPrivateA = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const char* const kPrivateB = "519b423d715f8b581f4fa8ee59f4771a5b44c8130b4e3eacca54a56dda72b464";
constexpr const char* kUser = "bob@example.test";
constexpr const char* kPassword = "pw-4711";
constexpr const char* kServiceName = "gateway box";


// Answers every modal dialog at once (Cancel, unless answer says otherwise)
// and keeps its title and the texts it shows.
class DialogRecorder : public wxModalDialogHook {
 public:
  using Answer = std::function<int(wxDialog*)>;
  explicit DialogRecorder(Answer answer = nullptr) : answer_(std::move(answer)) { Register(); }
  ~DialogRecorder() override { Unregister(); }

  std::vector<std::string> titles;
  std::string texts;

 protected:
  int Enter(wxDialog* dialog) override {
    titles.push_back(dialog->GetTitle().ToStdString());
    CollectTexts(dialog);
    return answer_ ? answer_(dialog) : wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}

 private:
  void CollectTexts(wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
      auto* field = dynamic_cast<wxTextCtrl*>(child);
      texts += (field != nullptr ? field->GetValue() : child->GetLabel()).ToStdString() + "\n";
      CollectTexts(child);
    }
  }
  Answer answer_;
};

// The account on the account stand-in, where the monitor's logins go.
struct GatewayAccount {
  explicit GatewayAccount(const char* prefix)
      : ticket(UniqueTicket(prefix)),
        service("account", std::string(R"({"accounts": [{"domain": "", "username": ")") + kUser +
                               R"(", "password": ")" + kPassword + R"(", "ticket": ")" + ticket +
                               R"(", "accountKey": ")" + Str(GetECPublicKeyText(CStr(kPrivateA))) +
                               R"(", "subAccountKey": ")" + kPrivateB + R"("}]})") {
    ZVWebServices::SetAccountServiceHost(service.Host());
  }
  ~GatewayAccount() { ZVWebServices::SetAccountServiceHost(ZVWebServices::kDefaultAccountServiceHost); }

  std::string ticket;
  MakerSession service;
};

// The login window as the application makes it, with the real network
// steps; the relay host, the pauses between relay attempts and the clock of
// the chooser are the test's.
struct LoginWindow {
  LoginWindow(const std::string& ticket, GenericConfiguration& settings) {
    SetUpRelayConnection(connection, ticket.c_str());
    ZVMGatewayConnector::Services services;
    services.relayHost = [](const CStr&) { return RelayTestServer::Get().Host(); };
    services.sleep = [](int32_t) {};
    services.nowSeconds = [] { return int64_t{1000}; };
    window = new ZVMGatewayConnector(&connection, settings, keys, services);
  }
  ~LoginWindow() {
    window->Destroy();
    PumpPending();  // the window goes before the connection it holds
  }
  void LogIn() {
    ZVMLoginPanel* form = window->GetLoginPanel();
    form->emailField->ChangeValue(kUser);
    form->passwordField->ChangeValue(kPassword);
    ClickButton(form, ZVMLoginPanel::kLoginId);
  }

  ECCKeyManager keys;
  ZVGatewayConnection connection;
  ZVMGatewayConnector* window = nullptr;
};

// Points the online check at a host for the scope of a test.
struct OnlineCheckHost {
  explicit OnlineCheckHost(const CStr& host) { ZorvikOnlineCheck::SetOnlineCheckHost(host); }
  ~OnlineCheckHost() {
    ZorvikOnlineCheck::SetOnlineCheckHost(NetTestServers::Get().Host("CHECK_OK"));
    ZorvikOnlineCheck::GetShared().SetProxyServer("");
  }
};

TEST(GatewayLoginNet, RefusedJoinsAreRetriedFiveTimesAndEachLoginReportsItsFailureOnce) {
  REQUIRE_RELAY_SERVER();
  REQUIRE_MAKER_SERVERS();
  ZORVIK_REQUIRE_WX_APP();
  struct Case {
    int refused;
    bool connects;
  };
  for (const Case& c : {Case{5, true}, Case{6, false}}) {
    SCOPED_TRACE(c.refused);
    GatewayAccount account("gw-joins");
    GenericConfiguration settings;
    LoginWindow login(account.ticket, settings);
    login.window->Show();
    ZVMGatewayServiceConnectPanel* chooser = login.window->GetChooser();
    ZVMLoginPanel* form = login.window->GetLoginPanel();
    DialogRecorder dialogs;
    RelayTestServer::Get().RefuseJoins(account.ticket.c_str(), c.refused);
    login.LogIn();
    if (c.connects) {
      ASSERT_TRUE(PumpUntil([&] { return chooser->IsShown(); }, seconds(30)));
      EXPECT_TRUE(dialogs.titles.empty());
      EXPECT_EQ(2u, chooser->GetModel().GetChannelCount());  // one per account key
      continue;
    }
    // A second login that fails again reports again; each gives the form back.
    for (size_t reports = 1; reports <= 2; ++reports) {
      ASSERT_TRUE(PumpUntil([&] { return dialogs.titles.size() == reports && form->IsEnabled(); }, seconds(30)));
      PumpPending();
      EXPECT_EQ(reports, dialogs.titles.size());
      EXPECT_TRUE(form->IsShown());
      EXPECT_FALSE(chooser->IsShown());
      if (reports == 1) {
        RelayTestServer::Get().RefuseJoins(account.ticket.c_str(), 6);
        login.LogIn();
      }
    }
    EXPECT_NE(std::string::npos, dialogs.texts.find("Error connecting to gateway")) << dialogs.texts;
  }
}

TEST(GatewayLoginNet, OfflineAsksForAProxyKeptProtectedAndExitLeavesBeforeTheForm) {
  REQUIRE_NET_SERVERS();
  REQUIRE_MAKER_SERVERS();
  ZORVIK_REQUIRE_WX_APP();
  const NetTestServers& servers = NetTestServers::Get();
  // The online check is down for the first probe of each of the next two
  // starts, then answers "OK" (through the proxy).
  MakerSession check("options", R"({"options": "<options></options>"})");
  check.AddFaults(R"([{"status": 503, "body": "down"}, {"status": 503, "body": "down"}])");
  OnlineCheckHost online(check.Host());
  const std::string server = "127.0.0.1:" + std::to_string(servers.Port("PROXY"));
  const std::string user = servers.Value("PROXY_USER");
  const std::string password = servers.Value("PROXY_PASSWORD");
  GenericConfiguration settings;

  {
    LoginWindow exit("gw-offline", settings);
    DialogRecorder dialogs;  // Cancel is "Exit"
    EXPECT_FALSE(exit.window->CheckNetwork());
    EXPECT_EQ(std::vector<std::string>{"Network Not Found"}, dialogs.titles);
    EXPECT_FALSE(exit.window->IsShown());
    EXPECT_EQ("", Str(settings.GetString(kGatewayProxyKey)));
  }
  {
    LoginWindow verify("gw-offline", settings);
    DialogRecorder dialogs([&](wxDialog* dialog) {
      auto* proxy = dynamic_cast<ZVMProxyDialog*>(dialog);
      if (proxy == nullptr) return static_cast<int>(wxID_CANCEL);
      proxy->proxyPanel->serverField->ChangeValue(server);
      proxy->proxyPanel->userNameField->ChangeValue(user);
      proxy->proxyPanel->passwordField->ChangeValue(password);
      proxy->TransferDataFromWindow();
      return static_cast<int>(wxID_OK);  // "Verify"
    });
    EXPECT_TRUE(verify.window->CheckNetwork());
    EXPECT_EQ(std::vector<std::string>{"Network Not Found"}, dialogs.titles);
  }
  const std::string stored = Str(settings.GetString(kGatewayProxyKey));
  EXPECT_EQ(0u, stored.rfind("PROTECTED:", 0)) << stored;
  EXPECT_EQ(std::string::npos, stored.find(server));
  EXPECT_EQ(std::string::npos, stored.find(password));
  {
    // The next start reads it back and is online through it at once.
    LoginWindow next("gw-offline", settings);
    DialogRecorder dialogs;
    EXPECT_TRUE(next.window->CheckNetwork());
    EXPECT_TRUE(dialogs.titles.empty());
    EXPECT_EQ("http://" + user + ":" + password + "@" + server, Str(next.window->GetProxyUrl()));
  }
}

// A party of the account's channels that answers the handshake as a service
// does, but holds no key to prove itself with: its "GetHelloNonce" answer has
// no "serviceShare" of the password exchange. It keeps the methods called
// on it.
class Impostor : public ZVGatewayMessageHandler {
 public:
  static constexpr const char* kName = "Impostor";

  void OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) override {
    CStr text;
    uint16_t kind = 0;
    if (message.protocol == ZVGatewayProtocolMatchmaker && message.kind == 8) {
      kind = 9;
      text = "<struct><member><name>name</name><value>Impostor</value></member><member><name>signThis</name>"
             "<value>00112233445566778899aabbccddeeff</value></member></struct>";
    } else if (message.protocol == ZVGatewayProtocolMatchmaker && message.kind == 10) {
      kind = 11;
      text = "<struct><member><name>name</name><value>Impostor</value></member><member><name>verified</name>"
             "<value><boolean>1</boolean></value></member><member><name>hostname</name><value>fake</value>"
             "</member><member><name>ip</name><value>10.9.9.9</value></member></struct>";
    } else if (message.protocol == ZVGatewayProtocolText && message.kind == ZVGatewayKindRequest) {
      const std::string call = Str(message.contents);
      const size_t start = call.find("<methodName>") + 12;
      {
        std::lock_guard<std::mutex> hold(lock_);
        methods_.push_back(call.substr(start, call.find('<', start) - start));
      }
      const CStr response = CStrFormat(
          "<?xml version=\"1.0\"?><methodResponse><params>"
          "<param name=\"nonce\"><value><string>0123456789abcdef0123456789abcdef</string></value></param>"
          "<param name=\"account\"><value><string>%s</string></value></param></params></methodResponse>",
          kUser);
      ZVGatewayMessage reply(message.address, ZVGatewayProtocolText, ZVGatewayKindResponse, response);
      reply.messageId = message.messageId;
      connection.SendMessageW(reply);
      return;
    } else {
      return;
    }
    ZVGatewayMessage reply(message.address, ZVGatewayProtocolMatchmaker, kind, text);
    connection.SendMessageW(reply);
  }

  std::vector<std::string> Methods() const {
    std::lock_guard<std::mutex> hold(lock_);
    return methods_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> methods_;
};

// The services chosen, as the application hears of them; the process's
// transport goes with it.
struct ChosenServices {
  ChosenServices() { wxTheApp->Bind(GatewayServiceChosenEvent, &ChosenServices::OnChosen, this); }
  ~ChosenServices() {
    wxTheApp->Unbind(GatewayServiceChosenEvent, &ChosenServices::OnChosen, this);
    SetTransport(nullptr);
  }
  void OnChosen(wxCommandEvent& event) { names.push_back(event.GetString().ToStdString()); }
  std::vector<std::string> names;
};

// Whether the monitor's frames since the last look hold a "Hello" to the
// party at address (the call's text begins the frame).
bool SentHello(const std::string& ticket, const ZVGatewayAddress& to) {
  std::string destination = Str(to.ToHex());
  for (char& c : destination) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool hello = false;
  for (const RelayTestServer::SentFrame& frame : RelayTestServer::Get().Sent(ticket.c_str())) {
    if (frame.destination != destination) continue;
    // "Hello" with the password exchange is long enough to go deflated
    // (its first bytes are then the compressor's tables): a deflated call
    // to the party counts; nothing else the monitor sends before "Hello" is.
    hello = hello || frame.protocol == ZVGatewayProtocolDeflatedText ||
            (frame.protocol == ZVGatewayProtocolText && frame.start.find("<methodName>Hello<") != std::string::npos);
  }
  return hello;
}

// The real program as a configured service of the account, joined to the
// relay.
void StartService(ConfiguredService& service, const GatewayAccount& account) {
  GlobalConfig configuration;
  configuration.loginAccount.userName.SetValue(CStr(kUser));
  configuration.loginAccount.password.SetValue(CStr(kPassword));
  configuration.computerName.SetValue(CStr(kServiceName));
  service.WriteSettings(configuration);
  // Relay attempts follow each other at once instead of 10 s apart.
  ASSERT_TRUE(service.Process().Start({"--pseudoservice"}, {"ZORVIK_TEST_RELAY_RETRY_SECONDS=0"}));
  // Joined once both account channels are (a sanitizer build on a loaded
  // machine can take many seconds to start and log in).
  int joins = 0;
  ServiceProcess::WaitUntil(std::chrono::seconds(60), [&] {
    ZorvikHTTP http;
    http.verboseTrace = false;
    http.marksOffline = false;
    ZorvikHTTPResult result;
    const std::string target = "/test/address?ticket=" + account.ticket;
    http.MakeRequest(result, true, ZorvikHTTP::kGet, RelayTestServer::Get().Host().c_str(), target.c_str(), nullptr, 10);
    if (result.status != 200) return false;
    for (const auto& frame : RelayTestServer::Get().Sent(account.ticket.c_str())) {
      joins += frame.protocol == 1 && frame.start.rfind("join\nacct:", 0) == 0 ? 1 : 0;
    }
    return joins >= 2;
  });
  ASSERT_EQ(2, joins) << service.Process().StandardError();
}

TEST(GatewayLoginNet, TheMainRoadReachesTheRealServiceAndAnUnprovenPartyGetsNoHello) {
  REQUIRE_RELAY_SERVER();
  REQUIRE_MAKER_SERVERS();
  ZORVIK_REQUIRE_WX_APP();
  GatewayAccount account("gw-road");
  MakerSession options("options", std::string(R"({"options": "<options><gatewayserver>)") +
                                      RelayTestServer::Get().Host().c_str() + R"(</gatewayserver></options>"})");
  ConfiguredService service(std::string("CAFile=") + NetTestServers::Get().CAFile() +
                            "\nAccountServiceHost=" + account.service.Host().c_str() +
                            "\nOnlineCheckHost=" + options.Host().c_str() + "\n");
  StartService(service, account);
  if (HasFatalFailure()) return;
  const ZVGatewayAddress serviceAddress = RelayTestServer::Get().AddressOf(account.ticket.c_str());

  Impostor impostor;
  RelayParty party("gw-impostor");
  party.connection.RegisterMessageHandler(ZVGatewayProtocolMatchmaker, &impostor);
  party.connection.RegisterMessageHandler(ZVGatewayProtocolText, &impostor);
  party.Connect();
  for (const char* key : {kPrivateA, kPrivateB}) {
    party.connection.JoinChannel(ZVGatewayConnection::MakeAccountChannelName(GetECPublicKeyText(CStr(key))));
  }

  GenericConfiguration settings;
  LoginWindow login(account.ticket, settings);
  login.window->Show();
  ChosenServices chosen;
  DialogRecorder dialogs;
  login.LogIn();

  // Both parties verified the account's signature and are listed.
  ZVMGatewayServiceConnectPanel* chooser = login.window->GetChooser();
  ZVMGatewayServiceListBox* list = chooser->GetListBox();
  ASSERT_TRUE(PumpUntil([&] { return chooser->IsShown() && list->GetView().FindRow(serviceAddress) >= 0 &&
                                     list->GetView().FindRow(party.address) >= 0; },
                        seconds(60)))
      << "listed rows: " << list->GetItemCount() << "\n" << service.Process().StandardError();
  const long row = list->GetView().FindRow(serviceAddress);
  EXPECT_EQ(kServiceName, list->GetItemText(row, 0).ToStdString());
  char hostName[256] = {};
  ASSERT_EQ(0, gethostname(hostName, sizeof hostName - 1));
  EXPECT_EQ(hostName, list->GetItemText(row, 2).ToStdString());
  const std::string ip = list->GetItemText(row, 1).ToStdString();
  EXPECT_TRUE(!ip.empty() && ip != "Unknown") << ip;
  // The rows are drawn before the picture is taken.
  PumpPending();
  list->Update();
  login.window->Update();
  EXPECT_TRUE(SaveWindowScreenshot(login.window, ZORVIK_GATEWAY_SCREENSHOT));

  // The party that cannot prove itself: reported, dropped, no "Hello".
  RelayTestServer::Get().Sent(account.ticket.c_str());
  list->Select(list->GetView().FindRow(party.address));
  ClickButton(chooser, wxID_OK);
  ASSERT_TRUE(PumpUntil([&] { return !dialogs.titles.empty() && chooser->IsEnabled(); }, seconds(30)));
  EXPECT_NE(std::string::npos, dialogs.texts.find("The service could not prove its identity.")) << dialogs.texts;
  EXPECT_EQ(-1, list->GetView().FindRow(party.address));
  EXPECT_TRUE(chooser->IsShown());
  EXPECT_TRUE(chosen.names.empty());
  EXPECT_THROW(GetTransport(), ZVException);  // no transport is left to it
  EXPECT_EQ(std::vector<std::string>{"GetHelloNonce"}, impostor.Methods());
  EXPECT_FALSE(SentHello(account.ticket, party.address));

  // The service proves itself: the application hears of the choice.
  list->Select(list->GetView().FindRow(serviceAddress));
  ClickButton(chooser, wxID_OK);
  ASSERT_TRUE(PumpUntil([&] { return !chosen.names.empty(); }, seconds(30)));
  EXPECT_EQ(std::vector<std::string>{kServiceName}, chosen.names);
  EXPECT_EQ(1u, dialogs.titles.size());
  auto* transport = dynamic_cast<ZXRGatewayTransport*>(GetTransport().get());
  ASSERT_NE(nullptr, transport);
  EXPECT_EQ(serviceAddress, transport->GetRemoteAddress());

  // The application connects as it does to any chosen service: "Hello",
  // the manager retained, the main window asked for.
  connection_stand_ins::RecordingHost host;
  ScriptedPrompter prompter;
  ZVMServiceConnection::Options linkOptions;
  linkOptions.connectionMode = ZVMServiceConnection::kModeGateway;
  ZVMServiceConnection link(host, prompter, linkOptions);
  host.connection = &link;
  const ZVMGatewayLogin held = login.window->GetLogin();
  link.GetThread().SetServiceKeyForAccount([held](const CStr& name) { return GatewayServiceKey(held, name); });
  link.ThinkConnect();
  EXPECT_TRUE(PumpUntil([&] {
    host.Pump();
    return host.hasFrame;
  }, seconds(60))) << testing::PrintToString(host.log);
  EXPECT_TRUE(link.IsManagerRetained());
  if (link.IsManagerRetained()) {
    std::unique_ptr<GlobalConfig> active(link.GetManagerProxy()->GetActiveConfiguration());
    EXPECT_EQ(kServiceName, Str(active->computerName.GetValue()));
  }
  EXPECT_TRUE(SentHello(account.ticket, serviceAddress));
  link.ReleaseManager();
  EXPECT_TRUE(service.Stop());
}

}  // namespace
