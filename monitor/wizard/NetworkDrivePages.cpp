#include "monitor/wizard/NetworkDrivePages.h"

#include <wx/choice.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/DiskPageTransfers.h"
#include "monitor/model/SetupPageRules.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZVFS.h"

namespace {

constexpr const char* kDriveNote = "Network drive support in Windows 2000 requires that the ZVFS driver be installed.";
constexpr const char* kVolumeRule =
    "The volume name must contain only alphanumeric characters, dashes, underscores, and periods.";

DriveControlKind KindFor(const ZVMSetupWizard& wizard) {
  if (wizard.platform != 0) return DriveControlKind::Name;
  if (wizard.windowsVersion > 2 || (wizard.windowsVersion == 2 && ZVFS::IsDriverInstalled())) {
    return DriveControlKind::Letter;
  }
  return DriveControlKind::Note;
}

// The drives in use on the monitor's own machine: none are letters here.
uint32_t MonitorDriveMask() { return 0; }

std::vector<CStr> LetterChoices(IZVManager* manager) {
  uint32_t free = 0;
  try {
    free = static_cast<uint32_t>(manager->GetAvailableDrives());
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "%s", "Unable to ask the service for its free drive letters");
  }
  return SetupDriveLetterChoices(MonitorDriveMask(), free);
}

std::optional<CStr> MonitorHome() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return CStr(home);
}

wxChoice* MakeLetterChoice(wxWindow* parent, const std::vector<CStr>& choices) {
  auto* choice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                              "comboBox");
  for (const CStr& entry : choices) choice->Append(Utf8ToWx(entry));
  return choice;
}

void AddAntiVirusTexts(wxWindow* page, wxSizer* sizer) {
  sizer->Add(CreateStaticText(page, wxID_ANY, "Network Drives and Anti-Virus Software", 8, wxFONTWEIGHT_BOLD, 600), 0,
             wxTOP, 15);
  sizer->Add(CreateStaticText(page, wxID_ANY,
                              "To prevent excess network activity, make sure your anti-virus program is configured not "
                              "to scan any Zorvik Server Dazived network drives.",
                              8, 0, 600),
             0, wxTOP, 3);
}

// The label of the name field on a Mac service or another system.
const char* NameLabel(const ZVMSetupWizard& wizard, bool several) {
  if (wizard.platform == 1) return several ? "Network drive name:" : "Network Drive Name:";
  return several ? "Mount point:" : "Mount Point:";
}

}  // namespace

// --- page 15 -------------------------------------------------------------------------------------------

NetworkDrivePage::NetworkDrivePage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {}

wxBitmap NetworkDrivePage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::nfs_unmount_zpm)); }

void NetworkDrivePage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "Your online disk will be available as a network drive that you can copy files to just "
                             "like a local drive.",
                             8, 0, 600),
            0, wxBOTTOM, 10);
  body->Add(CreateStaticText(this, wxID_ANY, "Settings", 0, wxFONTWEIGHT_BOLD, 600), 0, wxBOTTOM, 5);
  auto* grid = new wxFlexGridSizer(2, 10, 10);
  switch (KindFor(*wizard)) {
    case DriveControlKind::Name:
      grid->Add(new wxStaticText(this, wxID_ANY, NameLabel(*wizard, false)), 0, wxALIGN_CENTER_VERTICAL);
      name_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(250, -1), 0, wxDefaultValidator,
                             "text");
      grid->Add(name_, 0, wxEXPAND);
      break;
    case DriveControlKind::Letter:
      grid->Add(new wxStaticText(this, wxID_ANY, "Network Drive Letter:"), 0, wxALIGN_CENTER_VERTICAL);
      letterChoices_ = LetterChoices(manager);
      letters_ = MakeLetterChoice(this, letterChoices_);
      letters_->SetSelection(std::max(0, FindDriveChoice(letterChoices_, CStr("J"))));
      grid->Add(letters_);
      break;
    case DriveControlKind::Note:
      grid->Add(CreateStaticText(this, wxID_ANY, kDriveNote, 8, 0, 400));
      grid->AddSpacer(0);
      break;
  }
  grid->Add(new wxStaticText(this, wxID_ANY, "Maximum Cache Size:"), 0, wxALIGN_TOP);
  auto* column = new wxBoxSizer(wxVERTICAL);
  cache_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                        "comboBox");
  for (const char* entry : CacheSizeChoices()) cache_->Append(entry);
  cache_->SetStringSelection("5 GB");
  column->Add(cache_);
  column->Add(CreateStaticText(this, wxID_ANY,
                               "Zorvik Server Dazived stores recently accessed files and directories in a local cache "
                               "to minimize network traffic.  You can determine how much space to use for this cache.",
                               8, 0, 400),
              0, wxTOP, 5);
  grid->Add(column);
  body->Add(grid);
  AddAntiVirusTexts(this, body);
}

