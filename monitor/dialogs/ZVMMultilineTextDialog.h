// Asks for free text over several lines under an explanatory prompt, which
// wraps to the dialog's width as the dialog is resized. AskLegacyEncryptionKeys
// uses it to collect older encryption keys of an online disk, one per line.
// Results: wxID_OK, wxID_CANCEL.
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMMULTILINETEXTDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_ZVMMULTILINETEXTDIALOG_H

#include "monitor/dialogs/RepairDialogBase.h"

class wxStaticText;
class wxTextCtrl;

class ZVMMultilineTextDialog : public RepairDialogBase {
 public:
  // Keeps its initial size.
  ZVMMultilineTextDialog(wxWindow* parent, const wxString& title, const wxString& prompt, const wxString& initialText,
                         const wxPoint& position, const wxSize& size, const wxString& name);

  wxString GetText() const;
  wxStaticText* GetPrompt() const { return prompt_; }
  wxTextCtrl* GetTextField() const { return text_; }
  void OnSize(wxSizeEvent& event);

 private:
  wxString promptText_;
  wxStaticText* prompt_ = nullptr;
  wxTextCtrl* text_ = nullptr;
};

// "Add Legacy Encryption Keys": the text the person entered (keys one per
// line, as the field holds them), or empty when cancelled.
wxString AskLegacyEncryptionKeys(wxWindow* parent, const wxPoint& position, const wxSize& size);

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMMULTILINETEXTDIALOG_H
