// The configuration dialog as the main window opens it, on the real program
// as a configured service (its local endpoint, the stand-ins of the maker's
// services, two online disks on the storage peer): the dialog shows the
// service's disks, OK sends what a page changed and the service saves it,
// and the settings the service hands the monitor hold no secret but say
// which secrets it keeps.
#include <gtest/gtest.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "monitor/ZVMFrame.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "support/monitor/ManualTimerSource.h"
#include "tests/monitor/service/PeerServiceFixture.h"

namespace {

// Buckets of this test's own on the peer: an advanced one (each run's disk
// is a folder in it) and one of the compatible layout.
constexpr const char* kAdvancedBucket = "zv2-73737373737373737373737373737373-us";
constexpr const char* kCompatBucket = "zorvik-compat-73";
constexpr const char* kDiskKey = "k-73-kept-by-the-service";

// The application page of this test: leaving it renames the computer.
class RenamingPage : public ZVMConfigurePanel {
 public:
  RenamingPage(const ConfigPageArgs& args, ZVMConfigureDialog& dialog)
      : ZVMConfigurePanel(args.parent, &dialog, args.config, args.bucket, args.job) {}
  bool TransferDataFromWindow() override {
    config_->computerName.SetValue(CStr("RENAMED-73"));
    return true;
  }
};

// The labels of the tree's online-disk nodes.
std::vector<std::string> DiskLabels(wxTreeCtrl* tree) {
  std::vector<std::string> labels;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId i = tree->GetFirstChild(tree->GetRootItem(), cookie); i.IsOk();
       i = tree->GetNextChild(tree->GetRootItem(), cookie)) {
    const auto* data = static_cast<const TreeConfigData*>(tree->GetItemData(i));
    if (data != nullptr && data->pageKind == 6) labels.emplace_back(tree->GetItemText(i).utf8_str());
  }
  return labels;
}

class ConfigureDialogOnTheService : public MonitorOnPeerService {
 protected:
  void TearDown() override {
    if (frame != nullptr) frame->Destroy();
    PumpPending();
    SetMonitorManagerSource(nullptr);
    MonitorOnPeerService::TearDown();
  }

  ZVMFrame* frame = nullptr;
};

TEST_F(ConfigureDialogOnTheService, OpensOnTheServicesDisksAndOkSavesWhatAPageChanged) {
  EnsureBucket(kAdvancedBucket);
  EnsureBucket(kCompatBucket);
  MakeService("p");
  const CStr accessKey(peer.Value("S3_ACCESS_KEY").c_str());
  const std::string advancedName = std::string(kAdvancedBucket) + "/" + Key("advanced");
  {
    std::unique_ptr<GlobalConfig> settings = Settings("p");
    settings->computerName.SetValue(CStr("ORIGINAL-73"));
    settings->amazonAccounts.Append(
        ConfigAmazonAccount::Create(CStr("peer"), accessKey, CStr(peer.Value("S3_SECRET_KEY").c_str())));
    auto* advanced = new BucketConfig();
    advanced->bucketName.SetValue(CStr(advancedName.c_str()));
    advanced->accessKey.SetValue(accessKey);
    advanced->accountType.SetValue(atAmazonPersonal);
    advanced->encryptionKey.SetValue(CStr(kDiskKey));
    settings->AddBucket(advanced);
    auto* compat = new BucketConfig();
    compat->bucketName.SetValue(CStr(kCompatBucket));
    compat->accessKey.SetValue(accessKey);
    compat->accountType.SetValue(atAmazonPersonal);
    settings->AddBucket(compat);
    auto* job = new BackupJobConfig();
    job->jobName.SetValue(CStr("Files"));
    job->backupJobType.SetValue(bjtFileLevel);
    compat->AddBackupJob(job);
    service->WriteSettings(*settings);
  }
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  std::unique_ptr<MonitorServiceLink> link = service->Link();

  // What the monitor is handed: no secret, but the disk's key marked kept.
  {
    std::unique_ptr<GlobalConfig> active(link->Manager().GetActiveConfiguration());
    ASSERT_NE(nullptr, active);
    const BucketConfig* advanced = active->FindBucket(advancedName.c_str());
    ASSERT_NE(nullptr, advanced);
    EXPECT_TRUE(advanced->encryptionKey.GetValue().IsEmpty());
    EXPECT_TRUE(advanced->encryptionKey.IsStored());
    EXPECT_TRUE(active->loginAccount.password.GetValue().IsEmpty());
    const BucketConfig* compat = active->FindBucket(kCompatBucket);
    ASSERT_NE(nullptr, compat);
    EXPECT_FALSE(compat->encryptionKey.IsStored()) << "no key: no mark";
  }

  SetMonitorManagerSource([&link]() -> IZVManager* { return &link->Manager(); });
  frame = new ZVMFrame("Zorvik Server Dazived Activity Monitor", wxSize(600, 400), "frame", false, nullptr);
  frame->UpdateForConfig(nullptr);
  ManualTimerSource clock;
  ZVMFrameHooks hooks;
  hooks.time = &clock;
  frame->SetHooks(hooks);

  // In the dialog: the disks' nodes; once the lister of the accounts' disks
  // is done (calls through the link come from one thread at a time), the
  // application page (ours), then OK.
  std::vector<std::string> labels;
  std::function<void(int)> inDialog = [&](int roundsLeft) {
    ZVMConfigureDialog* dialog = frame->GetConfigureDialog();
    if (dialog == nullptr || !dialog->IsModal() || !dialog->HasListed()) {
      if (roundsLeft > 0) {
        wxMilliSleep(50);
        frame->CallAfter([&, roundsLeft] { inDialog(roundsLeft - 1); });
      } else if (dialog != nullptr && dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);  // the checks below fail
      }
      return;
    }
    labels = DiskLabels(dialog->GetTree());
    dialog->SetPageCreator(ConfigPageClass::AppOptions, [](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
      return new RenamingPage(args, d);
    });
    dialog->SelectPanel(2, 0);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dialog->GetOkButton());
    dialog->GetOkButton()->GetEventHandler()->ProcessEvent(ok);
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);  // the page refused: the checks below fail
  };
  frame->CallAfter([&] { inDialog(600); });
  wxCommandEvent configure(wxEVT_MENU, 5022);
  frame->ProcessWindowEvent(configure);
  EXPECT_EQ(nullptr, frame->GetConfigureDialog());

  const std::string advancedLabel =
      std::string(GetDisplayNameFromBucketName(advancedName.c_str(), accessKey.c_str(), atAmazonPersonal).c_str()) +
      " Online Disk";
  EXPECT_EQ((std::vector<std::string>{advancedLabel, std::string(kCompatBucket) + " Online Disk"}), labels);

  // The service saved the new name and kept the key it never sent.
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(nullptr, saved);
  EXPECT_STREQ("RENAMED-73", saved->computerName.GetValue().c_str());
  const BucketConfig* advanced = saved->FindBucket(advancedName.c_str());
  ASSERT_NE(nullptr, advanced);
  EXPECT_STREQ(kDiskKey, advanced->encryptionKey.GetValue().c_str());

  frame->Destroy();
  frame = nullptr;
  PumpPending();
  SetMonitorManagerSource(nullptr);
  link.reset();
  EXPECT_TRUE(service->Stop());
}

}  // namespace
