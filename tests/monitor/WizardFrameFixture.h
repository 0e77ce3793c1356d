// A three-page setup wizard for the window tests and the gallery: pages 3, 4
// and 5 in a row, each with the setup header and a line of text.
#ifndef ZORVIK_TESTS_MONITOR_WIZARDFRAMEFIXTURE_H
#define ZORVIK_TESTS_MONITOR_WIZARDFRAMEFIXTURE_H

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <memory>
#include <vector>

#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "monitor/wizard/ZVMWizard.h"
#include "monitor/wizard/ZVMWizardPage.h"
#include "tests/support/monitor/ScriptedPrompter.h"

class ThreePageWizard : public ZVMSetupWizard {
 public:
  ThreePageWizard(IUserPrompter& prompter, IWizardFeedback& feedback) : ZVMSetupWizard(prompter, feedback) {}
  int GetNextPage(int id) override { return id == 0 ? 3 : id == 3 ? 4 : id == 4 ? 5 : 0; }
  int Finish() override {
    ++finishCalls;
    return 1;
  }
  bool IsLoggedIn() override { return true; }
  int finishCalls = 0;
};

class TextPage : public ZVMSetupWizardPage {
 public:
  TextPage(ZVMWizard* frame, ZVMSetupWizard* wizard, int id, const wxString& title, const wxString& text)
      : ZVMSetupWizardPage(frame, wizard, nullptr), id_(id), title_(title), text_(text) {}
  int GetPageId() const override { return id_; }
  void CreateControls() override {
    CreatePageHeader();
    contentSizer->Add(new wxStaticText(this, wxID_ANY, text_), 0, wxALL, 20);
  }
  wxString GetTitle() override { return title_; }
  wxBitmap GetIcon() override { return wxBitmap(ImageFromZpm(ZVImages::zorvik32_zpm)); }

 private:
  int id_;
  wxString title_;
  wxString text_;
};

class NoFeedback : public IWizardFeedback {
 public:
  void ReportErrorToUser(const ZVException&, const char*) override {}
  void BeginProgress(const char*, const char*) override {}
  void SetProgress(int) override {}
  void EndProgress() override {}
  int GetDefaultStorageKind(bool& disabled) override {
    disabled = false;
    return 1;
  }
};

// The flow and its dialog; the dialog is destroyed with the fixture unless
// released.
struct WizardFrameFixture {
  WizardFrameFixture() {
    dialog = new ZVMWizard(nullptr, flow, "Zorvik Server Dazived Setup");
    const wxString titles[] = {"Welcome", "Online Disk Selection", "Setup Complete"};
    const wxString texts[] = {"This wizard sets up Zorvik Server Dazived on this computer.",
                              "Choose the online disk that holds your backups.",
                              "Press Finish to save the settings."};
    for (int i = 0; i < 3; ++i) {
      auto* page = new TextPage(dialog, &flow, 3 + i, titles[i], texts[i]);
      page->CreateControls();
      dialog->AddPage(page);
      pages.push_back(page);
    }
    dialog->SetPageAreaMinSize(wxSize(780, 450));
  }
  ~WizardFrameFixture() {
    if (dialog != nullptr) dialog->Destroy();
  }

  ScriptedPrompter prompter;
  NoFeedback feedback;
  ThreePageWizard flow{prompter, feedback};
  ZVMWizard* dialog = nullptr;
  std::vector<TextPage*> pages;
};

#endif  // ZORVIK_TESTS_MONITOR_WIZARDFRAMEFIXTURE_H
