// The layout the two share-credential dialogs share: the explanation, the
// optional read-only share row, user name and password rows (both report
// Enter) and the OK and Cancel row, fitted to the dialog.
#ifndef ZORVIK_MONITOR_DIALOGS_SHARECREDENTIALROWS_H
#define ZORVIK_MONITOR_DIALOGS_SHARECREDENTIALROWS_H

#include <wx/string.h>

class wxButton;
class wxDialog;
class wxTextCtrl;

struct ShareCredentialRows {
  wxTextCtrl* userName;
  wxTextCtrl* password;
  wxButton* ok;
};

// uncPath empty: no share row. labelSuffix follows "Username" and "Password".
ShareCredentialRows AddShareCredentialRows(wxDialog* dialog, const wxString& explanation, const wxString& uncPath,
                                           const wxString& labelSuffix, int okId);

#endif  // ZORVIK_MONITOR_DIALOGS_SHARECREDENTIALROWS_H
