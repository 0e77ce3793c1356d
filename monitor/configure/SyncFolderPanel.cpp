#include "monitor/configure/SyncFolderPanel.h"

#include "config/BucketConfig.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/SyncFoldersMiniPanel.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"

namespace {
const ConfigPageHeader& SyncFolderHeader() { return GetConfigPageHeader(ConfigPageClass::SyncFolder); }
}  // namespace

SyncFolderPanel::SyncFolderPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                 BucketConfig* bucket, IUserPrompter* prompter)
    : SettingsPanel(parent, dialog, config, bucket, nullptr), prompter_(prompter) {}

const char* SyncFolderPanel::GetTitle() const { return SyncFolderHeader().title; }
wxBitmap SyncFolderPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(SyncFolderHeader().icon)); }
const char* SyncFolderPanel::GetDescription() const { return SyncFolderHeader().description; }

void SyncFolderPanel::CreateControls() {
  SettingsPanel::CreateControls();
  folders_ = new SyncFoldersMiniPanel(this, prompter_);
  folders_->SetName("panel");
  content_->Add(folders_, 1, wxEXPAND | wxRIGHT, 10);
}

bool SyncFolderPanel::TransferDataToWindow() {
  if (bucket_ != nullptr) folders_->SetSyncFolders(dialog_->GetManager(), bucket_->bucketID.GetValue(), bucket_->syncConfig);
  return true;
}

bool SyncFolderPanel::TransferDataFromWindow() {
  if (bucket_ == nullptr) return true;
  folders_->GetList()->SaveToConfigList(bucket_->syncConfig);
  // Marked modified, so that the service takes it with the folders.
  if (!bucket_->syncConfig.IsEmpty() && bucket_->cacheCheckInterval.GetValue() == -1) {
    bucket_->cacheCheckInterval.SetValue(120);
  }
  return true;
}
