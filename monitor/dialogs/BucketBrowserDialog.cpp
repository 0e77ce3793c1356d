#include "monitor/dialogs/BucketBrowserDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

BucketBrowserDialog::BucketBrowserDialog(wxWindow* parent, const wxString& title, const wxString& prompt,
                                         const wxString& name, RepairErrorReporter reporter)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, name) {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(this, wxID_ANY, prompt, wxDefaultPosition, wxDefaultSize, 0, "staticText");
  label->Wrap(GetClientSize().x - 40);
  outer->Add(label, 0, wxEXPAND | wxALL, 5);
  tree_ = new BucketBrowserTreeCtrl(this, "treeCtrl", std::move(reporter));
  outer->Add(tree_, 1, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 5);
  outer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizer(outer);
}