bool NetworkDrivePage::TransferDataToWindow() {
  WizardBucket* disk = *currentBucket;
  if (letters_ != nullptr) {
    if (disk->driveLetter.IsEmpty()) disk->driveLetter = "J";
    int index = FindDriveChoice(letterChoices_, disk->driveLetter);
    if (index < 0) index = FindDriveChoice(letterChoices_, DefaultDriveLetter(letterChoices_));
    letters_->SetSelection(index);
  }
  if (name_ != nullptr) {
    CStr shown = disk->driveLetter;
    if (shown.IsEmpty()) shown = wizard->macVersion != 0 ? CStr("Zorvik") : ProposedMountPoint(MonitorHome());
    name_->ChangeValue(Utf8ToWx(shown));
  }
  cache_->SetStringSelection(CacheSizeChoiceFor(disk->maxCacheSizeMB));
  return true;
}

bool NetworkDrivePage::TransferDataFromWindow() {
  WizardBucket* disk = *currentBucket;
  if (name_ != nullptr) {
    const CStr text = WxToUtf8(name_->GetValue());
    if (wizard->platform == 1) {
      if (!text.IsEmpty() && !IsValidVolumeName(text.c_str())) {
        wizard->GetPrompter().ShowMessage(kVolumeRule, "Validation Error", PromptButtons::Ok, PromptIcon::Error);
        return false;
      }
    } else if (!text.IsEmpty()) {
      // The mount point is a folder of the service's machine: a folder that
      // cannot be listed counts as missing.
      bool holdsEntries = false;
      try {
        std::unique_ptr<DirectoryList> listing(manager->GetLocalDirectoryListing(text.c_str(), true));
        holdsEntries = listing != nullptr && !listing->IsEmpty();
        if (listing != nullptr) listing->RemoveAll(true);
      } catch (ZVException& e) {
        ZTRACE(4, "Setup: mount point %s not listed: %s", text.c_str(), ZVException::GetSummary(e).c_str());
      }
      if (holdsEntries) {
        wizard->GetPrompter().ShowMessage(
            "The mount point directory exists but already contains files. Choose a different mount point.",
            "Validation Error", PromptButtons::Ok, PromptIcon::Error);
        return false;
      }
    }
    disk->driveLetter = text;
  } else if (letters_ != nullptr) {
    disk->driveLetter = WxToUtf8(letters_->GetStringSelection());
  }
  disk->maxCacheSizeMB = CacheSizeMegabytes(WxToUtf8(cache_->GetStringSelection()));
  return true;
}

// --- page 16 -------------------------------------------------------------------------------------------

NetworkDriveSeveralPage::NetworkDriveSeveralPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {}

wxBitmap NetworkDriveSeveralPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::nfs_unmount_zpm)); }

void NetworkDriveSeveralPage::CreateControls() {
  CreatePageHeader();
  contentSizer->Add(CreateStaticText(this, wxID_ANY,
                                     "You have access to the following online disks.  You can access them as a network "
                                     "drive by selecting a drive letter for each disk.",
                                     8, 0, 600),
                    0, wxALL, 20);
  drivesPanel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
  contentSizer->Add(drivesPanel_, 1, wxEXPAND | wxLEFT | wxRIGHT, 20);
  auto* texts = new wxBoxSizer(wxVERTICAL);
  AddAntiVirusTexts(this, texts);
  contentSizer->Add(texts, 0, wxALL, 20);
}

const NetworkDriveSeveralPage::NetworkDriveControls* NetworkDriveSeveralPage::GetRow(const CStr& bucketName) const {
  const auto found = driveControlsByBucket_.find(std::string(bucketName.View()));
  return found == driveControlsByBucket_.end() ? nullptr : &found->second;
}

