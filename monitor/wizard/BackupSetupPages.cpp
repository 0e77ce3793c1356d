#include "monitor/wizard/BackupSetupPages.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "backup/BackupSelectionProxy.h"
#include "core/ZXRMethodResponse.h"  // the proxy keeps its replies by value
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPortUsers.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMBackupScheduleMiniPanel.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/SetupPageRules.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMConfiguration.h"
#include "monitor/model/ZVMSetupWizards.h"
#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"
#include "monitor/selection/ZVMBackupSelectionDialog.h"

namespace {

// The backup disk of a first-time wizard (none for another wizard).
WizardBucket* BackupDiskOf(ZVMSetupWizard* wizard) {
  auto* firstTime = dynamic_cast<ZVMFirstTimeSetupWizard*>(wizard);
  return firstTime != nullptr ? firstTime->GetBackupJobBucket() : nullptr;
}

// The combo box's minimum width follows its widest entry: its text and 20
// pixels, or the width the toolkit needs to show it whole beside the box's
// button, when that is more.
void FitChoiceToItems(wxChoice* choice) {
  int widest = 0;
  for (unsigned int i = 0; i < choice->GetCount(); ++i) {
    widest = std::max(widest, choice->GetTextExtent(choice->GetString(i)).GetWidth());
  }
  choice->InvalidateBestSize();
  choice->SetMinSize(wxSize(std::max(widest + 20, choice->GetBestSize().GetWidth()), -1));
}

}  // namespace

void ShowNoBackupDiskMessage(ZVMSetupWizard& wizard) {
  wizard.GetPrompter().ShowMessage("Please contact Zorvik Server Dazived support.", "No Online Disk Available For Backup",
                                   PromptButtons::Ok, PromptIcon::Error);
}

// --- page 20 -------------------------------------------------------------------------------------------

BackupBucketSelectPage::BackupBucketSelectPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {}

wxBitmap BackupBucketSelectPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::trashcan_empty_zpm)); }

void BackupBucketSelectPage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  body->Add(CreateStaticText(this, wxID_ANY, "Please select an online disk to configure your backups on.", 8, 0, 400),
            0, wxBOTTOM, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::trashcan_empty_zpm))), 0,
           wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
  wxArrayString placeholder;
  placeholder.Add("LONGBUCKETNAMEOFTYPE (BASICTYPE 2.0)");
  choice_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, placeholder);
  row->Add(choice_, 0, wxALIGN_CENTER_VERTICAL);
  body->Add(row);
}

bool BackupBucketSelectPage::TransferDataToWindow() {
  choice_->Clear();
  items_.clear();
  for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
    if (!BucketOffersBackup(*b)) continue;
    BucketListItem item;
    const CStr name = b->bucketConfig != nullptr ? b->bucketConfig->GetDisplayName() : CStr();
    item.label = CStrFormat("%s (%s)", name.c_str(), BucketTypeLabel(b->bucketType));
    item.bucket = b;
    items_.push_back(item);
  }
  SortBucketListItems(items_);
  const WizardBucket* backupDisk = BackupDiskOf(wizard);
  int selected = items_.empty() ? -1 : 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    choice_->Append(Utf8ToWx(items_[i].label));
    if (items_[i].bucket == backupDisk) selected = static_cast<int>(i);
  }
  choice_->SetSelection(selected);
  FitChoiceToItems(choice_);
  Layout();
  return true;
}

bool BackupBucketSelectPage::TransferDataFromWindow() {
  const int selection = choice_->GetSelection();
  WizardBucket* selectedBucket =
      selection >= 0 && selection < static_cast<int>(items_.size()) ? items_[static_cast<size_t>(selection)].bucket
                                                                     : nullptr;
  ZV_ASSERT_TEXT(selectedBucket != nullptr, "selectedBucket != NULL");
  for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
    b->SetBackupJob(b == selectedBucket);
  }
  *currentBucket = selectedBucket;
  return true;
}

// --- page 19 -------------------------------------------------------------------------------------------

ExistingBackupsPage::ExistingBackupsPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {
  Bind(wxEVT_BUTTON, &ExistingBackupsPage::OnOptionTextClicked, this, kCreateTextId, kRestoreTextId);
}

wxBitmap ExistingBackupsPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::autobackup_zpm)); }

