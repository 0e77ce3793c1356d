// The encryption page of a compatibility-layout online disk: its header says
// that such a disk cannot be encrypted; nothing else.
#ifndef ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONCOMPATPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONCOMPATPANEL_H

#include "monitor/configure/ZVMConfigurePanel.h"

class EncryptionCompatPanel : public SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;

  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_ENCRYPTIONCOMPATPANEL_H
