// The dialogs' button rows in the desktop's one order: the toolkit's standard
// button sizer's, whatever the buttons are called.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor/dialogs/ChangeNetworkShareDialog.h"
#include "monitor/dialogs/GenericPasswordDialog.h"
#include "monitor/dialogs/PasswordChangedDialog.h"
#include "monitor/dialogs/PasswordPromptDialog.h"
#include "monitor/dialogs/ZVMMultilineTextDialog.h"
#include "monitor/dialogs/ZVMProxyDialog.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The shown buttons of a window, left to right.
std::vector<std::string> ButtonRow(wxWindow* window) {
  std::vector<std::pair<int, std::string>> found;
  std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
    for (wxWindow* child : w->GetChildren()) {
      if (auto* button = dynamic_cast<wxButton*>(child); button != nullptr && button->IsShown()) {
        found.emplace_back(button->GetScreenPosition().x, std::string(button->GetLabel().utf8_str()));
      }
      walk(child);
    }
  };
  walk(window);
  std::sort(found.begin(), found.end());
  std::vector<std::string> labels;
  for (const auto& entry : found) labels.push_back(entry.second);
  return labels;
}

// The standard sizer's order of the roles "affirmative", "cancel" and
// "negative".
std::vector<std::string> StandardRoleOrder() {
  WindowPtr<wxDialog> dialog(new wxDialog(nullptr, wxID_ANY, "order"));
  auto* row = new wxStdDialogButtonSizer();
  row->SetAffirmativeButton(new wxButton(dialog.get(), wxID_ANY, "affirmative"));
  row->SetCancelButton(new wxButton(dialog.get(), wxID_ANY, "cancel"));
  row->SetNegativeButton(new wxButton(dialog.get(), wxID_ANY, "negative"));
  row->Realize();
  dialog->SetSizerAndFit(row);
  dialog->Show();
  dialog->Layout();
  PumpPending();
  return ButtonRow(dialog.get());
}

// The labels in the standard order, from their roles.
std::vector<std::string> InStandardOrder(const std::map<std::string, std::string>& labelOfRole) {
  std::vector<std::string> labels;
  for (const std::string& role : StandardRoleOrder()) {
    auto found = labelOfRole.find(role);
    if (found != labelOfRole.end()) labels.push_back(found->second);
  }
  return labels;
}

std::vector<std::string> ShownRow(wxDialog* dialog) {
  dialog->Show();
  dialog->Layout();
  PumpPending();
  return ButtonRow(dialog);
}

}  // namespace

TEST(ButtonOrder, EveryDialogRowFollowsTheStandardSizer) {
  ZORVIK_REQUIRE_WX_APP();
  FakeManager manager;
  ScriptedPrompter prompter;
  const std::vector<std::string> okCancel = InStandardOrder({{"affirmative", "OK"}, {"cancel", "Cancel"}});
  {
    SCOPED_TRACE("share credentials");
    WindowPtr<GenericPasswordDialog> dialog(new GenericPasswordDialog());
    EXPECT_EQ(okCancel, ShownRow(dialog.get()));
  }
  {
    SCOPED_TRACE("network share");
    ShareAccountLookup lookup;
    lookup.qualify = [](const char*, CStr&) { return false; };
    lookup.ownAccount = [] { return CStr(); };
    WindowPtr<ChangeNetworkShareDialog> dialog(
        new ChangeNetworkShareDialog('z', "//srv/share", &manager, &prompter, lookup));
    EXPECT_EQ(okCancel, ShownRow(dialog.get()));
  }
  {
    SCOPED_TRACE("password prompt");
    WindowPtr<PasswordPromptDialog> dialog(new PasswordPromptDialog(nullptr, "Password required to start",
                                                                    wxDefaultPosition, wxSize(430, 250), "dialogBox",
                                                                    &prompter));
    EXPECT_EQ(InStandardOrder({{"affirmative", "OK"}, {"cancel", "Cancel"}, {"negative", "Clear..."}}),
              ShownRow(dialog.get()));
  }
  {
    SCOPED_TRACE("multi-line text");
    WindowPtr<ZVMMultilineTextDialog> dialog(
        new ZVMMultilineTextDialog(nullptr, "Keys", "Keys, one per line.", "", wxDefaultPosition, wxSize(300, 300),
                                   "dialogBox"));
    EXPECT_EQ(okCancel, ShownRow(dialog.get()));
  }
  {
    SCOPED_TRACE("password changed");
    WindowPtr<PasswordChangedDialog> dialog(new PasswordChangedDialog(&manager, &prompter));
    EXPECT_EQ(InStandardOrder({{"affirmative", "OK"}, {"cancel", "Exit"}}), ShownRow(dialog.get()));
  }
  {
    SCOPED_TRACE("proxy");
    WindowPtr<ZVMProxyDialog> dialog(new ZVMProxyDialog(nullptr, "Network Not Found", "No network.", &prompter));
    EXPECT_EQ(InStandardOrder({{"affirmative", "Verify"}, {"cancel", "Exit"}}), ShownRow(dialog.get()));
  }
}
