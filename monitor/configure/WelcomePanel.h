// The page the configuration dialog shows when no node of its tree is
// selected, and for every page kind whose page this monitor does not build:
// a greeting, how to use the tree, and four links to the maker's web pages
// (over HTTPS, on the hosts of the program's settings), opened through the
// URL opener. It has no header and moves no data.
#ifndef ZORVIK_MONITOR_CONFIGURE_WELCOMEPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_WELCOMEPANEL_H

#include <memory>
#include <vector>

#include "monitor/configure/ZVMConfigurePanel.h"

class IUrlOpener;
class wxGenericHyperlinkCtrl;
class wxHyperlinkEvent;

class WelcomePanel : public ZVMConfigurePanel {
 public:
  // opener: not owned; null: the desktop's browser.
  WelcomePanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, IUrlOpener* opener = nullptr);
  ~WelcomePanel() override;

  void CreateControls() override;

  const std::vector<wxGenericHyperlinkCtrl*>& GetLinks() const { return links_; }

 private:
  void OnLink(wxHyperlinkEvent& event);

  std::unique_ptr<IUrlOpener> ownOpener_;
  IUrlOpener* opener_;
  ZVStaticText* title_ = nullptr;
  ZVStaticText* introduction_ = nullptr;
  std::vector<wxGenericHyperlinkCtrl*> links_;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_WELCOMEPANEL_H
