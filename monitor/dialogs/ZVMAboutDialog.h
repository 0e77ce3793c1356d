// The about box of the main window: the logo, the product name, the version
// and a link to the maker's web site. The site's address is a setting of the
// monitor's UI-state file ("makerWebSite"); the link opens only an http(s)
// address, through the desktop's opener.
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMABOUTDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_ZVMABOUTDIALOG_H

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include "core/CStr.h"

class GenericConfiguration;
class IUrlOpener;

inline constexpr const char* kMonitorVersionText = "3.23.0.0";
inline constexpr const char* kMakerWebSiteKey = "makerWebSite";
inline constexpr const char* kDefaultMakerWebSite = "https://www.zorvik.com/";

// The site's address from settings (null: the default).
CStr MakerWebSite(const GenericConfiguration* settings);

class ZVMAboutDialog : public wxDialog {
 public:
  // "About Zorvik Server Dazived", 300 x 320.
  explicit ZVMAboutDialog(wxWindow* parent);

  // Builds the box. opener (not owned) opens the link; null: the desktop's
  // own (xdg-open).
  void Init(const wxBitmap& logo, const CStr& webSite, IUrlOpener* opener = nullptr);

 private:
  CStr webSite_;
  IUrlOpener* opener_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMABOUTDIALOG_H