void ExistingBackupsPage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "Zorvik Server Dazived found existing computer backups on your account.", 8, 0, 600),
            0, wxBOTTOM, 15);
  const struct {
    wxWindowID id;
    const char* title;
    const char* explanation;
  } options[] = {
      {kCreateTextId, "Create a new computer backup",
       "Set up a backup for this computer, without affecting your other computer backups"},
      {kReplaceTextId, "Replace a computer backup",
       "If you have replaced an old computer with a new computer, or re-installed Zorvik Server Dazived on a "
       "computer you have backed up before, select the computer you are replacing in the list below.  The old backup "
       "will be replaced by your new backup.  Any files that were backed up previously will not need to be backed up "
       "again."},
      {kRestoreTextId, "Restore a computer backup",
       "If you are installing Zorvik Server Dazived to restore files from a backup, selecting this option will open "
       "the restore dialog after configuring the application, where you will be able to select the files to "
       "restore."},
  };
  wxRadioButton** radios[] = {&create_, &replace_, &restore_};
  for (size_t i = 0; i < 3; ++i) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    *radios[i] = new wxRadioButton(this, 10115, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   i == 0 ? wxRB_GROUP : 0);
    row->Add(*radios[i], 0, wxRIGHT, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(CreateStaticText(this, options[i].id, options[i].title, 0, wxFONTWEIGHT_BOLD, 0));
    column->Add(CreateStaticText(this, options[i].id, options[i].explanation, 0, 0, 550), 0, wxTOP, 3);
    if (i == 1) {
      choice_ = new wxChoice(this, wxID_ANY);
      column->Add(choice_, 0, wxTOP, 5);
    }
    row->Add(column, 1);
    body->Add(row, 0, wxBOTTOM, 15);
  }
}

void ExistingBackupsPage::OnOptionTextClicked(wxCommandEvent& event) {
  wxRadioButton* radio = event.GetId() == kCreateTextId    ? create_
                         : event.GetId() == kReplaceTextId ? replace_
                                                           : restore_;
  if (radio->IsEnabled()) radio->SetValue(true);
}

bool ExistingBackupsPage::TransferDataToWindow() {
  if (!wizard->EnsureBackupBucket()) {
    ShowNoBackupDiskMessage(*wizard);
    return false;
  }
  WizardBucket* disk = BackupDiskOf(wizard);
  if (disk == nullptr) return true;
  const ExistingBackupsChoice choice = ChooseExistingBackup(disk->backupVaults.get(), disk->replaceBackupGUID,
                                                            wizard->computerName, disk->createNewBackup,
                                                            disk->replaceBackup);
  if (choice.replaceBackup) disk->replaceBackupGUID = choice.selectedGUID;
  choice_->Clear();
  for (const CStr& entry : choice.entries) choice_->Append(Utf8ToWx(entry));
  choice_->SetSelection(choice.selected);
  FitChoiceToItems(choice_);
  disk->createNewBackup = choice.createNewBackup;
  disk->replaceBackup = choice.replaceBackup;
  replace_->Enable(choice.replaceEnabled());
  choice_->Enable(choice.replaceEnabled());
  // One of the two is set; the group clears the others.
  if (choice.createNewBackup) create_->SetValue(true);
  if (choice.replaceBackup) replace_->SetValue(true);
  Layout();
  return true;
}

bool ExistingBackupsPage::TransferDataFromWindow() {
  WizardBucket* disk = BackupDiskOf(wizard);
  if (disk == nullptr) return true;
  disk->createNewBackup = false;
  disk->replaceBackup = false;
  if (create_->GetValue()) {
    disk->createNewBackup = true;
    disk->replaceBackupGUID = CStr();
  } else if (replace_->GetValue() && disk->backupVaults != nullptr) {
    const int selected = choice_->GetSelection();
    int index = 0;
    for (BackupVaultInfo* v = disk->backupVaults->GetHead(); v != nullptr; v = disk->backupVaults->Next(v), ++index) {
      if (index == selected) {
        disk->replaceBackup = true;
        disk->replaceBackupGUID = v->backupGUID;
      }
    }
  }
  if (auto* firstTime = dynamic_cast<ZVMFirstTimeSetupWizard*>(wizard)) {
    firstTime->openRestoreAfterSetup = restore_->GetValue();
  }
  return true;
}

// --- page 14 -------------------------------------------------------------------------------------------

BackupSchedulePage::BackupSchedulePage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {}

wxBitmap BackupSchedulePage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::clock_zpm)); }

void BackupSchedulePage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "Zorvik Server Dazived will backup the files and folders you select automatically. Only "
                             "new or changed files will be uploaded each time a backup runs.",
                             8, 0, 600),
            0, wxBOTTOM, 10);
  body->Add(CreateStaticText(this, wxID_ANY, "Scheduling", 0, wxFONTWEIGHT_BOLD, 0));
  schedule_ = new ZVMBackupScheduleMiniPanel(this, "panel");
  body->Add(schedule_, 0, wxEXPAND | wxBOTTOM, 10);
  body->Add(CreateStaticText(this, wxID_ANY, "Files to Backup", 0, wxFONTWEIGHT_BOLD, 0));
  body->Add(CreateStaticText(this, wxID_ANY, "Check the common folders below that you want to backup on this schedule.",
                             8, 0, 590),
            0, wxBOTTOM, 5);
  list_ = new ZVMBackupDirectoryListCtrl(this, kFoldersId, "listCtrl");
  list_->InsertColumn(0, "Folder", wxLIST_FORMAT_LEFT, 256);
  list_->InsertColumn(1, "Path", wxLIST_FORMAT_LEFT, 256);
  // The list's columns follow its width; they ask for no width of their own
  // (a narrow page area on a small screen).
  list_->SetMinSize(wxSize(200, 120));
  body->Add(list_, 1, wxEXPAND | wxBOTTOM, 5);
  other_ = new wxButton(this, kFoldersId, "Select other folders...", wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, "button");
  body->Add(other_);
  list_->Bind(CheckListToggledEvent, &BackupSchedulePage::OnFolderCheckToggled, this);
  other_->Bind(wxEVT_BUTTON, &BackupSchedulePage::OnSelectOtherFolders, this);
}

