// The window-test ground itself: a dialog answered through wxTEST_DIALOG,
// clipped labels found, every picture decodable.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include <cstring>
#include <functional>

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// A small dialog whose button asks a question through the prompter.
class QuestionDialog : public wxDialog {
 public:
  QuestionDialog() : wxDialog(nullptr, wxID_ANY, "Question"), prompter_(this) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* ask = new wxButton(this, wxID_APPLY, "Ask");
    sizer->Add(ask, 0, wxALL, 10);
    SetSizerAndFit(sizer);
    ask->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      const PromptAnswer answer =
          prompter_.ShowMessage("Delete the file?", "Confirm", PromptButtons::YesNo, PromptIcon::Question);
      answer_ = answer;
    });
  }
  int ShowModal() override {
    WX_HOOK_MODAL_DIALOG();
    return wxDialog::ShowModal();
  }
  PromptAnswer answer_ = PromptAnswer::Cancel;

 private:
  WxUserPrompter prompter_;
};

// Ends the prompter's message box with an answer.
class AnswerMessageBox : public wxExpectModalBase<wxGenericMessageDialog, AnswerMessageBox> {
 public:
  explicit AnswerMessageBox(int answer) : answer_(answer) {}

 protected:
  int OnInvoked(wxGenericMessageDialog*) const override { return answer_; }

 private:
  int answer_;
};

}  // namespace

TEST(MonitorHarness, DialogAnswersAModalMessageBoxThroughTheTestHook) {
  ZORVIK_REQUIRE_WX_APP();
  QuestionDialog dialog;
  dialog.Show();
  ASSERT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen(); }));
  wxCommandEvent click(wxEVT_BUTTON, wxID_APPLY);
  {
    wxTEST_DIALOG(dialog.FindWindow(wxID_APPLY)->GetEventHandler()->ProcessEvent(click),
                  AnswerMessageBox(wxID_YES).Describe("the question"));
  }
  EXPECT_EQ(PromptAnswer::Yes, dialog.answer_);
  dialog.Hide();
}

// The prompter's message box shows the icon asked for (the native box of
// the desktop shows none) and its buttons at their own size in the standard
// row at the right, not stretched across the box.
TEST(MonitorHarness, MessageBoxShowsItsIconAndButtonsAtTheirOwnSize) {
  ZORVIK_REQUIRE_WX_APP();
  WindowPtr<ZVMMessageBox> box(CreateMessageBox(
      nullptr, CStr("Sorry, that password is incorrect.  Please try again."), CStr("Password incorrect"),
      PromptButtons::Ok, PromptIcon::Error));
  box->Show();
  ASSERT_TRUE(PumpUntil([&] { return box->IsShownOnScreen(); }));
  PumpPending();
  const wxStaticBitmap* icon = nullptr;
  const wxButton* ok = nullptr;
  std::function<void(wxWindow*)> find = [&](wxWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
      if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(child)) icon = bitmap;
      if (auto* button = dynamic_cast<wxButton*>(child); button != nullptr && button->GetId() == wxID_OK) ok = button;
      find(child);
    }
  };
  find(box.get());
  ASSERT_NE(nullptr, icon);
  EXPECT_TRUE(icon->GetBitmap().IsOk());
  EXPECT_GE(icon->GetSize().x, 16);
  ASSERT_NE(nullptr, ok);
  EXPECT_LT(ok->GetSize().x, box->GetClientSize().x / 2);
  EXPECT_GT(ok->GetPosition().x, box->GetClientSize().x / 2);  // at the right
}

TEST(MonitorHarness, FindsTheClippedLabelOfANarrowWindowOnly) {
  ZORVIK_REQUIRE_WX_APP();
  for (const int width : {60, 600}) {
    wxDialog window(nullptr, wxID_ANY, "Labels", wxDefaultPosition, wxSize(width, 200));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&window, wxID_ANY, "A label much wider than sixty pixels"), 0, wxALL, 5);
    sizer->Add(new wxStaticText(&window, wxID_ANY, "Ok"), 0, wxALL, 5);
    window.SetSizer(sizer);
    window.SetSize(width, 200);
    window.Layout();
    const std::vector<wxString> clipped = FindClippedLabels(&window);
    if (width == 60) {
      ASSERT_EQ(1u, clipped.size());
      EXPECT_EQ("A label much wider than sixty pixels", clipped[0]);
    } else {
      EXPECT_TRUE(clipped.empty()) << clipped[0];
    }
  }
}

TEST(MonitorHarness, EveryPictureDecodesAtItsSizeAndIsNotFlat) {
  ZORVIK_REQUIRE_WX_APP();
  for (size_t i = 0; i < ZVImages::kAllRecordsCount; ++i) {
    const ZVImages::ImageRecordInfo& info = ZVImages::kAllRecords[i];
    SCOPED_TRACE(info.name);
    const wxImage image = ImageFromZpm(info.record);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(info.width, image.GetWidth());
    EXPECT_EQ(info.height, image.GetHeight());
    const size_t length = std::strlen(info.name);
    const char* end = info.name + length;
    int declared = 0;
    if (length > 2 && std::strcmp(end - 2, "16") == 0) declared = 16;
    if (length > 2 && std::strcmp(end - 2, "32") == 0) declared = 32;
    if (std::strcmp(info.name, "errorbase48") == 0) declared = 48;
    if (declared != 0) {
      EXPECT_EQ(declared, image.GetWidth());
      EXPECT_EQ(declared, image.GetHeight());
    }
    // Not one flat colour: some pixel differs from the first in colour or
    // transparency.
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    bool varied = false;
    for (int p = 1; p < image.GetWidth() * image.GetHeight() && !varied; ++p) {
      varied = std::memcmp(rgb, rgb + 3 * p, 3) != 0 || (alpha != nullptr && alpha[0] != alpha[p]);
    }
    EXPECT_TRUE(varied);
  }
  // The window icon and the base of the error picture are there by name.
  EXPECT_EQ(32, ImageFromZpm(ZVImages::zorvik32_zpm).GetWidth());
  EXPECT_EQ(48, ImageFromZpm(ZVImages::errorbase48_zpm).GetWidth());
}
