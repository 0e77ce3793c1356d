#include "monitor/dialogs/ZVMPathValidator.h"

#include <wx/textctrl.h>

#include <optional>

#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/model/SyncFolderRows.h"

ZVMPathValidator::ZVMPathValidator(int32_t mode, IZVManager* manager, IUserPrompter* prompter)
    : wxTextValidator(wxFILTER_NONE, nullptr), mode_(mode), manager_(manager), prompter_(prompter) {}

bool ZVMPathValidator::Validate(wxWindow* parent) {
  auto* field = wxDynamicCast(GetWindow(), wxTextCtrl);
  if (field == nullptr) return true;
  const CStr text = WxToUtf8(field->GetValue());
  std::optional<CStr> message;
  if (mode_ == kExistingFolder) {
    if (manager_ != nullptr && !manager_->DirectoryExistsUTF8(text.c_str())) {
      message = CStrFormat("%s: Path does not exist.", text);
    }
  } else if (mode_ == kNoForbiddenCharacters) {
    message = ForbiddenPathCharacterMessage(text);
  }
  if (!message) return true;
  WxUserPrompter ownPrompter(parent);
  IUserPrompter& prompter = prompter_ != nullptr ? *prompter_ : ownPrompter;
  prompter.ShowMessage(*message, WxToUtf8(wxGetTranslation("Path Validation Error")), PromptButtons::Ok,
                       PromptIcon::Warning);
  field->SetFocus();
  return false;
}
