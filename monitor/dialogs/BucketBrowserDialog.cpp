#include "monitor/dialogs/BucketBrowserDialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "monitor/dialogs/ZVMControls.h"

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
  outer->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizer(outer);
}
