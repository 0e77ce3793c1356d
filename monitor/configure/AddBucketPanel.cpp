#include "monitor/configure/AddBucketPanel.h"

#include <wx/button.h>

#include <memory>

#include "core/ZVException.h"
#include "manager/IZVManager.h"
#include "core/ZorvikTrace.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/wizard/ZVMSetupWizardWindows.h"

namespace {
const ConfigPageHeader& AddBucketHeader() { return GetConfigPageHeader(ConfigPageClass::AddBucket); }
}  // namespace

AddBucketPanel::AddBucketPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config)
    : SettingsPanel(parent, dialog, config, nullptr, nullptr) {}

const char* AddBucketPanel::GetTitle() const { return AddBucketHeader().title; }
wxBitmap AddBucketPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(AddBucketHeader().icon)); }
const char* AddBucketPanel::GetDescription() const { return AddBucketHeader().description; }

void AddBucketPanel::CreateControls() {
  SettingsPanel::CreateControls();
  auto* button = new wxButton(this, kAddBucketId, "Create an Online Disk");
  content_->Add(button, 0, wxALL, 20);
  Bind(wxEVT_BUTTON, &AddBucketPanel::OnAddBucket, this, kAddBucketId);
}

void AddBucketPanel::OnAddBucket(wxCommandEvent&) {
  try {
    IZVManager* manager = dialog_->GetManager();
    std::unique_ptr<AddBucketWizardRun> run = AddBucketWizardRun::Create(dialog_, manager, prompter_, feedback_, dialog_->GetSetupGatewayLink());
    if (run == nullptr) return;
    int bucketID = 0;
    const int result = runner_ ? runner_(*run, bucketID) : run->Run(bucketID);
    run.reset();
    if (result != wxID_OK) return;
    manager->SaveConfig(2);
    dialog_->SelectBucketNode(bucketID);
  } catch (ZVException& e) {
    e.AddStackFrame("ZVMConfigureDialog.cpp", __LINE__, "AddBucketPanel::OnAddBucket");
    ZREPORT(3, 2, e, "%s", "Unable to create the online disk");
    ReportErrorToUser(2, e, "Unable to create the online disk");
  }
}
