#include "monitor/configure/WelcomePanel.h"

#include <wx/hyperlink.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <algorithm>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/IUrlOpener.h"
#include "net/ZVWebServices.h"

namespace {

struct WelcomeLink {
  const char* icon;
  const char* label;
  const char* urlIndex;  // null: the support site's root
};

constexpr WelcomeLink kWelcomeLinks[] = {
    {"kaboodle", "Getting started tutorial and walkthrough video", "serverwalkthrough"},
    {"help", "Zorvik Server Dazived Online Manual", "servermanual"},
    {"chat", "Zorvik Server Dazived Support", nullptr},
    {"kdmconfig", "Invite a friend to try Zorvik Server Dazived", "invite"},
};

constexpr int kIntroductionWidth = 430;
constexpr int kIndent = 20;

// The introduction's wrap width: its usual one, or on a small screen the
// room the page area leaves (less a vertical scroll bar), so that the page
// needs no sideways scrolling. Decided when the page is made.
int IntroductionWidth(const wxWindow* parent) {
  const int room = parent->GetClientSize().GetWidth() - 2 * kIndent - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
  if (room <= kIndent) return kIntroductionWidth;  // not laid out yet
  return std::min(kIntroductionWidth, room);
}

CStr WelcomeLinkAddress(const WelcomeLink& link) {
  if (link.urlIndex == nullptr) return CStrFormat("https://%s/", ZVWebServices::GetSupportSiteHost().c_str());
  return CStrFormat("https://%s/redir.ashx?urlindex=%s", ZVWebServices::GetAccountServiceHost().c_str(),
                    link.urlIndex);
}

}  // namespace

WelcomePanel::WelcomePanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, IUrlOpener* opener)
    : ZVMConfigurePanel(parent, dialog, config, nullptr, nullptr) {
  if (opener == nullptr) {
    ownOpener_ = std::make_unique<XdgUrlOpener>();
    opener = ownOpener_.get();
  }
  opener_ = opener;
}

WelcomePanel::~WelcomePanel() = default;

void WelcomePanel::CreateControls() {
  ZVMConfigurePanel::CreateControls();
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(10);
  title_ = CreateStaticText(this, wxID_ANY, "Welcome to Zorvik Server Dazived", 12, wxFONTWEIGHT_BOLD, 0);
  column->Add(title_);
  column->AddSpacer(10);
  introduction_ = CreateStaticText(
      this, wxID_ANY,
      "You have already configured the most important settings for Zorvik Server Dazived during the initial setup "
      "process.\n\nUse the tree on the left hand side to navigate through the various options available. Some "
      "useful web links are provided below to help you get started using the software.",
      0, 0, IntroductionWidth(GetParent()));
  column->Add(introduction_);
  column->AddSpacer(10);
  auto* grid = new wxFlexGridSizer(2, 10, 10);
  for (const WelcomeLink& link : kWelcomeLinks) {
    grid->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromRecordName(link.icon))), 0,
              wxALIGN_CENTER_VERTICAL);
    // The generic control draws the colours it is given: a visited link
    // keeps the colour of an unvisited one on every desktop theme.
    auto* control = new wxGenericHyperlinkCtrl(this, wxID_ANY, link.label, Utf8ToWx(WelcomeLinkAddress(link)));
    control->SetVisitedColour(*wxBLUE);
    grid->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    links_.push_back(control);
  }
  column->Add(grid);
  content_->Add(column, 0, wxLEFT, kIndent);
  Bind(wxEVT_HYPERLINK, &WelcomePanel::OnLink, this);
}

void WelcomePanel::OnLink(wxHyperlinkEvent& event) {
  opener_->Open(WxToUtf8(event.GetURL()));
  if (auto* link = dynamic_cast<wxGenericHyperlinkCtrl*>(event.GetEventObject())) link->SetVisited(true);
}
