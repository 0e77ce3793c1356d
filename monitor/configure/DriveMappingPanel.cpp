#include "monitor/configure/DriveMappingPanel.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikSystemInfo.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/dialogs/ZVMPathValidator.h"
#include "monitor/model/ConfigPageTable.h"

namespace {

const ConfigPageHeader& DriveMappingHeader() { return GetConfigPageHeader(ConfigPageClass::DriveMapping); }

constexpr const char* kCacheText =
    "Zorvik Server Dazived stores recently accessed files and directories locally to minimize network traffic. You "
    "can determine how much local disk space to use for this cache.";
constexpr const char* kBackgroundText =
    "When enabled, Zorvik Server Dazived will quickly copy any new files into the local cache, then upload them in "
    "the background. This makes your network drive faster and easier to use, and also allows Zorvik Server Dazived "
    "to automatically retry any failed uploads.";

}  // namespace

DriveMappingPanel::DriveMappingPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                     BucketConfig* bucket, const DiskPageSeams& seams)
    : SettingsPanel(parent, dialog, config, bucket, nullptr), seams_(seams) {}

const char* DriveMappingPanel::GetTitle() const { return DriveMappingHeader().title; }
wxBitmap DriveMappingPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(DriveMappingHeader().icon)); }
const char* DriveMappingPanel::GetDescription() const { return DriveMappingHeader().description; }

void DriveMappingPanel::CreateControls() {
  SettingsPanel::CreateControls();
  IZVManager* manager = dialog_ != nullptr ? dialog_->GetManager() : nullptr;
  DriveMappingMachine machine;
  machine.platform = manager != nullptr ? manager->GetPlatform() : 2;
  machine.serviceWindowsVersion = manager != nullptr ? manager->GetWindowsVersion() : 0;
  machine.monitorDriverInstalled = seams_.driverInstalled;
  machine.monitorWindowsVersion = seams_.windowsVersion >= 0 ? seams_.windowsVersion : GetWindowsVersion();
  platform_ = machine.platform;
  form_ = ChooseDriveMappingForm(machine);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  switch (form_.firstRow) {
    case DriveMappingForm::FirstRow::NameText:
      row->Add(new wxStaticText(this, wxID_ANY, form_.nameLabel), 0, wxALIGN_CENTER_VERTICAL);
      row->AddSpacer(10);
      name_ = new wxTextCtrl(this, kNameTextId, wxEmptyString, wxDefaultPosition, wxSize(250, -1), 0,
                             ZVMPathValidator(ZVMPathValidator::kNoForbiddenCharacters, manager, seams_.prompter));
      name_->SetMinSize(wxSize(250, -1));
      row->Add(name_, 1, wxALIGN_CENTER_VERTICAL);
      break;
    case DriveMappingForm::FirstRow::LetterList: {
      row->Add(new wxStaticText(this, wxID_ANY, "Network Drive Letter:"), 0, wxALIGN_CENTER_VERTICAL);
      row->AddSpacer(10);
      const int32_t free = manager != nullptr ? manager->GetAvailableDrives() : 0;
      letterChoices_ = DriveLetterChoices(static_cast<uint32_t>(free), seams_.lettersInUse);
      wxArrayString choices;
      for (const CStr& letter : letterChoices_) choices.Add(Utf8ToWx(letter));
      letters_ = new wxComboBox(this, kLetterListId, wxEmptyString, wxDefaultPosition, wxDefaultSize, choices,
                                wxCB_READONLY);
      row->Add(letters_, 0, wxALIGN_CENTER_VERTICAL);
      break;
    }
    case DriveMappingForm::FirstRow::LettersNeedNewerWindows:
      row->Add(new wxStaticText(this, wxID_ANY, "Network Drive mapping requires Windows XP or later"));
      break;
  }
  content_->Add(row, 0, wxEXPAND);
  CreateOptions();

  // The list's choices and the name's edits stop at the page.
  Bind(wxEVT_COMBOBOX, &DriveMappingPanel::OnStopHere, this, kLetterListId);
  Bind(wxEVT_TEXT, &DriveMappingPanel::OnStopHere, this, kNameTextId);
}

void DriveMappingPanel::OnStopHere(wxCommandEvent&) {}

