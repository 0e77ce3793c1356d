// The error dialog: what it shows, the modal flow and the clipboard.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/collpane.h>
#include <wx/dialog.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

ZVMErrorPanel* PanelOf(wxDialog* dialog) {
  for (wxWindow* child : dialog->GetChildren()) {
    if (auto* panel = dynamic_cast<ZVMErrorPanel*>(child)) return panel;
  }
  return nullptr;
}

// Answers the modal error dialog with OK after noting what it shows.
class ExpectErrorDialog : public wxExpectModalBase<wxDialog> {
 public:
  ExpectErrorDialog(wxString* caption, wxString* headline) : caption_(caption), headline_(headline) {}

 protected:
  int OnInvoked(wxDialog* dialog) const override {
    *caption_ = dialog->GetTitle();
    if (ZVMErrorPanel* panel = PanelOf(dialog)) *headline_ = panel->GetHeadlineLabel()->GetLabel();
    return wxID_OK;
  }

 private:
  wxString* caption_;
  wxString* headline_;
};

}  // namespace

TEST(ErrorReporter, ReportShowsTheLinkHeadlineAndClosesWithOk) {
  ZORVIK_REQUIRE_WX_APP();
  const ZVException e(ZVCode::xServiceTransport, "f.cpp", 1, "T::F", "xServiceTransport", nullptr, CStr("timed out"));
  wxString caption, headline;
  wxTEST_DIALOG(ReportErrorToUser(2, e, "Unable to start backup"), ExpectErrorDialog(&caption, &headline));
  EXPECT_EQ("Zorvik Server Dazived Error", caption);
  headline.Replace("\n", " ");  // the label is wrapped at 400 pixels
  EXPECT_TRUE(headline.StartsWith("Zorvik Server Dazived is unable to communicate")) << headline;
}

TEST(ErrorReporter, PanelLayoutFollowsTextsAndDetails) {
  ZORVIK_REQUIRE_WX_APP();
  {
    std::unique_ptr<wxDialog> dialog(MakeErrorDetailsDialog(nullptr, "Caption", "Same", "Same", nullptr, 2));
    ZVMErrorPanel* panel = PanelOf(dialog.get());
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ(nullptr, panel->GetMessageLabel());
    EXPECT_EQ(nullptr, panel->GetDetailsText());
    EXPECT_NE(wxFONTWEIGHT_BOLD, panel->GetHeadlineLabel()->GetFont().GetWeight());
  }
  std::unique_ptr<wxDialog> dialog(
      MakeErrorDetailsDialog(nullptr, "Caption", "Unable to log in", "", "Error\nxFailed - x", 5));
  ZVMErrorPanel* panel = PanelOf(dialog.get());
  ASSERT_NE(nullptr, panel);
  ASSERT_NE(nullptr, panel->GetMessageLabel());
  EXPECT_EQ("", panel->GetMessageLabel()->GetLabel());
  EXPECT_EQ(wxFONTWEIGHT_BOLD, panel->GetHeadlineLabel()->GetFont().GetWeight());
  ASSERT_NE(nullptr, panel->GetDetailsText());
  EXPECT_EQ("Unable to log in\n\nError\nxFailed - x", panel->GetDetailsText()->GetValue());
  EXPECT_GE(panel->GetHeadlineLabel()->GetMinSize().x, 400);
}

TEST(ErrorReporter, CopyToClipboardPutsHeadlineBlankLineAndDetails) {
  ZORVIK_REQUIRE_WX_APP();
  std::unique_ptr<wxDialog> dialog(
      MakeErrorDetailsDialog(nullptr, "Caption", "Unable to restore", "xFailed - x", "The details", 2));
  ZVMErrorPanel* panel = PanelOf(dialog.get());
  ASSERT_NE(nullptr, panel);
  wxCommandEvent copy(wxEVT_BUTTON, kCopyToClipboardId);
  panel->GetEventHandler()->ProcessEvent(copy);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject text;
  const bool got = wxTheClipboard->GetData(text);
  wxTheClipboard->Close();
  ASSERT_TRUE(got);
  EXPECT_EQ("Unable to restore\n\nThe details", text.GetText());
}
