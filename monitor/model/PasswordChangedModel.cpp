#include "monitor/model/PasswordChangedModel.h"

#include <memory>

#include "config/GlobalConfig.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUserPrompter.h"

const char* PasswordChangedModel::Explanation() {
  return "Your Zorvik Server Dazived password was recently changed.  Please enter your new password to continue.";
}

bool PasswordChangedModel::Submit(const CStr& text) {
  CStr password = text;
  password.TrimLeft(" \t\r\n");
  password.TrimRight(" \t\r\n");
  if (password.IsEmpty()) {
    prompter_.ShowMessage("Please enter your new password.", "Enter your new password", PromptButtons::Ok,
                          PromptIcon::Warning);
    return false;
  }
  std::unique_ptr<GlobalConfig> config(manager_.GetActiveConfiguration());
  config->loginAccount.password.SetValue(password);
  manager_.SetConfig(config.release());
  manager_.SaveConfig(2);
  return true;
}
