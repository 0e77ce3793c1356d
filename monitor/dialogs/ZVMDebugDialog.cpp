#include "monitor/dialogs/ZVMDebugDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "core/ZorvikPort.h"
#include "core/ZorvikTraceFile.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/DebugLogText.h"

ZVMDebugDialog::ZVMDebugDialog(wxWindow* parent, const wxString& title, const wxSize& size)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, size, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER,
               "dialogBox") {
  Bind(wxEVT_CLOSE_WINDOW, &ZVMDebugDialog::OnClose, this);
  Bind(wxEVT_BUTTON, &ZVMDebugDialog::OnCopyToClipboard, this, kDebugCopyToClipboardId);
  Bind(wxEVT_CHECKBOX, &ZVMDebugDialog::OnVerboseLogging, this, kDebugVerboseLoggingId);
  Bind(wxEVT_BUTTON, &ZVMDebugDialog::OnClear, this, kDebugClearId);
}

void ZVMDebugDialog::Init() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(sizer);
  text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
  sizer->Add(text_, 100, wxEXPAND | wxALL, 10);
  auto* grid = new wxFlexGridSizer(4, 10, 10);
  grid->AddGrowableCol(2, 100);
  grid->Add(new wxButton(this, kDebugCopyToClipboardId, "Copy to Clipboard"));
  clear_ = new wxButton(this, kDebugClearId, "Clear");
  grid->Add(clear_, 0, wxALIGN_RIGHT);
  verbose_ = new wxCheckBox(this, kDebugVerboseLoggingId, "Verbose logging", wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "check");
  // The check box's cell keeps a stretching space, so that the growable
  // column still takes the spare width while the check box is hidden and
  // "Close" stays at the right.
  auto* verboseCell = new wxBoxSizer(wxHORIZONTAL);
  verboseCell->Add(verbose_, 0, wxALIGN_CENTER_VERTICAL);
  verboseCell->AddStretchSpacer();
  grid->Add(verboseCell, 0, wxEXPAND);
  grid->Add(new wxButton(this, wxID_OK, "&Close"), 0, wxALIGN_RIGHT);
  sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  verbose_->Hide();
  clear_->Hide();
  SetMinSize(wxSize(490, 175));
  CentreOnParent();
}

void ZVMDebugDialog::AppendLogText(const wxString& text) {
  text_->AppendText(text);
  if (static_cast<size_t>(text_->GetLastPosition()) <= kDebugLogCapChars) return;
  const wxString all = text_->GetValue();
  const size_t excess = DebugLogExcess(std::wstring_view(all.wc_str(), all.length()));
  if (excess > 0) text_->Remove(0, static_cast<long>(excess));
}

void ZVMDebugDialog::OnClose(wxCloseEvent&) {
  if (destroyOnClose) {
    Destroy();
  } else {
    Hide();
  }
}

void ZVMDebugDialog::OnCopyToClipboard(wxCommandEvent&) { CopyTextToClipboard(text_->GetValue()); }

void ZVMDebugDialog::OnVerboseLogging(wxCommandEvent&) {
  if (setDebugLevel_) setDebugLevel_(verbose_->IsChecked() ? 5 : 3);
}

void ZVMDebugDialog::OnClear(wxCommandEvent&) {
  WxUserPrompter fallback(this);
  IUserPrompter& prompter = prompter_ != nullptr ? *prompter_ : fallback;
  if (prompter.ShowMessage("This will clear all debug log messages.", "Clear Debug Log", PromptButtons::OkCancel,
                           PromptIcon::None) != PromptAnswer::Ok) {
    return;
  }
  // A file that is missing or cannot be deleted leaves nothing to do.
  UnlinkUTF8(GetTraceFilePath().c_str());
  text_->Clear();
}
