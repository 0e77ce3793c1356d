#include "monitor/configure/ZVMConfigurePanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wrapsizer.h>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigureActions.h"

ZVMConfigurePanel::ZVMConfigurePanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                     BucketConfig* bucket, BackupJobConfig* job)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      dialog_(dialog),
      config_(config),
      bucket_(bucket),
      job_(job) {}

void ZVMConfigurePanel::CreateControls() {
  content_ = new wxBoxSizer(wxVERTICAL);
  SetSizer(content_);
}

void SettingsPanel::CreateControls() {
  auto* panelSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(panelSizer);
  panelSizer->AddSpacer(5);

  content_ = new wxBoxSizer(wxVERTICAL);
  auto* header = new wxBoxSizer(wxHORIZONTAL);
  header->Add(new ZVStaticBitmap(this, wxID_ANY, GetIcon()), 0, wxALIGN_CENTER_VERTICAL);
  header->AddSpacer(5);
  auto* texts = new wxBoxSizer(wxVERTICAL);
  title_ = CreateStaticText(this, wxID_ANY, GetTitle(), 12, 0, 0);
  description_ = CreateStaticText(this, wxID_ANY, GetDescription(), 8, 0, 460);
  texts->Add(title_);
  texts->Add(description_);
  header->Add(texts, 0, wxALIGN_CENTER_VERTICAL);
  content_->Add(header, 0, wxEXPAND);
  content_->AddSpacer(20);
  panelSizer->Add(content_, 1, wxEXPAND | wxLEFT | wxRIGHT, 20);
}

wxSizer* SpinRow(wxWindow* parent, wxWindow* lead, wxSpinCtrl*& spin, int min, int max, int initial,
                 const char* trailing) {
  // The trailing text goes to a line of its own where the page is too
  // narrow for the whole row (no sideways scrolling for a few words).
  auto* row = new wxWrapSizer(wxHORIZONTAL);
  row->Add(lead, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(5);
  spin = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, min,
                        max, initial);
  row->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(5);
  row->Add(new wxStaticText(parent, wxID_ANY, trailing), 0, wxALIGN_CENTER_VERTICAL);
  return row;
}

wxSizer* CheckSpinRow(wxWindow* parent, const char* label, wxCheckBox*& box, wxSpinCtrl*& spin, int min, int max,
                      int initial, const char* trailing) {
  box = new wxCheckBox(parent, wxID_ANY, label);
  return SpinRow(parent, box, spin, min, max, initial, trailing);
}

wxBoxSizer* AddBoxContent(wxStaticBoxSizer* box, int orientation) {
  auto* content = new wxBoxSizer(orientation);
  box->Add(content, 1, wxEXPAND | wxALL, kBoxPadding);
  return content;
}

PictureGroup MakePictureGroup(wxWindow* parent, const char* title, uint32_t* picture, const char* text) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, title);
  wxWindow* window = box->GetStaticBox();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new ZVStaticBitmap(window, wxID_ANY, wxBitmap(ImageFromZpm(picture))), 0, wxALL, 5);
  auto* column = new wxBoxSizer(wxVERTICAL);
  wxWindow* textWindow = CreateStaticText(window, wxID_ANY, text, 0, 0, 430);
  column->Add(textWindow);
  row->Add(column, 1, wxEXPAND | wxALL, 5);
  box->Add(row, 0, wxEXPAND);
  return PictureGroup{box, window, column, textWindow};
}

wxButton* AddGroupButton(const PictureGroup& group, wxWindowID id, const char* label) {
  auto* button = new wxButton(group.window, id, label);
  group.column->AddSpacer(5);
  group.column->Add(button, 0, wxALIGN_RIGHT);
  return button;
}

wxTextCtrl* AddConfirmationRow(const PictureGroup& group, wxWindowID id, const char* label) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(group.window, wxID_ANY, "Confirmation:"), 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(5);
  auto* field = new wxTextCtrl(group.window, wxID_ANY);
  row->Add(field, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(5);
  row->Add(new wxButton(group.window, id, label), 0, wxALIGN_CENTER_VERTICAL);
  group.column->AddSpacer(5);
  group.column->Add(row, 0, wxALIGN_RIGHT);
  return field;
}

void ReportPageCallFailure(ZVMConfigureDialog& dialog, const RepairErrorReporter& reporter, ZVException& e,
                           const char* function, int traceLevel, const char* traceText, const char* shownText) {
  e.AddStackFrame("ZVMConfigureDialog", __LINE__, function);
  ZREPORT(traceLevel, 2, e, "%s", traceText);
  if (IsConfigServiceLost(e)) {
    dialog.EndDialog(wxID_CANCEL);
  } else if (reporter) {
    reporter(2, e, shownText);
  } else {
    ReportErrorToUser(2, e, shownText);
  }
}
