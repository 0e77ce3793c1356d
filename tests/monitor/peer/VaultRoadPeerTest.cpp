// The backup vault page in the configuration dialog on the real service on
// the object-storage peer: the disk's vault is deleted after the typed
// confirmation, the disk then offers to set up automatic backup, and a new
// vault made for the remaining vault job shows as this computer's vault.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "ServicePeerFixture.h"
#include "config/GlobalConfig.h"
#include "monitor/configure/BackupPageSeams.h"
#include "monitor/configure/BackupVaultPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "service/ServiceStatusFile.h"
#include "support/ClosedPort.h"
#include "support/MonitorServiceLink.h"
#include "support/monitor/ManualTimerSource.h"
#include "support/monitor/ScriptedPrompter.h"
#include "support/monitor/WxTestApp.h"

namespace {

using namespace service_peer;

class VaultRoadTest : public ServicePeerFixture {};

// The label of the selected tree node.
std::string SelectedVaultLabel(ZVMConfigureDialog& dialog) {
  return dialog.GetTree()->GetItemText(dialog.GetTree()->GetSelection()).utf8_string();
}

// Refreshes from the service until the disk's vault GUID is set or empty
// as wanted, each time after the lister's answer (one link call at a time).
bool RefreshUntilVault(ZVMConfigureDialog& dialog, bool wanted) {
  return PumpUntil(
      [&] {
        if (!dialog.HasListed()) return false;
        dialog.RefreshConfiguration(nullptr);
        return dialog.GetWorkingCopy()->buckets.GetHead()->blockBackupGUID.GetValue().IsEmpty() != wanted;
      },
      std::chrono::seconds(60));
}

TEST_F(VaultRoadTest, DeletedVaultLeavesTheSetupNodeAndANewOneIsThisComputers) {
  ZORVIK_REQUIRE_WX_APP();
  WriteEndpoints();
  WriteSettings();
  if (HasFatalFailure()) return;
  const int port = ClosedPort();
  ASSERT_TRUE(service.Start({"--pseudoservice", "--settings=" + Own("settings.xml").string(), "--localEndpoint",
                             "--servicePort=" + std::to_string(port)}));
  ASSERT_TRUE(service.WaitForStatus(kServiceStatusOK, "running", seconds(90))) << service.StandardError();

  MonitorServiceLink link(service.DataFolder(), port);
  IZVManager& manager = link.Manager();
  manager.EnableAllBackups(false);

  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  services.time = &timers;
  WindowPtr<ZVMConfigureDialog> dialog(
      new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services));
  ScriptedPrompter prompter;
  std::vector<std::string> reports;
  BackupPageSeams seams;
  seams.prompter = &prompter;
  seams.reporter = [&reports](int, const ZVException& e, const char* text) {
    reports.push_back(std::string(text) + ": " + e.GetErrorDetails().c_str());
  };
  AddBackupPageCreators(*dialog, seams);
  dialog->Init(&manager);
  dialog->Show();
  ASSERT_TRUE(PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)));
  const int32_t bucketID = dialog->GetWorkingCopy()->buckets.GetHead()->bucketID.GetValue();

  dialog->SelectPanel(pkBackupVault, bucketID);
  auto* page = dynamic_cast<BackupVaultPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->GetDeleteButton(), nullptr) << SelectedVaultLabel(*dialog);
  page->GetConfirmationField()->ChangeValue("CONFIRM");
  prompter.messageAnswers = {PromptAnswer::Ok};
  wxCommandEvent remove(wxEVT_BUTTON, BackupVaultPanel::kDeleteId);
  remove.SetEventObject(page->GetDeleteButton());
  page->GetDeleteButton()->GetEventHandler()->ProcessEvent(remove);
  ASSERT_TRUE(reports.empty()) << reports[0];
  ASSERT_TRUE(RefreshUntilVault(*dialog, false));
  dialog->SelectPanel(pkBackupVault, bucketID);
  EXPECT_EQ(SelectedVaultLabel(*dialog), "Setup Automatic Backup...");

  // The vault job is still there: the page offers a new vault.
  page = dynamic_cast<BackupVaultPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->GetCreateVaultButton(), nullptr);
  wxCommandEvent create(wxEVT_BUTTON, BackupVaultPanel::kCreateVaultId);
  create.SetEventObject(page->GetCreateVaultButton());
  page->GetCreateVaultButton()->GetEventHandler()->ProcessEvent(create);
  ASSERT_TRUE(reports.empty()) << reports[0];
  ASSERT_TRUE(RefreshUntilVault(*dialog, true));
  ASSERT_TRUE(PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)));
  dialog->SelectPanel(pkBackupVault, bucketID);
  const std::string label = SelectedVaultLabel(*dialog);
  EXPECT_NE(label, "Setup Automatic Backup...");
  EXPECT_EQ(label.size() > 13 ? label.substr(label.size() - 13) : label, " Backup Vault");
  page = dynamic_cast<BackupVaultPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page->GetDeleteButton(), nullptr);
  dialog.reset();
  PumpPending();
}

}  // namespace