void DriveMappingPanel::CreateOptions() {
  options_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(20);
  auto* cacheRow = new wxBoxSizer(wxHORIZONTAL);
  cacheRow->Add(new wxStaticText(options_, wxID_ANY, "Maximum Cache Size:"), 0, wxALIGN_CENTER_VERTICAL);
  cacheRow->AddSpacer(5);
  cache_ = new wxSpinCtrl(options_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                          1000000, 1000);
  cacheRow->Add(cache_, 0, wxALIGN_CENTER_VERTICAL);
  cacheRow->AddSpacer(5);
  cacheRow->Add(new wxStaticText(options_, wxID_ANY, "MB"), 0, wxALIGN_CENTER_VERTICAL);
  column->Add(cacheRow);
  column->AddSpacer(5);
  column->Add(CreateStaticText(options_, wxID_ANY, kCacheText, 8, 0, 430), 0, wxLEFT, 20);
  column->AddSpacer(20);
  background_ = new wxCheckBox(options_, wxID_ANY, "Upload files in the background for faster performance");
  column->Add(background_);
  column->AddSpacer(5);
  column->Add(CreateStaticText(options_, wxID_ANY, kBackgroundText, 8, 0, 400), 0, wxLEFT, 20);
  column->AddSpacer(20);

  if (form_.driveTypeButtons) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, options_, "Drive Type for all Online Disks");
    wxWindow* boxWindow = box->GetStaticBox();
    wxBoxSizer* boxContent = AddBoxContent(box);
    boxContent->AddSpacer(5);
    removable_ = new wxRadioButton(boxWindow, kRemovableMediaId,
                                   "Removable media device (best overall speed and compatibility with applications)",
                                   wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    boxContent->Add(removable_);
    boxContent->AddSpacer(10);
    nativeNetworkShareRadio_ =
        new wxRadioButton(boxWindow, kNetworkShareId, "Network share (best folder browsing performance)");
    boxContent->Add(nativeNetworkShareRadio_);
    boxContent->AddSpacer(10);
    if (form_.webDavButton) {
      webDav_ = new wxRadioButton(boxWindow, kWebDavId, "WebDAV share (legacy mode)");
      boxContent->Add(webDav_);
      boxContent->AddSpacer(10);
    }
    // The toolkit always keeps one button of a group on: a hidden last one
    // stands for a drive type the page does not show.
    noDriveType_ = new wxRadioButton(boxWindow, wxID_ANY, wxEmptyString);
    noDriveType_->Hide();
    column->Add(box, 0, wxEXPAND);
    column->AddSpacer(10);
  } else if (form_.localhostBox) {
    localhost_ = new wxCheckBox(options_, wxID_ANY, "Use localhost drive mapping for improved compatibility");
    column->Add(localhost_);
    column->AddSpacer(5);
    column->Add(CreateStaticText(options_, wxID_ANY,
                                 "If you encounter errors mapping the network drive, try enabling this option for "
                                 "improved compatibility.",
                                 0, 0, 400),
                0, wxLEFT, 20);
  }
  options_->SetSizer(column);
  content_->Add(options_, 1, wxEXPAND);
}

bool DriveMappingPanel::TransferDataToWindow() {
  if (bucket_ == nullptr || config_ == nullptr) return true;
  DriveMappingFields fields;
  fields.letters = letterChoices_;
  LoadDriveMappingPage(*config_, *bucket_, form_, platform_, fields);
  background_->SetValue(fields.asyncOperations);
  cache_->SetValue(fields.cacheMB);
  if (localhost_ != nullptr) localhost_->SetValue(fields.localhost);
  if (removable_ != nullptr) {
    // A drive type the page cannot show leaves every shown button clear.
    wxRadioButton* shown = fields.driveType == DriveType::RemovableMedia ? removable_
                           : fields.driveType == DriveType::NetworkShare ? nativeNetworkShareRadio_
                           : fields.driveType == DriveType::WebDav       ? webDav_
                                                                         : noDriveType_;
    shown->SetValue(true);
  }
  if (letters_ != nullptr) {
    for (size_t i = letters_->GetCount(); i < fields.letters.size(); ++i) letters_->Append(Utf8ToWx(fields.letters[i]));
    letterChoices_ = fields.letters;
    letters_->SetSelection(fields.letterIndex);
  }
  if (name_ != nullptr) name_->ChangeValue(Utf8ToWx(fields.name));
  return true;
}

bool DriveMappingPanel::TransferDataFromWindow() {
  if (bucket_ == nullptr || config_ == nullptr) return true;
  DriveMappingFields fields;
  fields.asyncOperations = background_->GetValue();
  fields.cacheMB = cache_->GetValue();
  if (localhost_ != nullptr) fields.localhost = localhost_->GetValue();
  if (removable_ != nullptr) {
    fields.driveType = removable_->GetValue()                     ? DriveType::RemovableMedia
                       : nativeNetworkShareRadio_->GetValue()     ? DriveType::NetworkShare
                       : webDav_ != nullptr && webDav_->GetValue() ? DriveType::WebDav
                                                                   : DriveType::None;
  }
  if (letters_ != nullptr) {
    fields.letters = letterChoices_;
    fields.letterIndex = letters_->GetSelection();
  }
  if (name_ != nullptr) fields.name = WxToUtf8(name_->GetValue());
  IZVManager* manager = dialog_ != nullptr ? dialog_->GetManager() : nullptr;
  const FolderHoldsFiles holdsFiles = [manager](const CStr& path) {
    return manager != nullptr && ServiceFolderHoldsFiles(*manager, path);
  };
  CStr message;
  if (StoreDriveMappingPage(*config_, *bucket_, form_, platform_, fields, holdsFiles, message)) return true;
  WxUserPrompter fallback(nullptr);
  IUserPrompter& prompter = seams_.prompter != nullptr ? *seams_.prompter : fallback;
  prompter.ShowMessage(message, kDriveValidationCaption, PromptButtons::Ok, PromptIcon::Error);
  return false;
}
