// The configuration dialog's page behind "Create an online disk...": a
// button that runs the add-online-disk wizard. The wizard sends the new disk
// to the service; this page has the service save its settings and selects
// the new disk's node once the dialog's tree holds it.
#ifndef ZORVIK_MONITOR_CONFIGURE_ADDBUCKETPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_ADDBUCKETPANEL_H

#include <functional>

#include "monitor/configure/ZVMConfigurePanel.h"

class AddBucketWizardRun;
class IUserPrompter;
class IWizardFeedback;

class AddBucketPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kAddBucketId = 10093;
  // Runs the made wizard: its result (5100, 5101) and the new disk's id.
  using WizardRunner = std::function<int(AddBucketWizardRun& run, int& bucketID)>;

  AddBucketPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config);

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;

  void OnAddBucket(wxCommandEvent& event);
  // The modal run; empty: AddBucketWizardRun::Run.
  void SetWizardRunner(WizardRunner runner) { runner_ = std::move(runner); }
  // The wizard's messages and reports; null: on the screen.
  void SetWizardOutlets(IUserPrompter* prompter, IWizardFeedback* feedback) {
    prompter_ = prompter;
    feedback_ = feedback;
  }

 private:
  WizardRunner runner_;
  IUserPrompter* prompter_ = nullptr;
  IWizardFeedback* feedback_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_ADDBUCKETPANEL_H
