#include "monitor/dialogs/ZVMMultilineTextDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/dialogs/ZVMControls.h"

namespace {

// The prompt's margin within the dialog's width.
constexpr int kPromptMargin = 20;

}  // namespace

ZVMMultilineTextDialog::ZVMMultilineTextDialog(wxWindow* parent, const wxString& title, const wxString& prompt,
                                               const wxString& initialText, const wxPoint& position,
                                               const wxSize& size, const wxString& name)
    : RepairDialogBase(parent, wxID_ANY, title, position, size, wxDEFAULT_DIALOG_STYLE, name), promptText_(prompt) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  prompt_ = new wxStaticText(this, wxID_ANY, prompt, wxDefaultPosition, wxDefaultSize, 0, "staticText");
  prompt_->Wrap(size.x - kPromptMargin);
  sizer->Add(prompt_, 0, wxEXPAND | wxALL, 10);
  text_ = new wxTextCtrl(this, wxID_ANY, initialText, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE,
                         wxDefaultValidator, "text");
  sizer->Add(text_, 1, wxEXPAND | wxALL, 10);
  sizer->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizer(sizer);
  Bind(wxEVT_SIZE, &ZVMMultilineTextDialog::OnSize, this);
}

wxString ZVMMultilineTextDialog::GetText() const { return text_->GetValue(); }

void ZVMMultilineTextDialog::OnSize(wxSizeEvent& event) {
  // Wrapping only ever breaks lines: the prompt starts again from its text.
  prompt_->SetLabel(promptText_);
  prompt_->Wrap(event.GetSize().x - kPromptMargin);
  prompt_->Refresh();
  Layout();
  event.Skip();
}

wxString AskLegacyEncryptionKeys(wxWindow* parent, const wxPoint& position, const wxSize& size) {
  ZVMMultilineTextDialog dialog(parent, "Add Legacy Encryption Keys",
                                "Enter legacy encryption keys below, one per line.  These keys will be used to "
                                "decrypt files encrypted with an older encryption key.",
                                wxEmptyString, position, size, "dialogBox");
  if (dialog.ShowModal() == wxID_OK) return dialog.GetText();
  return wxString();
}
