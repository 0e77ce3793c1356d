// The validator of entry fields that hold a path on the service's machine.
// Mode 1: the path must be an existing folder there (asked through the
// manager); mode 2: the path must not hold a character the service cannot
// use (ForbiddenPathCharacterMessage). A refused text is told in a message
// box and the field takes the focus back. The validator moves no data.
#ifndef ZORVIK_MONITOR_DIALOGS_ZVMPATHVALIDATOR_H
#define ZORVIK_MONITOR_DIALOGS_ZVMPATHVALIDATOR_H

#include <wx/valtext.h>

#include <cstdint>

class IUserPrompter;
class IZVManager;

class ZVMPathValidator : public wxTextValidator {
 public:
  static constexpr int32_t kExistingFolder = 1;
  static constexpr int32_t kNoForbiddenCharacters = 2;

  // prompter null: the toolkit's message box.
  ZVMPathValidator(int32_t mode, IZVManager* manager, IUserPrompter* prompter = nullptr);
  ZVMPathValidator(const ZVMPathValidator& other) = default;

  wxObject* Clone() const override { return new ZVMPathValidator(*this); }
  bool Validate(wxWindow* parent) override;

 private:
  int32_t mode_;
  IZVManager* manager_;
  IUserPrompter* prompter_;
};

#endif  // ZORVIK_MONITOR_DIALOGS_ZVMPATHVALIDATOR_H
