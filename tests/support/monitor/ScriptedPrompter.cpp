#include "tests/support/monitor/ScriptedPrompter.h"

#include <gtest/gtest.h>

PromptAnswer ScriptedPrompter::ShowMessage(const CStr& text, const CStr& caption, PromptButtons buttons,
                                           PromptIcon icon) {
  asked.push_back({"message", text.c_str(), caption.c_str()});
  icons.push_back(icon);
  if (messageAnswers.empty()) {
    ADD_FAILURE() << "unexpected message box: " << text.c_str();
    return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
  }
  const PromptAnswer answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

std::optional<CStr> ScriptedPrompter::NextText(const char* kind, const CStr& message, const CStr& caption) {
  asked.push_back({kind, message.c_str(), caption.c_str()});
  if (textAnswers.empty()) {
    ADD_FAILURE() << "unexpected " << kind << " question: " << message.c_str();
    return std::nullopt;
  }
  const std::optional<std::string> answer = textAnswers.front();
  textAnswers.pop_front();
  if (!answer) return std::nullopt;
  return CStr(*answer);
}

std::optional<CStr> ScriptedPrompter::AskText(const CStr& message, const CStr& caption, const CStr&, bool password) {
  return NextText(password ? "password" : "text", message, caption);
}

std::optional<CStr> ScriptedPrompter::ChooseFile(const CStr& message, const CStr&, const CStr&, bool forSaving) {
  return NextText(forSaving ? "save" : "file", message, CStr());
}

std::optional<CStr> ScriptedPrompter::ChooseFolder(const CStr& message, const CStr&) {
  return NextText("folder", message, CStr());
}

bool ScriptedPrompter::ShowWaitNotice(const CStr& text, const CStr& caption,
                                      const std::function<std::optional<CStr>()>& step) {
  asked.push_back({"notice", text.c_str(), caption.c_str()});
  icons.push_back(PromptIcon::Information);
  for (int second = 0; second < 1000; ++second) {
    if (second == noticeCancelAfter) return false;
    if (noticeSecond) noticeSecond();
    const std::optional<CStr> next = step();
    if (!next.has_value()) return true;
    noticeTexts.emplace_back(next->c_str());
  }
  ADD_FAILURE() << "a wait notice that never ends: " << text.c_str();
  return false;
}
