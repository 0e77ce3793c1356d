// A prompter for model tests: records every question and answers from
// queues the test fills. A question with no answer queued fails the test
// and answers as closing the dialog would (Cancel, or none).
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_SCRIPTEDPROMPTER_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_SCRIPTEDPROMPTER_H

#include <deque>
#include <functional>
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
  // Recorded as a question of the kind "notice" with its first text; each
  // second of the notice calls noticeSecond (a test moves its clock there)
  // and then step, whose texts go to noticeTexts. The person cancels after
  // noticeCancelAfter seconds (negative: never); a notice still up after
  // 1,000 seconds fails the test.
  bool ShowWaitNotice(const CStr& text, const CStr& caption,
                      const std::function<std::optional<CStr>()>& step) override;

  std::deque<PromptAnswer> messageAnswers;
  // Answers of text, password, file and folder questions; none = cancelled.
  std::deque<std::optional<std::string>> textAnswers;
  std::vector<Question> asked;
  std::vector<PromptIcon> icons;
  std::function<void()> noticeSecond;
  int noticeCancelAfter = -1;
  std::vector<std::string> noticeTexts;

 private:
  std::optional<CStr> NextText(const char* kind, const CStr& message, const CStr& caption);
};

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_SCRIPTEDPROMPTER_H