bool NetworkDriveSeveralPage::TransferDataToWindow() {
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
  auto* scrolled = new wxScrolledWindow(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxHSCROLL | wxVSCROLL, "panel");
  scrolled->SetScrollRate(5, 5);
  auto* panelSizer = new wxBoxSizer(wxVERTICAL);
  panelSizer->SetMinSize(wxSize(120, 280));
  panelSizer->Add(scrolled, 1, wxEXPAND);
  panel->SetSizer(panelSizer);
  driveControlsByBucket_.clear();

  const DriveControlKind kind = KindFor(*wizard);
  auto* grid = new wxFlexGridSizer(3, 10, 5);
  std::vector<CStr> choices;
  std::vector<CStr> sequence;
  size_t nextInSequence = 0;
  if (kind == DriveControlKind::Letter) {
    choices = LetterChoices(manager);
    int without = 0;
    for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
      without += b->useAsNetworkDrive && b->driveLetter.IsEmpty();
    }
    sequence = DriveLetterSequence(choices, without);
  }
  for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
    if (!b->useAsNetworkDrive) continue;
    const CStr displayName = b->bucketConfig != nullptr ? b->bucketConfig->GetDisplayName() : CStr();
    NetworkDriveControls controls;
    switch (kind) {
      case DriveControlKind::Name: {
        grid->Add(new wxStaticText(scrolled, wxID_ANY, NameLabel(*wizard, true)), 0, wxALIGN_CENTER_VERTICAL);
        controls.name = new wxTextCtrl(scrolled, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(250, -1), 0,
                                       wxDefaultValidator, "text");
        CStr shown = b->driveLetter;
        if (shown.IsEmpty()) {
          shown = wizard->macVersion != 0 ? displayName : ProposedDiskMountPoint(MonitorHome(), displayName);
        }
        controls.name->ChangeValue(Utf8ToWx(shown));
        grid->Add(controls.name, 0, wxEXPAND);
        break;
      }
      case DriveControlKind::Letter: {
        grid->Add(new wxStaticText(scrolled, wxID_ANY, "Drive letter:"), 0, wxALIGN_CENTER_VERTICAL);
        std::vector<CStr> rowChoices = choices;
        CStr letter = b->driveLetter;
        if (letter.IsEmpty()) {
          letter = nextInSequence < sequence.size() ? sequence[nextInSequence] : CStr(kDriveDisabled);
          ++nextInSequence;
        } else if (FindDriveChoice(rowChoices, letter) < 0) {
          rowChoices.push_back(letter);
        }
        controls.letter = MakeLetterChoice(scrolled, rowChoices);
        controls.letter->SetSelection(FindDriveChoice(rowChoices, letter));
        grid->Add(controls.letter);
        break;
      }
      case DriveControlKind::Note:
        grid->Add(CreateStaticText(scrolled, wxID_ANY, kDriveNote, 8, 0, 300));
        grid->AddSpacer(0);
        break;
    }
    auto* forRow = new wxBoxSizer(wxHORIZONTAL);
    forRow->Add(new wxStaticText(scrolled, wxID_ANY, "for "), 0, wxALIGN_CENTER_VERTICAL);
    forRow->Add(CreateStaticText(scrolled, wxID_ANY, displayName.c_str(), 0, wxFONTWEIGHT_BOLD, 0), 0,
                wxALIGN_CENTER_VERTICAL);
    grid->Add(forRow, 0, wxALIGN_CENTER_VERTICAL);
    driveControlsByBucket_[std::string(b->bucketName.View())] = controls;
  }
  scrolled->SetSizer(grid);
  scrolled->FitInside();

  contentSizer->Replace(drivesPanel_, panel);
  drivesPanel_->Destroy();
  drivesPanel_ = panel;
  Layout();
  return true;
}

bool NetworkDriveSeveralPage::TransferDataFromWindow() {
  std::vector<CStr> values;
  for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
    if (!b->useAsNetworkDrive) continue;
    const NetworkDriveControls* driveControls = GetRow(b->bucketName);
    ZV_ASSERT_TEXT(driveControls != nullptr, "driveControls != NULL");
    CStr value;
    if (driveControls->name != nullptr) {
      value = WxToUtf8(driveControls->name->GetValue());
      if (wizard->platform == 1 && !value.IsEmpty() && !IsValidVolumeName(value.c_str())) {
        wizard->GetPrompter().ShowMessage(kVolumeRule, "Validation Error", PromptButtons::Ok, PromptIcon::Error);
        return false;
      }
    } else if (driveControls->letter != nullptr) {
      value = WxToUtf8(driveControls->letter->GetStringSelection());
    }
    b->driveLetter = value;
    values.push_back(value);
    if (RepeatedDriveValue(values).has_value()) {
      wizard->GetPrompter().ShowMessage("Each network drive must have a unique name.", "Network Drive Name Conflict",
                                        PromptButtons::Ok, PromptIcon::Error);
      return false;
    }
  }
  return true;
}
