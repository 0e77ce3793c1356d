#include "monitor/configure/BucketPanel.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BucketUpgradeDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/DiskPageRules.h"
#include "monitor/model/ZVImages.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

BucketConfig* RequireDisk(BucketConfig* bucket) {
  if (bucket == nullptr) {
    throw ZVException(ZVCode::xAssertFailed, "ZVMConfigureDialog", __LINE__, "BucketPanel::BucketPanel",
                      "xAssertFailed", nullptr, CStr("bucketConfig != NULL"));
  }
  return bucket;
}

const ConfigPageHeader& BucketPageHeader() { return GetConfigPageHeader(ConfigPageClass::Bucket); }

}  // namespace

BucketPanel::BucketPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                         const DiskPageSeams& seams)
    : SettingsPanel(parent, dialog, config, RequireDisk(bucket), nullptr), seams_(seams) {}

const char* BucketPanel::GetTitle() const { return BucketPageHeader().title; }
wxBitmap BucketPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(BucketPageHeader().icon)); }
const char* BucketPanel::GetDescription() const { return ""; }

IUserPrompter& BucketPanel::Prompter() { return DiskPagePrompter(seams_, this, fallbackPrompter_); }

void BucketPanel::CreateControls() {
  SettingsPanel::CreateControls();
  const PictureGroup upgrade = MakePictureGroup(
      this, "Upgrade Online Disk", ZVImages::duparrow32_zpm,
      "This online disk uses an older format. Zorvik Server Dazived 2.0 and later supports a newer format with "
      "additional features. You can upgrade this disk to the Zorvik Server Dazived 2.0 format to enable these "
      "features. Note: This may take several hours to complete for a large online disk.");
  AddGroupButton(upgrade, kUpgradeId, "Upgrade to Zorvik 2.0 Online Disk");
  upgradeGroup_ = upgrade.box;
  upgradeGroup_->SetMinSize(450, -1);
  content_->Add(upgradeGroup_, 0, wxEXPAND);
  content_->AddSpacer(5);

  const PictureGroup disconnect = MakePictureGroup(
      this, "Disconnect Online Disk", ZVImages::connect_creating_zpm,
      "If you no longer need to access this online disk on this computer you can disconnect it. Any disk settings "
      "and backup job configurations will be lost.  Your remote data will not be affected.");
  AddGroupButton(disconnect, kDisconnectId, "Disconnect Online Disk");
  disconnectGroup_ = disconnect.box;
  disconnectGroup_->SetMinSize(450, -1);
  content_->Add(disconnectGroup_, 0, wxEXPAND);
  content_->AddSpacer(5);

  const PictureGroup remove = MakePictureGroup(this, "Delete Online Disk", ZVImages::cancel32_zpm, kDiskDeleteText);
  confirmation_ = AddConfirmationRow(remove, kDeleteId, "Delete this online disk and files");
  remove.box->SetMinSize(450, -1);
  content_->Add(remove.box, 0, wxEXPAND);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDisconnectBucket(); }, kDisconnectId);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDeleteBucket(); }, kDeleteId);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUpgradeBucket(); }, kUpgradeId);
}

bool BucketPanel::TransferDataToWindow() {
  const int32_t type = GetBucketTypeFromName(bucket_->bucketName.GetValue().c_str(),
                                             bucket_->accessKey.GetValue().c_str(), bucket_->accountType.GetNumber());
  content_->Show(upgradeGroup_, type == btLegacy, true);
  Layout();
  title_->SetLabel(Utf8ToWx(bucket_->GetDisplayName()) + " Online Disk");
  description_->SetLabel(Utf8ToWx(GetOnlineDiskDescription(*bucket_)));
  description_->Wrap(460);
  Layout();
  return true;
}

void BucketPanel::OnDisconnectBucket() {
  const PromptAnswer answer = Prompter().ShowMessage(
      "Are you sure you want to remove this online disk from the configuration?  Any disk settings and backup job "
      "configurations will be lost.  Your remote data will not be affected.",
      "Confirmation Needed", PromptButtons::OkCancel, PromptIcon::Question);
  if (answer == PromptAnswer::Ok) dialog_->RemoveBucket(bucket_);
}

void BucketPanel::OnDeleteBucket() {
  if (!ConfirmTypedDelete(Prompter(), WxToUtf8(confirmation_->GetValue()), kDiskDeleteQuestions)) return;
  ZVMConfigureDialog* dialog = dialog_;
  try {
    DeleteConnectedDisk(*dialog->GetManager(), *bucket_, [dialog](BucketConfig& disk) {
      return dialog->RemoveBucket(&disk);
    });
    dialog->NoteActionSent();
  } catch (ZVException& e) {
    // The disk has left the configuration: after the refresh it is listed
    // as a disconnected disk, whose page can try the deletion again.
    ReportPageCallFailure(*dialog, seams_.reporter, e, "BucketPanel::OnDeleteBucket", 3,
                          "An unexpected error while deleting the online disk", "Unable to delete the online disk");
  }
}

void BucketPanel::OnUpgradeBucket() {
  BucketUpgradeDialog upgrade(this, "Upgrade Online Disk", "dialogBox", seams_.prompter);
  upgrade.SetDiskName(bucket_->GetDisplayName());
  if (upgrade.ShowModal() != wxID_OK) return;
  const UpgradeEntries& results = upgrade.GetResults();
  dialog_->UpgradeBucket(bucket_, UpgradeStorageName(results.name, *bucket_), results.highSecurity, results.password,
                         results.encryptNames, results.deleteOld);
}
