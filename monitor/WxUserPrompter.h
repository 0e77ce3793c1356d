// The production prompter: a message box, the toolkit's text entry and file
// and folder choosers (see monitor/model/IUserPrompter.h). A window test
// answers these dialogs with wxTEST_DIALOG.
//
// The message box is the toolkit's generic one (a wxGenericMessageDialog):
// the desktop's native box shows no icon and stretches its buttons across
// its width; this one shows the icon asked for beside the text and its
// buttons in the standard row, at their own size.
#ifndef ZORVIK_MONITOR_WXUSERPROMPTER_H
#define ZORVIK_MONITOR_WXUSERPROMPTER_H

#include <wx/msgdlg.h>

#include "monitor/model/IUserPrompter.h"

// The message box ShowMessage shows. The toolkit's generic box makes its
// controls only when shown modally: Build makes them before (for a window
// shown without a modal loop, or looked at first).
class ZVMMessageBox : public wxGenericMessageDialog {
 public:
  using wxGenericMessageDialog::wxGenericMessageDialog;
  void Build();
  int ShowModal() override;

 private:
  bool built_ = false;
};

// A message box as ShowMessage shows it, built, not shown yet; the caller
// owns it.
ZVMMessageBox* CreateMessageBox(wxWindow* parent, const CStr& text, const CStr& caption, PromptButtons buttons,
                                PromptIcon icon);

class WxUserPrompter : public IUserPrompter {
 public:
  // parent: the window the dialogs belong to; may be null.
  explicit WxUserPrompter(wxWindow* parent) : parent_(parent) {}

  PromptAnswer ShowMessage(const CStr& text, const CStr& caption, PromptButtons buttons, PromptIcon icon) override;
  std::optional<CStr> AskText(const CStr& message, const CStr& caption, const CStr& initial, bool password) override;
  std::optional<CStr> ChooseFile(const CStr& message, const CStr& startFolder, const CStr& wildcard,
                                 bool forSaving) override;
  std::optional<CStr> ChooseFolder(const CStr& message, const CStr& startFolder) override;
  // A dialog of its own: the text above a Cancel button, stepped by a
  // one-second timer while it runs modally.
  bool ShowWaitNotice(const CStr& text, const CStr& caption,
                      const std::function<std::optional<CStr>()>& step) override;

 private:
  wxWindow* parent_;
};

#endif  // ZORVIK_MONITOR_WXUSERPROMPTER_H
