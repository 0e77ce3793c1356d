// The option panels of the backup selection dialog besides the folder
// options: the information text of the top-level nodes, the panel of a
// folder backed up through its parent, the panel of an excluded folder, the
// panel that adds a network share, and the login of the selected share.
// They only show what the dialog sets and hold the fields it reads; the
// dialog's handlers make the controller calls.
//
// A stored share password never reaches the monitor: the login panel shows
// the user name, an empty masked field and "(stored)" beside it; an unedited
// field goes out empty, which keeps the stored password.
#ifndef ZORVIK_MONITOR_SELECTION_SELECTIONOPTIONPANELS_H
#define ZORVIK_MONITOR_SELECTION_SELECTIONOPTIONPANELS_H

#include "core/CStr.h"
#include "monitor/selection/SelectionPanelBase.h"

class wxCheckBox;
class wxStaticText;
class wxTextCtrl;
class ZVStaticText;

// Texts of the panels wrap at this width.
inline constexpr int kSelectionPanelWrap = 375;

class InformationPanel : public SelectionPanelBase {
 public:
  InformationPanel(wxWindow* parent, IBackupSelectionController* controller);
  void SetText(const char* text);
  wxString GetText() const;

 private:
  ZVStaticText* text_ = nullptr;
};

class ChildFolderPanel : public SelectionPanelBase {
 public:
  static constexpr wxWindowID kExcludeId = 10117;
  ChildFolderPanel(wxWindow* parent, IBackupSelectionController* controller);
  wxCheckBox* ExcludeBox() const { return exclude_; }

 private:
  wxCheckBox* exclude_ = nullptr;
};

class ExcludedFolderPanel : public SelectionPanelBase {
 public:
  ExcludedFolderPanel(wxWindow* parent, IBackupSelectionController* controller);
  void SetExcludedReason(int32_t reason);
  wxString GetText() const;

 private:
  ZVStaticText* text_ = nullptr;
};

// The share fields of both share panels report Enter with this id.
inline constexpr wxWindowID kShareFieldId = 10136;

class AddNetworkSharePanel : public SelectionPanelBase {
 public:
  static constexpr wxWindowID kAddId = 10127;
  AddNetworkSharePanel(wxWindow* parent, IBackupSelectionController* controller);
  // The fields as UTF-8 without trailing blanks.
  CStr GetPath() const;
  CStr GetUserName() const;
  CStr GetPassword() const;
  void Clear();
  wxTextCtrl* PathField() const { return path_; }
  wxTextCtrl* UserField() const { return user_; }
  wxTextCtrl* PasswordField() const { return password_; }

 private:
  wxTextCtrl* path_ = nullptr;
  wxTextCtrl* user_ = nullptr;
  wxTextCtrl* password_ = nullptr;
};

class UpdateNetworkSharePanel : public SelectionPanelBase {
 public:
  static constexpr wxWindowID kTestLoginId = 10128;
  UpdateNetworkSharePanel(wxWindow* parent, IBackupSelectionController* controller);
  // Shows a share's login: the user name and, instead of the password,
  // whether one is stored. Clears both fields' edited marks.
  void SetLogin(const char* userName, bool passwordStored);
  // The fields as UTF-8 without trailing blanks.
  CStr GetUserName() const;
  CStr GetPassword() const;
  // Whether the person changed either field since SetLogin.
  bool IsEdited() const;
  wxTextCtrl* UserField() const { return user_; }
  wxTextCtrl* PasswordField() const { return password_; }
  wxStaticText* StoredLabel() const { return stored_; }

 private:
  wxTextCtrl* user_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxStaticText* stored_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_SELECTIONOPTIONPANELS_H
