// The HTTP proxy panel (server, user name, password) and the modal dialog
// around it that the gateway login shows when the network cannot be reached:
// "Verify" (OK) hands back the entered proxy as one URL, "Exit" (Cancel)
// leaves the URL as it was handed in. A user name holding ":" cannot be
// written in the URL (the first ":" ends the user name): "Verify" refuses it
// and the dialog stays.
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMPROXYDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_ZVMPROXYDIALOG_H

#include <wx/dialog.h>
#include <wx/panel.h>

#include "core/CStr.h"
#include "monitor/WxUserPrompter.h"

class wxTextCtrl;

class ZVMProxyPanel : public wxPanel {
 public:
  explicit ZVMProxyPanel(wxWindow* parent);

  wxTextCtrl* serverField = nullptr;
  wxTextCtrl* userNameField = nullptr;
  wxTextCtrl* passwordField = nullptr;  // characters hidden
};

class ZVMProxyDialog : public wxDialog {
 public:
  // prompter: where the refusal is shown; null: a message box over the
  // dialog.
  ZVMProxyDialog(wxWindow* parent, const wxString& title, const wxString& message,
                 IUserPrompter* prompter = nullptr);

  // The fields from proxyUrl.
  bool TransferDataToWindow() override;
  // proxyUrl from the fields ("http", nothing trimmed); false, after the
  // refusal, for a user name with a colon.
  bool TransferDataFromWindow() override;

  CStr proxyUrl;  // UTF-8; set before showing, read after "Verify"
  ZVMProxyPanel* proxyPanel = nullptr;

 private:
  WxUserPrompter ownPrompter_;
  IUserPrompter* prompter_;
};

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMPROXYDIALOG_H
