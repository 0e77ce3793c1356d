#include "monitor/configure/DisconnectedBucketPanel.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/configure/BucketPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/DiskPageRules.h"
#include "monitor/model/ZVImages.h"

namespace {

const ConfigPageHeader& FoundDiskHeader() { return GetConfigPageHeader(ConfigPageClass::DisconnectedBucket); }

}  // namespace

const char* DisconnectedBucketPanel::GetTitle() const { return FoundDiskHeader().title; }
wxBitmap DisconnectedBucketPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(FoundDiskHeader().icon)); }
const char* DisconnectedBucketPanel::GetDescription() const { return ""; }

void DisconnectedBucketPanel::CreateControls() {
  SettingsPanel::CreateControls();
  const PictureGroup connect = MakePictureGroup(
      this, "Connect Online Disk", ZVImages::connect_creating_zpm,
      "This online disk is not connected.  You can configure it as a network drive or backup files to it by "
      "connecting it.");
  AddGroupButton(connect, kConnectId, "Connect Online Disk");
  connect.box->SetMinSize(450, -1);
  content_->Add(connect.box, 0, wxEXPAND);
  content_->AddSpacer(5);

  const PictureGroup remove = MakePictureGroup(this, "Delete Online Disk", ZVImages::cancel32_zpm, kDiskDeleteText);
  confirmation_ = AddConfirmationRow(remove, kDeleteId, "Delete this online disk and files");
  remove.box->SetMinSize(450, -1);
  content_->Add(remove.box, 0, wxEXPAND);

  Bind(wxEVT_BUTTON, &DisconnectedBucketPanel::OnConnectBucket, this, kConnectId);
  Bind(wxEVT_BUTTON, &DisconnectedBucketPanel::OnDeleteBucket, this, kDeleteId);
}

bool DisconnectedBucketPanel::TransferDataToWindow() {
  if (bucket_ == nullptr) return true;
  Layout();
  title_->SetLabel(Utf8ToWx(bucket_->GetDisplayName()) + " Online Disk (Disconnected)");
  description_->SetLabel(Utf8ToWx(GetOnlineDiskDescription(*bucket_)));
  description_->Wrap(460);
  Layout();
  return true;
}

void DisconnectedBucketPanel::OnConnectBucket(wxCommandEvent&) {
  if (bucket_ == nullptr) return;
  ZVMConfigureDialog* dialog = dialog_;
  try {
    ConnectFoundDisk(*dialog->GetManager(), *bucket_, DiskPagePrompter(seams_, this, fallbackPrompter_),
                     [dialog](BucketConfig& found) { dialog->AddBucket(&found); });
  } catch (ZVException& e) {
    ReportPageCallFailure(*dialog, seams_.reporter, e, "DisconnectedBucketPanel::OnConnectBucket", 3,
                          "Unable to connect to the online disk.", "Unable to connect to the online disk.");
  }
}

void DisconnectedBucketPanel::OnDeleteBucket(wxCommandEvent&) {
  if (bucket_ == nullptr) return;
  if (!ConfirmTypedDelete(DiskPagePrompter(seams_, this, fallbackPrompter_), WxToUtf8(confirmation_->GetValue()),
                          kDiskDeleteQuestions)) {
    return;
  }
  ZVMConfigureDialog* dialog = dialog_;
  try {
    // Not configured: nothing to remove first. On a personal account the
    // service starts a delete task and answers; its progress shows in the
    // main window.
    dialog->GetManager()->DeleteBucket(bucket_->accountType.GetNumber(), bucket_->bucketName.GetValue().c_str(),
                                       bucket_->accessKey.GetValue().c_str());
    dialog->NoteActionSent();
  } catch (ZVException& e) {
    ReportPageCallFailure(*dialog, seams_.reporter, e, "DisconnectedBucketPanel::OnDeleteBucket", 3,
                          "Unexpected error while deleting online disk", "Unable to delete the online disk");
    if (IsConfigServiceLost(e)) return;
  }
  RefreshAfterPageAction(*dialog, "DisconnectedBucketPanel::OnDeleteBucket");
}
