// The questions a monitor window asks the person in front of it: message
// boxes, yes/no questions, text and password entry, file and folder choosers.
//
// Windows and their models ask through this interface instead of calling the
// toolkit's dialogs directly, so a model test answers with a scripted
// prompter and a window test still sees the real dialogs (WxUserPrompter in
// monitor/). Texts are UTF-8. Every call runs on the GUI thread and returns
// once the person answered (a wait notice: once its wait is over).
#ifndef ZORVIK_MONITOR_MODEL_IUSERPROMPTER_H
#define ZORVIK_MONITOR_MODEL_IUSERPROMPTER_H

#include <functional>
#include <optional>

#include "core/CStr.h"

enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };

class IUserPrompter {
 public:
  virtual ~IUserPrompter() = default;

  // A message box; closing it without a button answers Cancel (No for
  // YesNo, Ok for a box with only Ok).
  virtual PromptAnswer ShowMessage(const CStr& text, const CStr& caption, PromptButtons buttons,
                                   PromptIcon icon) = 0;
  // One line of text, shown hidden when password is set; none when cancelled.
  virtual std::optional<CStr> AskText(const CStr& message, const CStr& caption, const CStr& initial,
                                      bool password) = 0;
  // A file to open (or to save to when forSaving); wildcard in the toolkit's
  // form ("Text files (*.txt)|*.txt"). None when cancelled.
  virtual std::optional<CStr> ChooseFile(const CStr& message, const CStr& startFolder, const CStr& wildcard,
                                         bool forSaving) = 0;
  virtual std::optional<CStr> ChooseFolder(const CStr& message, const CStr& startFolder) = 0;
  // A notice with a Cancel button that stays while something is waited
  // for: it shows text, then step runs about once a second and answers the
  // notice's next text, or none to close it. True when step closed it, false
  // when the person cancelled (or closed it) first. step must not throw.
  virtual bool ShowWaitNotice(const CStr& text, const CStr& caption,
                              const std::function<std::optional<CStr>()>& step) = 0;
};

#endif  // ZORVIK_MONITOR_MODEL_IUSERPROMPTER_H
