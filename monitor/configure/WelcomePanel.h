// The page the configuration dialog shows when no node of its tree is
// selected, and for every page kind whose page this monitor does not build.
// It has no header and moves no data.
#ifndef ZORVIK_MONITOR_CONFIGURE_WELCOMEPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_WELCOMEPANEL_H

#include "monitor/configure/ZVMConfigurePanel.h"

class WelcomePanel : public ZVMConfigurePanel {
 public:
  using ZVMConfigurePanel::ZVMConfigurePanel;

  void CreateControls() override;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_WELCOMEPANEL_H