bool BackupSchedulePage::TransferDataToWindow() {
  if (!wizard->EnsureBackupBucket()) {
    ShowNoBackupDiskMessage(*wizard);
    return false;
  }
  WizardBucket* disk = BackupDiskOf(wizard);
  if (disk == nullptr || disk->backupJobConfig == nullptr) return true;
  const ConfigBackupSchedule& s = disk->backupJobConfig->schedule;
  schedule_->SetSchedule(s.interval.GetValue(), s.dayOfWeek.GetValue(), s.hourOfDay.GetValue(),
                         s.minOfHour.GetValue());
  ReloadBackupDirectoryListCtrl();
  return true;
}

void BackupSchedulePage::ReloadBackupDirectoryListCtrl() {
  WizardBucket* disk = BackupDiskOf(wizard);
  BackupJobConfig* job = disk != nullptr ? disk->backupJobConfig.get() : nullptr;
  // Shown again before it was left (the dialog's own first transfer): the
  // rows on screen are the job's latest choice.
  if (job != nullptr && job == rowsJob_) list_->SaveToConfigList(job->backupDirectories);
  rowsJob_ = job;
  list_->RemoveAllDirectories();
  if (job != nullptr) FillBackupFolderRows(list_->Rows(), *job);
  list_->SetItemCount(list_->Rows().GetCount());
  list_->Refresh();
  if (commonFoldersAdded_) return;
  // A failure to make the controller reaches the caller; the folders' own
  // failures are traced and the job's rows stay.
  std::unique_ptr<IBackupSelectionController> controller =
      makeController_ ? makeController_() : std::unique_ptr<IBackupSelectionController>(BackupSelectionProxy::Create());
  commonFoldersAdded_ = true;
  try {
    const std::vector<CommonFolderInfo> folders = controller->GetPlatformCommonFoldersList(GetCurrentUserSID().c_str());
    // The folders are those of the service's machine: asked there.
    AddCommonFolderRows(list_->Rows(), folders,
                        [this](const char* path) { return manager->DirectoryExistsUTF8(path); });
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "BackupSchedulePage::ReloadBackupDirectoryListCtrl");
    ZREPORT(3, 2, e, "%s", "Error getting common folders");
  }
  list_->SetItemCount(list_->Rows().GetCount());
  list_->Refresh();
}

void BackupSchedulePage::OnFolderCheckToggled(wxListEvent& event) {
  BackupDirectoryItem* row = list_->Rows().GetRow(static_cast<int32_t>(event.GetIndex()));
  if (row == nullptr) return;
  row->unticked = row->unticked == 0 ? 1 : 0;
  list_->Refresh();
}

void BackupSchedulePage::OnSelectOtherFolders(wxCommandEvent&) {
  WizardBucket* disk = BackupDiskOf(wizard);
  if (disk == nullptr || disk->backupJobConfig == nullptr) return;
  BackupJobConfig& job = *disk->backupJobConfig;
  list_->SaveToConfigList(job.backupDirectories);
  std::unique_ptr<BackupJobConfig> chosen;
  if (chooseFolders_) {
    chosen = chooseFolders_(this, job);
  } else {
    // The dialog reads the job's disk: an empty one while it is open.
    BucketConfig temporaryParent;
    job.bucketConfig = &temporaryParent;
    struct ParentHold {
      BackupJobConfig& job;
      ~ParentHold() { job.bucketConfig = nullptr; }
    } hold{job};
    ZVMBackupSelectionDialog dialog(this, wxID_ANY, "Select Local Files and Folders for Backup", wxDefaultPosition,
                                    wxSize(800, 600), ZVMBackupSelectionDialog::kStyle, "dialogBox");
    dialog.Init(manager, &job);
    if (dialog.ShowModal() == wxID_OK) chosen = dialog.CreateBackupJobConfig();
  }
  if (chosen == nullptr) return;
  MoveConfigListItems(job, *chosen);
  // The rows on screen were saved above; the job's folders are now the
  // dialog's choice, which the reload shows instead of saving the rows again.
  rowsJob_ = nullptr;
  ReloadBackupDirectoryListCtrl();
}

bool BackupSchedulePage::TransferDataFromWindow() {
  WizardBucket* disk = BackupDiskOf(wizard);
  if (disk == nullptr || disk->backupJobConfig == nullptr) return true;
  schedule_->GetSchedule(disk->backupJobConfig->schedule);
  list_->SaveToConfigList(disk->backupJobConfig->backupDirectories);
  if (!disk->createNewBackup && !disk->replaceBackup) disk->createNewBackup = true;
  return true;
}
