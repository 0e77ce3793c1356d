// The configuration dialog's page of an online disk's sync folders: the
// sync folders panel over the disk's syncConfig list of the working copy.
// A disk that gets sync folders and never checked its cache has the check
// switched on (every 120 s), since sync relies on it.
#ifndef ZORVIK_MONITOR_CONFIGURE_SYNCFOLDERPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_SYNCFOLDERPANEL_H

#include "monitor/configure/ZVMConfigurePanel.h"

class IUserPrompter;
class SyncFoldersMiniPanel;

class SyncFolderPanel : public SettingsPanel {
 public:
  // prompter: for the sync folder dialogs; null: the toolkit's boxes.
  SyncFolderPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                  IUserPrompter* prompter = nullptr);

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  SyncFoldersMiniPanel* GetFoldersPanel() const { return folders_; }

 private:
  IUserPrompter* prompter_;
  SyncFoldersMiniPanel* folders_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_SYNCFOLDERPANEL_H
