// A prompter for model tests: records every question and answers from
// queues the test fills. A question with no answer queued fails the test
// and answers as closing the dialog would (Cancel, or none).
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_SCRIPTEDPROMPTER_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_SCRIPTEDPROMPTER_H

#include <deque>
#include <string>
#include <vector>

#include "monitor/model/IUserPrompter.h"

class ScriptedPrompter : public IUserPrompter {
 public:
  struct Question {
    std::string kind;  // "message", "text", "password", "file", "save", "folder"
    std::string text;
    std::string caption;
  };

  PromptAnswer ShowMessage(const CStr& text, const CStr& caption, PromptButtons buttons, PromptIcon icon) override;
  std::optional<CStr> AskText(const CStr& message, const CStr& caption, const CStr& initial, bool password) override;
  std::optional<CStr> ChooseFile(const CStr& message, const CStr& startFolder, const CStr& wildcard,
                                 bool forSaving) override;
  std::optional<CStr> ChooseFolder(const CStr& message, const CStr& startFolder) override;

  std::deque<PromptAnswer> messageAnswers;
  // Answers of text, password, file and folder questions; none = cancelled.
  std::deque<std::optional<std::string>> textAnswers;
  std::vector<Question> asked;
  std::vector<PromptIcon> icons;

 private:
  std::optional<CStr> NextText(const char* kind, const CStr& message, const CStr& caption);
};

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_SCRIPTEDPROMPTER_H
