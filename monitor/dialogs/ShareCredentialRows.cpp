#include "monitor/dialogs/ShareCredentialRows.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/dialogs/ZVMControls.h"

namespace {

const int kFieldId = 10136;

void AddRow(wxDialog* dialog, wxFlexGridSizer* grid, const wxString& label, wxTextCtrl* field) {
  grid->Add(new wxStaticText(dialog, wxID_ANY, label), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
  grid->Add(field, 0, wxEXPAND);
}

}  // namespace

ShareCredentialRows AddShareCredentialRows(wxDialog* dialog, const wxString& explanation, const wxString& uncPath,
                                           const wxString& labelSuffix, int okId) {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxStaticText(dialog, wxID_ANY, explanation);
  text->Wrap(375);
  outer->Add(text, 0, wxALL, 10);
  auto* grid = new wxFlexGridSizer(2, 10, 5);
  grid->AddGrowableCol(1);
  if (!uncPath.empty()) {
    AddRow(dialog, grid, "Network UNC Path:",
           new wxTextCtrl(dialog, kFieldId, uncPath, wxDefaultPosition, wxSize(300, -1), wxTE_READONLY));
  }
  ShareCredentialRows rows{};
  rows.userName = new wxTextCtrl(dialog, kFieldId, wxEmptyString, wxDefaultPosition, wxSize(300, -1),
                                 wxTE_PROCESS_ENTER);
  AddRow(dialog, grid, "Username" + labelSuffix + ":", rows.userName);
  rows.password = new wxTextCtrl(dialog, kFieldId, wxEmptyString, wxDefaultPosition, wxSize(300, -1),
                                 wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  AddRow(dialog, grid, "Password" + labelSuffix + ":", rows.password);
  grid->Add(1, 1);
  rows.ok = new wxButton(dialog, okId, "OK");
  grid->Add(CreateStdButtonRow(rows.ok, new wxButton(dialog, wxID_CANCEL, "Cancel")), 0, wxALIGN_RIGHT);
  outer->Add(grid, 100, wxEXPAND | wxALL, 10);
  dialog->SetSizerAndFit(outer);
  return rows;
}
