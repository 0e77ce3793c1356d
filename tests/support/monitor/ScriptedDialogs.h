// Answers the modal dialogs a window opens, in order, without showing them:
// each step sees the dialog (already built) and returns the code ShowModal
// gives back. A dialog with no step left fails the test and is cancelled.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_SCRIPTEDDIALOGS_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_SCRIPTEDDIALOGS_H

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class ScriptedDialogs : public wxModalDialogHook {
 public:
  ScriptedDialogs() { Register(); }
  ~ScriptedDialogs() override { Unregister(); }

  std::deque<std::function<int(wxDialog*)>> steps;
  std::vector<std::string> titles;  // of every dialog opened

 protected:
  int Enter(wxDialog* dialog) override {
    titles.push_back(dialog->GetTitle().ToStdString());
    if (steps.empty()) {
      ADD_FAILURE() << "unexpected dialog: " << titles.back();
      return wxID_CANCEL;
    }
    const std::function<int(wxDialog*)> step = std::move(steps.front());
    steps.pop_front();
    return step(dialog);
  }
  void Exit(wxDialog*) override {}
};

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_SCRIPTEDDIALOGS_H
