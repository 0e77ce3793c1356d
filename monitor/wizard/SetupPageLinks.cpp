#include "monitor/wizard/SetupPageLinks.h"

#include "monitor/WxText.h"
#include "monitor/model/MainWindowText.h"

namespace {

wxHyperlinkCtrl* MakeLink(wxWindow* parent, wxWindowID id, const char* label, const CStr& url) {
  auto* link = new wxHyperlinkCtrl(parent, id, Utf8ToWx(label), Utf8ToWx(url));
  link->SetVisitedColour(*wxBLUE);
  return link;
}

}  // namespace

wxHyperlinkCtrl* SetupPageLinks::Create(wxWindow* parent, const char* label, const char* urlIndex) {
  wxHyperlinkCtrl* link = MakeLink(parent, wxID_ANY, label, RedirectorUrl(urlIndex));
  link->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent& event) { opener_->Open(WxToUtf8(event.GetURL())); });
  return link;
}

wxHyperlinkCtrl* SetupPageLinks::CreatePlain(wxWindow* parent, wxWindowID id, const char* label) {
  return MakeLink(parent, id, label, CStr());
}
