// The gateway login window and the service chooser as windows: the login
// form's fields and checks, and the chooser's list, filter and Connect (the
// rules themselves are tested in model/GatewayChooserTest.cpp).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "core/ECCKeyManager.h"
#include "core/ZXRTransport.h"
#include "monitor/ZVMGatewayConnector.h"
#include "monitor/ZVMGatewayServiceConnectPanel.h"
#include "monitor/model/GenericConfiguration.h"
#include "net/ZVGatewayConnection.h"
#include "net/ZXRGatewayTransport.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// Closes every modal dialog at once and keeps its title.
class DialogRecorder : public wxModalDialogHook {
 public:
  DialogRecorder() { Register(); }
  ~DialogRecorder() override { Unregister(); }
  std::vector<std::string> titles;

 protected:
  int Enter(wxDialog* dialog) override {
    titles.push_back(dialog->GetTitle().ToStdString());
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

void Click(wxWindow* window, int id) {
  wxWindow* button = window->FindWindow(id);
  ASSERT_NE(nullptr, button);
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

ZVGatewayAddress Address(uint8_t last) {
  ZVGatewayAddress address;
  address.bytes[15] = last;
  return address;
}

CStr Verdict(const char* name) {
  return CStr((std::string("<struct><member><name>name</name><value>") + name +
               "</value></member><member><name>verified</name><value><boolean>1</boolean></value></member>"
               "<member><name>hostname</name><value>h</value></member>"
               "<member><name>ip</name><value>10.1.1.1</value></member></struct>")
                  .c_str());
}

struct Connector {
  GenericConfiguration settings;
  ECCKeyManager keys;
  ZVGatewayConnection connection;
  int ticketRequests = 0;
  ZVMGatewayConnector* window = nullptr;

  explicit Connector(const char* rememberedUser) {
    settings.SetString(kGatewayUserNameKey, rememberedUser);
    ZVMGatewayConnector::Services services;
    services.checkOnline = [](const CStr&) { return true; };
    services.getTicket = [this](const ZVMGatewayLogin&, const CStr&, ECCKeyManager&, CStr& message) {
      ++ticketRequests;
      message = "Wrong password.";
      return CStr();
    };
    services.relayHost = [](const CStr&) { return CStr("127.0.0.1:1"); };
    window = new ZVMGatewayConnector(&connection, settings, keys, services);
  }
  ~Connector() {
    window->Destroy();
    PumpPending();  // the window goes before the connection it holds
  }
};

}  // namespace

TEST(GatewayLoginWindow, TheFormRemembersTheAddressAndRefusesABlankPassword) {
  ZORVIK_REQUIRE_WX_APP();
  {
    Connector remembered("bob@example.test");
    ZVMLoginPanel* panel = remembered.window->GetLoginPanel();
    EXPECT_EQ("bob@example.test", panel->emailField->GetValue().ToStdString());
    EXPECT_TRUE(panel->rememberBox->GetValue());
    remembered.window->Show();
    PumpUntil([&] { return wxWindow::FindFocus() == panel->passwordField; });

    DialogRecorder dialogs;
    panel->passwordField->ChangeValue("   ");
    panel->rememberBox->SetValue(false);
    Click(panel, ZVMLoginPanel::kLoginId);
    PumpPending();
    EXPECT_EQ(std::vector<std::string>{"Missing Information"}, dialogs.titles);
    EXPECT_EQ(0, remembered.ticketRequests);
    EXPECT_EQ("", std::string(remembered.settings.GetString(kGatewayUserNameKey).c_str()));
  }
  Connector empty("");
  EXPECT_EQ("", empty.window->GetLoginPanel()->emailField->GetValue().ToStdString());
  EXPECT_FALSE(empty.window->GetLoginPanel()->rememberBox->GetValue());
}

TEST(GatewayLoginWindow, ARefusedLoginShowsTheServicesMessageAndEnablesTheFormAgain) {
  ZORVIK_REQUIRE_WX_APP();
  Connector connector("");
  ZVMLoginPanel* panel = connector.window->GetLoginPanel();
  panel->emailField->ChangeValue(" bob@example.test ");
  panel->passwordField->ChangeValue("wrong");
  DialogRecorder dialogs;
  Click(panel, ZVMLoginPanel::kLoginId);
  ASSERT_TRUE(PumpUntil([&] { return !dialogs.titles.empty(); }));
  EXPECT_EQ(std::vector<std::string>{"Login Error"}, dialogs.titles);
  EXPECT_EQ(1, connector.ticketRequests);
  EXPECT_TRUE(panel->IsEnabled());
  EXPECT_TRUE(connector.connection.GetTicket().IsEmpty());
}

TEST(GatewayChooserWindow, ListsFoundServicesFiltersAndConnectsOnDoubleClick) {
  ZORVIK_REQUIRE_WX_APP();
  ECCKeyManager keys;
  ZVGatewayConnection connection;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "chooser");
  auto* chooser = new ZVMGatewayServiceConnectPanel(frame, &connection, frame, keys, [] { return int64_t{100}; });
  std::vector<std::string> chosen;
  frame->Bind(GatewayServiceChosenEvent, [&](wxCommandEvent& event) { chosen.push_back(event.GetString().ToStdString()); });
  ZVMGatewayServiceListBox* list = chooser->GetListBox();

  EXPECT_EQ(1, list->GetItemCount());
  EXPECT_EQ("Searching...", list->GetItemText(0, 2).ToStdString());
  EXPECT_FALSE(chooser->GetConnectButton()->IsEnabled());

  // Parties arrive on the relay's thread; the window hears of them by event.
  ZVGatewayMessage first, second;
  first.address = Address(1);
  first.protocol = ZVGatewayProtocolMatchmaker;
  first.kind = ZVMGatewayChooserModel::kKindVerdict;
  first.contents = Verdict("accounts");
  second.address = Address(2);
  second.protocol = ZVGatewayProtocolMatchmaker;
  second.kind = ZVMGatewayChooserModel::kKindVerdict;
  second.contents = Verdict("Files");
  chooser->OnGatewayMessage(connection, first);
  chooser->OnGatewayMessage(connection, second);
  ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 2; }));
  EXPECT_EQ("10.1.1.1", list->GetItemText(1, 1).ToStdString());
  EXPECT_FALSE(chooser->GetConnectButton()->IsEnabled());

  wxTextCtrl* search = static_cast<wxTextCtrl*>(chooser->FindWindow(ZVMGatewayServiceConnectPanel::kSearchId));
  search->SetValue("FILE");
  PumpPending();
  ASSERT_EQ(1, list->GetItemCount());
  EXPECT_EQ(0, list->GetFirstSelected());
  EXPECT_TRUE(chooser->GetConnectButton()->IsEnabled());

  wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
  activate.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(activate);
  ASSERT_TRUE(PumpUntil([&] { return !chosen.empty(); }));
  EXPECT_EQ(std::vector<std::string>{"Files"}, chosen);
  auto* transport = dynamic_cast<ZXRGatewayTransport*>(GetTransport().get());
  ASSERT_NE(nullptr, transport);
  EXPECT_EQ(Address(2), transport->GetRemoteAddress());
  SetTransport(nullptr);
  frame->Destroy();
  PumpPending();
}
