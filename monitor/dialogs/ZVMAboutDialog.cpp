#include "monitor/dialogs/ZVMAboutDialog.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/GenericConfiguration.h"
#include "monitor/model/IUrlOpener.h"

CStr MakerWebSite(const GenericConfiguration* settings) {
  const CStr stored = settings != nullptr ? settings->GetString(kMakerWebSiteKey) : CStr();
  return stored.IsEmpty() ? CStr(kDefaultMakerWebSite) : stored;
}

ZVMAboutDialog::ZVMAboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "About Zorvik Server Dazived", wxDefaultPosition, wxSize(300, 320),
               wxDEFAULT_DIALOG_STYLE, "dialogBox") {}

void ZVMAboutDialog::Init(const wxBitmap& logo, const CStr& webSite, IUrlOpener* opener) {
  webSite_ = webSite;
  opener_ = opener;
  CentreOnParent();
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  const int flags = wxALL | wxALIGN_CENTER_HORIZONTAL;
  box->Add(new wxStaticBitmap(box->GetStaticBox(), wxID_ANY, logo, wxDefaultPosition, wxDefaultSize, 0,
                              "staticBitmap"),
           0, flags, 5);
  box->Add(CreateStaticText(box->GetStaticBox(), wxID_ANY, "Zorvik Server Dazived Monitor", 0, 0, 0), 0, flags, 5);
  box->Add(CreateStaticText(box->GetStaticBox(), wxID_ANY, (CStr("Version: ") + kMonitorVersionText).c_str(), 0, 0,
                            0),
           0, flags, 5);
  const wxString address = Utf8ToWx(webSite_);
  auto* link = new wxHyperlinkCtrl(box->GetStaticBox(), wxID_ANY, address, address, wxDefaultPosition,
                                   wxDefaultSize, wxHL_DEFAULT_STYLE, "hyperlink");
  link->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) {
    if (opener_ != nullptr) {
      opener_->Open(webSite_);
    } else {
      XdgUrlOpener().Open(webSite_);
    }
  });
  box->Add(link, 0, flags, 5);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(box, 100, wxEXPAND | wxALL, 15);
  sizer->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 5);
  // As tall as its content: no empty room below the address.
  SetSizer(sizer);
  SetClientSize(GetClientSize().x, sizer->GetMinSize().y);
}
