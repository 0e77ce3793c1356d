// The monitor's one way of showing a failure: a small modal dialog with an
// icon for the severity, a headline, a message, collapsible details that
// can be copied to the clipboard (the report whole: headline, a blank line,
// the details) and the OK button at the bottom. Texts are worked out by
// monitor/model/ErrorReport.h. GUI thread only; every call returns once the
// person closed the dialog.
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMERRORREPORTER_H
#define ZORVIK_MONITOR_DIALOGS_ZVMERRORREPORTER_H

#include <wx/panel.h>

class ZVException;
class wxTextCtrl;
class ZVStaticText;

inline constexpr int kCopyToClipboardId = 10031;

// severity: 0 information, 1 warning, 2 error; text: the caller's headline
// (UTF-8), what the person was doing ("Unable to start backup").
void ReportErrorToUser(int severity, const ZVException& e, const char* text);

// The dialog alone: parent may be null; details null gives no "Details"
// section. Texts are UTF-8.
void ShowErrorDetailsDialog(wxWindow* parent, const char* caption, const char* text, const char* message,
                            const char* details, int severity);

class ZVMErrorPanel : public wxPanel {
 public:
  ZVMErrorPanel(wxWindow* parent, const char* text, const char* message, const char* details, int severity);

  ZVStaticText* GetHeadlineLabel() const { return headline_; }
  ZVStaticText* GetMessageLabel() const { return message_; }  // null when equal to the headline
  wxTextCtrl* GetDetailsText() const { return details_; }     // null without details

 private:
  void OnCopy(wxCommandEvent& event);

  ZVStaticText* headline_ = nullptr;
  ZVStaticText* message_ = nullptr;
  wxTextCtrl* details_ = nullptr;
};

// The dialog of ShowErrorDetailsDialog, not yet shown: for window tests and
// the gallery. The caller shows (ShowModal) and destroys it.
class wxDialog;
wxDialog* MakeErrorDetailsDialog(wxWindow* parent, const char* caption, const char* text, const char* message,
                                 const char* details, int severity);

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMERRORREPORTER_H
