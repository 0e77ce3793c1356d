#include "monitor/dialogs/ZVMErrorReporter.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/collpane.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include <cstring>
#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikSystemInfo.h"
#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ErrorReport.h"
#include "monitor/model/ZVImages.h"

namespace {

constexpr int kWrapWidth = 400;

class ErrorDetailsDialog : public wxDialog {
 public:
  ErrorDetailsDialog(wxWindow* parent, const char* caption)
      : wxDialog(parent, wxID_ANY, Utf8ToWx(caption), wxDefaultPosition, wxSize(400, 300), wxDEFAULT_DIALOG_STYLE,
                 "dialog") {}
  int ShowModal() override {
    WX_HOOK_MODAL_DIALOG();
    return wxDialog::ShowModal();
  }
};

// The 48 x 48 base picture with the toolkit's icon of the severity drawn
// onto it.
wxBitmap SeverityPicture(int severity) {
  wxBitmap picture(ImageFromZpm(ZVImages::errorbase48_zpm));
  const int version = GetWindowsVersion();
  const char* art = severity == 0 ? wxART_INFORMATION : severity == 1 ? wxART_WARNING : severity == 2 ? wxART_ERROR : nullptr;
  if (art != nullptr && (version == 0 || version >= 8)) {
    const wxBitmap icon = wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX);
    if (icon.IsOk()) {
      wxMemoryDC dc(picture);
      dc.DrawBitmap(icon, 0, 0, true);
    }
  }
  return picture;
}

}  // namespace

ZVMErrorPanel::ZVMErrorPanel(wxWindow* parent, const char* text, const char* message, const char* details,
                             int severity)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  const bool same = std::strcmp(text != nullptr ? text : "", message != nullptr ? message : "") == 0;
  headline_ = CreateStaticText(this, wxID_ANY, text, 0, same ? 0 : wxFONTWEIGHT_BOLD, kWrapWidth);
  headline_->SetMinSize(wxSize(400, -1));
  if (!same) message_ = CreateStaticText(this, wxID_ANY, message, 0, 0, kWrapWidth);

  auto* picture = new wxStaticBitmap(this, wxID_ANY, SeverityPicture(severity), wxDefaultPosition, wxDefaultSize, 0,
                                     "staticBitmap");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(picture, 0, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, 10);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(headline_, 0, wxEXPAND | wxALL, 10);
  if (message_ != nullptr) column->Add(message_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  row->Add(column, 1);
  outer->Add(row, 0);

  if (details != nullptr) {
    // The toolkit's own collapsible pane: GTK builds of wx have no generic one.
    auto* pane = new wxCollapsiblePane(this, wxID_ANY, "Details", wxDefaultPosition, wxDefaultSize,
                                              wxCP_DEFAULT_STYLE, wxDefaultValidator, "collapsiblePane");
    wxWindow* inside = pane->GetPane();
    auto* paneSizer = new wxBoxSizer(wxVERTICAL);
    // The whole report, headline first: what Copy to Clipboard copies is
    // exactly what this text shows, and a copied report stands on its own.
    details_ = new wxTextCtrl(inside, wxID_ANY, Utf8ToWx(CStrFormat("%s\n\n%s", text != nullptr ? text : "", details)),
                              wxDefaultPosition, wxSize(400, 300), wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator,
                              "text");
    paneSizer->Add(details_, 1, wxEXPAND | wxALL, 5);
    paneSizer->Add(new wxButton(inside, kCopyToClipboardId, "Copy to Clipboard"), 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    inside->SetSizer(paneSizer);
    outer->Add(pane, 0, wxEXPAND | wxALL, 5);
  } else {
    outer->AddSpacer(10);
  }

  // The dialog's button row, at the bottom in the toolkit's order.
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->Realize();
  outer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(outer);
  Bind(wxEVT_BUTTON, &ZVMErrorPanel::OnCopy, this, kCopyToClipboardId);
}

void ZVMErrorPanel::OnCopy(wxCommandEvent&) {
  if (details_ == nullptr) return;
  CopyTextToClipboard(details_->GetValue());
}

wxDialog* MakeErrorDetailsDialog(wxWindow* parent, const char* caption, const char* text, const char* message,
                                 const char* details, int severity) {
  auto* dialog = new ErrorDetailsDialog(parent, caption);
  auto* panel = new ZVMErrorPanel(dialog, text, message, details, severity);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(panel, 1, wxEXPAND, 0);
  dialog->SetSizer(sizer);
  dialog->Fit();
  dialog->Centre(wxBOTH);
  return dialog;
}

void ShowErrorDetailsDialog(wxWindow* parent, const char* caption, const char* text, const char* message,
                            const char* details, int severity) {
  wxDialog* dialog = MakeErrorDetailsDialog(parent, caption, text, message, details, severity);
  dialog->ShowModal();
  dialog->Destroy();
}

void ReportErrorToUser(int severity, const ZVException& e, const char* text) {
  const ErrorReport report = ComposeErrorReport(severity, e, text);
  ShowErrorDetailsDialog(nullptr, report.caption.c_str(), report.headline.c_str(), report.message.c_str(),
                         report.details.c_str(), severity);
}
