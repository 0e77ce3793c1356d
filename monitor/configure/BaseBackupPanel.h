// The pages that hold the backup jobs of one online disk: their common base
// with a group that creates a job from a name and a group that imports a job
// from an exported file, and the simple backup page built from them. Every
// new job goes to the dialog's CreateBackupJobWithConfig with the page's job
// type (0 simple, 1 backup vault); the page itself calls no service.
#ifndef ZORVIK_MONITOR_CONFIGURE_BASEBACKUPPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_BASEBACKUPPANEL_H

#include <cstdint>
#include <memory>

#include "monitor/configure/BackupPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/model/IUserPrompter.h"

class BackupJobConfig;
class wxButton;
class wxCommandEvent;
class wxTextCtrl;

class BaseBackupPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kCreateId = 10091;
  static constexpr wxWindowID kNameId = 10121;
  static constexpr wxWindowID kImportId = 10097;

  BaseBackupPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                  int32_t newJobType, const BackupPageSeams& seams);

  // The create and import groups, into the content sizer.
  void CreateJobControls();

  int32_t GetNewJobType() const { return newJobType_; }
  wxTextCtrl* GetJobNameField() const { return name_; }
  wxButton* GetCreateButton() const { return create_; }
  wxButton* GetImportButton() const { return import_; }

 protected:
  IUserPrompter& Prompter();

  BackupPageSeams seams_;  // a copy: the dialog may be given new seams

 private:
  void OnCreateJob(wxCommandEvent& event);
  void OnImportBackup(wxCommandEvent& event);
  // Hands the job over; the import asks first when it names scripts.
  bool HandOver(BackupJobConfig* job);

  int32_t newJobType_;
  wxTextCtrl* name_ = nullptr;
  wxButton* create_ = nullptr;
  wxButton* import_ = nullptr;
  std::unique_ptr<IUserPrompter> ownPrompter_;
};

class SimpleBackupPanel : public BaseBackupPanel {
 public:
  SimpleBackupPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                    const BackupPageSeams& seams)
      : BaseBackupPanel(parent, dialog, config, bucket, 0, seams) {}

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_BASEBACKUPPANEL_H
