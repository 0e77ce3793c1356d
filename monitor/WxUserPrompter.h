// The production prompter: the toolkit's message box, text entry and file
// and folder choosers (see monitor/model/IUserPrompter.h). A window test
// answers these dialogs with wxTEST_DIALOG.
#ifndef ZORVIK_MONITOR_WXUSERPROMPTER_H
#define ZORVIK_MONITOR_WXUSERPROMPTER_H

#include "monitor/model/IUserPrompter.h"

class wxWindow;

class WxUserPrompter : public IUserPrompter {
 public:
  // parent: the window the dialogs belong to; may be null.
  explicit WxUserPrompter(wxWindow* parent) : parent_(parent) {}

  PromptAnswer ShowMessage(const CStr& text, const CStr& caption, PromptButtons buttons, PromptIcon icon) override;
  std::optional<CStr> AskText(const CStr& message, const CStr& caption, const CStr& initial, bool password) override;
  std::optional<CStr> ChooseFile(const CStr& message, const CStr& startFolder, const CStr& wildcard,
                                 bool forSaving) override;
  std::optional<CStr> ChooseFolder(const CStr& message, const CStr& startFolder) override;

 private:
  wxWindow* parent_;
};

#endif  // ZORVIK_MONITOR_WXUSERPROMPTER_H
