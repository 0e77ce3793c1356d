#include "monitor/wizard/SyncSetupPages.h"

#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/SyncFoldersMiniPanel.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"
#include "monitor/wizard/SetupStartPage.h"

namespace {

constexpr const char* kSyncIntroduction =
    "Add new sync folders or select existing ones.  Any existing sync folders on this online disk can be checked "
    "below to enable syncing to this computer.";

SyncFoldersMiniPanel* MakeSyncPanel(wxWindow* parent, ZVMSetupWizard& wizard) {
  auto* panel = new SyncFoldersMiniPanel(parent, &wizard.GetPrompter());
  panel->SetName("panel");
  panel->SetId(SyncFoldersMiniPanel::kListId);
  panel->SetWindowStyleFlag(panel->GetWindowStyleFlag() | wxTAB_TRAVERSAL);
  return panel;
}

}  // namespace

// --- page 17 -------------------------------------------------------------------------------------------

SyncPage::SyncPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {}

wxBitmap SyncPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::filesync_zpm)); }

void SyncPage::CreateControls() {
  CreatePageHeader();
  contentSizer->Add(CreateStaticText(this, wxID_ANY, kSyncIntroduction, 8, 0, 600), 0, wxALL, 20);
  syncFoldersMiniPanel = MakeSyncPanel(this, *wizard);
  contentSizer->Add(syncFoldersMiniPanel, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 20);
}

bool SyncPage::TransferDataToWindow() {
  ZV_ASSERT_TEXT(syncFoldersMiniPanel != nullptr, "syncFoldersMiniPanel != NULL");
  for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
    if (b->syncFolders == nullptr) continue;
    if (b->bucketConfig == nullptr) {
      wizard->GetPrompter().ShowMessage(
          "Zorvik Server Dazived encountered an error during setup; please contact Zorvik Server Dazived Support for "
          "more information.",
          "Unexpected Setup Error", PromptButtons::Ok, PromptIcon::Error);
      return true;
    }
    syncFoldersMiniPanel->SetSyncFolders(manager, b->bucketConfig->bucketID.GetValue(), *b->syncFolders);
  }
  return true;
}

bool SyncPage::TransferDataFromWindow() {
  ZV_ASSERT_TEXT(syncFoldersMiniPanel != nullptr, "syncFoldersMiniPanel != NULL");
  for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
    if (b->syncFolders != nullptr) syncFoldersMiniPanel->GetList()->SaveToConfigList(*b->syncFolders);
  }
  return true;
}

// --- page 18 -------------------------------------------------------------------------------------------

SyncSeveralPage::SyncSeveralPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {}

wxBitmap SyncSeveralPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::filesync_zpm)); }

void SyncSeveralPage::CreateControls() {
  CreatePageHeader();
  contentSizer->Add(CreateStaticText(this, wxID_ANY, kSyncIntroduction, 8, 0, 600), 0, wxALL, 20);
  notebook_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
  contentSizer->Add(notebook_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 20);
}

SyncFoldersMiniPanel* SyncSeveralPage::GetTabPanel(size_t i) const {
  if (i >= notebook_->GetPageCount()) return nullptr;
  return dynamic_cast<SyncFoldersMiniPanel*>(notebook_->GetPage(i)->FindWindow(SyncFoldersMiniPanel::kListId));
}

bool SyncSeveralPage::TransferDataToWindow() {
  auto* notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
  contentSizer->Replace(notebook_, notebook);
  notebook_->Destroy();
  notebook_ = notebook;
  for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
    if (b->syncFolders == nullptr) continue;
    auto* tab = new wxPanel(notebook_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    notebook_->AddPage(tab, b->bucketConfig != nullptr ? Utf8ToWx(b->bucketConfig->GetDisplayName()) : wxString(),
                       false);
    SyncFoldersMiniPanel* panel = MakeSyncPanel(tab, *wizard);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND | wxALL, 10);
    tab->SetSizer(sizer);
    ZV_ASSERT_TEXT(b->bucketConfig != nullptr, "bucket->bucketConfig != NULL");
    panel->SetSyncFolders(manager, b->bucketID, *b->syncFolders);
    panel->SetClientData(b);
  }
  Layout();
  return true;
}

bool SyncSeveralPage::TransferDataFromWindow() {
  for (size_t i = 0; i < notebook_->GetPageCount(); ++i) {
    SyncFoldersMiniPanel* syncFoldersMiniPanel = GetTabPanel(i);
    ZV_ASSERT_TEXT(syncFoldersMiniPanel != nullptr, "syncFoldersMiniPanel != NULL");
    // Each tab belongs to the disk it was filled for, and only to it.
    auto* tabDisk = static_cast<WizardBucket*>(syncFoldersMiniPanel->GetClientData());
    for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
      if (b == tabDisk && b->syncFolders != nullptr) syncFoldersMiniPanel->GetList()->SaveToConfigList(*b->syncFolders);
    }
  }
  return true;
}

// --- page 21 -------------------------------------------------------------------------------------------

CompletePage::CompletePage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager, bool addBucketMode)
    : ZVMSetupWizardPage(frame, wizard, manager), addBucketMode_(addBucketMode) {}

wxBitmap CompletePage::GetIcon() { return SetupStartPage::GetStartIcon(); }

void CompletePage::CreateControls() {
  CreatePageHeader();
  auto* grid = new wxFlexGridSizer(2, 20, 5);
  grid->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::apply_zpm))));
  grid->Add(CreateStaticText(this, wxID_ANY,
                             addBucketMode_
                                 ? "You have completed setting up this online disk. You can configure the network "
                                   "drive and automatic backup features for this disk in the configuration dialog."
                                 : "You have completed the initial setup for Zorvik Server Dazived.  Your choices will "
                                   "be applied when you click Finish.  You can use the configuration dialog to make "
                                   "additional changes.",
                             0, 0, 400),
            0, wxALIGN_CENTER_VERTICAL);
  contentSizer->Add(grid, 0, wxALL, 20);
}
