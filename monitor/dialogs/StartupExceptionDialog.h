// The dialog of a failed start-up: a headline, an explanation, optional
// links, and the buttons "Exit" (wxID_CANCEL), "Retry" (wxID_RETRY) and
// "Restart First Time Setup" (wxID_OK) as the caller offers them. It only
// presents; the caller acts on the result.
//
// With a failure to show, "Click here for detailed error information" opens
// a new "Error Details" window (a child of this dialog, destroyed when
// closed) at each click, and the help link names the failure's server code
// (else its code string) on the maker's redirect page. Links open through
// the URL opener, never by themselves.
#ifndef ZORVIK_MONITOR_DIALOGS_STARTUPEXCEPTIONDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_STARTUPEXCEPTIONDIALOG_H

#include <wx/hyperlink.h>

#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/IUrlOpener.h"

class ZVException;
class ZVMDebugDialog;

class StartupExceptionDialog : public RepairDialogBase {
 public:
  static constexpr int kDetailsLinkId = 10082;

  // Texts are UTF-8; exception, linkAddress and linkText may be null (the
  // exception is not owned and outlives the dialog). opener: null opens in
  // the desktop's browser.
  StartupExceptionDialog(wxWindow* parent, const char* headline, const char* explanation, bool showRestartSetup,
                         const ZVException* exception, const char* linkAddress, const char* linkText, bool showRetry,
                         bool showMoreInformation, IUrlOpener* opener = nullptr);

  void OnDetailsLink(wxHyperlinkEvent& event);
  void OnRetry(wxCommandEvent& event);

  // The address of the help link ("Click here for more information about
  // this error") for a failure.
  static CStr HelpAddressFor(const ZVException& exception);

 private:
  wxHyperlinkCtrl* AddLink(wxWindowID id, const wxString& label, const CStr& address);

  const ZVException* exception_;
  XdgUrlOpener ownOpener_;
  IUrlOpener* opener_;
};

#endif  // ZORVIK_MONITOR_DIALOGS_STARTUPEXCEPTIONDIALOG_H
