// The wizard dialog driven by its buttons, and its size on a small screen.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/arrstr.h>
#include <wx/wizard.h>

#include "tests/monitor/WizardFrameFixture.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

void Click(wxButton* button) {
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

int Shown(const WizardFrameFixture& f) {
  IWizardFlowPage* page = f.flow.GetCurrentPage();
  return page == nullptr ? 0 : page->GetPageId();
}

}  // namespace

TEST(WizardFrame, ButtonsLeadThroughThePagesAndAVetoKeepsThePage) {
  ZORVIK_REQUIRE_WX_APP();
  WizardFrameFixture f;
  bool veto = true;
  int changedEvents = 0;
  f.pages[1]->Bind(wxEVT_WIZARD_PAGE_CHANGING, [&](wxWizardEvent& event) {
    if (veto && event.GetDirection()) event.Veto();
  });
  f.dialog->Bind(wxEVT_WIZARD_PAGE_CHANGED, [&](wxWizardEvent& event) {
    ++changedEvents;
    event.Skip();
  });
  wxButton* back = f.dialog->GetBackButton();
  wxButton* next = f.dialog->GetNextButton();
  f.dialog->CallAfter([&] {
    EXPECT_TRUE(f.pages[0]->IsShown());
    EXPECT_FALSE(back->IsEnabled());
    EXPECT_EQ("&Next >", next->GetLabel());
    Click(next);
    EXPECT_EQ(4, Shown(f));
    EXPECT_TRUE(f.pages[1]->IsShown());
    EXPECT_TRUE(back->IsEnabled());
    Click(next);  // vetoed
    EXPECT_EQ(4, Shown(f));
    veto = false;
    Click(next);
    EXPECT_EQ(5, Shown(f));
    EXPECT_EQ("&Finish", next->GetLabel());
    Click(back);
    EXPECT_EQ(4, Shown(f));
    EXPECT_EQ("&Next >", next->GetLabel());
    f.dialog->PressBackOrNext(true);
    Click(next);  // Finish
  });
  EXPECT_TRUE(f.dialog->RunWizard());
  EXPECT_EQ(1, f.flow.finishCalls);
  EXPECT_EQ(5, changedEvents);

  // Cancel: no Finish.
  WizardFrameFixture cancelled;
  cancelled.dialog->CallAfter([&] { Click(cancelled.dialog->GetCancelButton()); });
  EXPECT_FALSE(cancelled.dialog->RunWizard());
  EXPECT_EQ(0, cancelled.flow.finishCalls);
}

TEST(WizardFrame, KeepsThePageAreaAndScrollsItOnASmallScreen) {
  ZORVIK_REQUIRE_WX_APP();
  WizardFrameFixture f;
  f.dialog->PresentPage(nullptr, f.pages[0]);
  f.dialog->FitToScreen(wxDisplay(0u).GetClientArea());
  EXPECT_GE(f.dialog->GetPageArea()->GetSize().GetWidth(), 780);
  EXPECT_GE(f.dialog->GetPageArea()->GetSize().GetHeight(), 450);

  f.dialog->FitToScreen(wxRect(0, 0, 640, 480));
  f.dialog->Show();
  ASSERT_TRUE(PumpUntil([&] { return f.dialog->IsShownOnScreen(); }));
  EXPECT_LE(f.dialog->GetSize().GetWidth(), 640);
  EXPECT_LE(f.dialog->GetSize().GetHeight(), 480);
  const std::vector<wxString> clipped = FindClippedLabels(f.dialog);
  EXPECT_TRUE(clipped.empty()) << wxJoin(wxArrayString(clipped.size(), clipped.data()), '|');
  // The buttons stay inside the dialog; the page area scrolls.
  const wxSize client = f.dialog->GetClientSize();
  for (wxButton* button : {f.dialog->GetBackButton(), f.dialog->GetNextButton(), f.dialog->GetCancelButton()}) {
    const wxRect rect = button->GetRect();
    EXPECT_LE(rect.GetRight(), client.GetWidth()) << button->GetLabel();
    EXPECT_LE(rect.GetBottom(), client.GetHeight()) << button->GetLabel();
  }
  // It scrolls downwards only: the page gives up the width the screen
  // lacks (its text wraps), and keeps its height.
  PumpPending();
  int virtualWidth = 0;
  int virtualHeight = 0;
  f.dialog->GetPageArea()->GetVirtualSize(&virtualWidth, &virtualHeight);
  EXPECT_LE(virtualWidth, f.dialog->GetPageArea()->GetClientSize().GetWidth());
  EXPECT_GE(virtualHeight, 450);
  f.dialog->Hide();
}
