// The behaviour of the dialog that takes the service account's new password
// after it was changed elsewhere: the trimmed text goes into the service's
// configuration (marked modified, so it is really written) and is saved.
// An empty text is refused: a blank secret means "unchanged" on the wire.
// The password never reaches a trace line or a message.
#ifndef ZORVIK_MONITOR_MODEL_PASSWORDCHANGEDMODEL_H
#define ZORVIK_MONITOR_MODEL_PASSWORDCHANGEDMODEL_H

#include "core/CStr.h"

class IZVManager;
class IUserPrompter;

class PasswordChangedModel {
 public:
  PasswordChangedModel(IZVManager& manager, IUserPrompter& prompter) : manager_(manager), prompter_(prompter) {}

  static const char* Explanation();

  // OK: true when the password was handed to the service and saved (the
  // dialog ends with OK); false after "Please enter your new password." for
  // an empty field. Manager failures reach the caller.
  bool Submit(const CStr& text);

 private:
  IZVManager& manager_;
  IUserPrompter& prompter_;
};

#endif  // ZORVIK_MONITOR_MODEL_PASSWORDCHANGEDMODEL_H
