// ZVMWizard: the dialog every setup wizard runs in. It shows the pages of a
// ZVMWizardFlow (monitor/model/ZVMWizardFlow.h) one at a time in a page
// book, with its own Back (5107), Next (5106) and Cancel buttons, and hands
// the button clicks to the flow, which decides where they lead.
//
// The page area is at least 780 x 450 (SetPageAreaMinSize) and as large as
// the largest page. On a screen smaller than the dialog, the dialog is
// clamped to the screen and the page area scrolls, so no control is cut;
// on one narrower than the least page area, the page shown takes the width
// there is (its texts wrap) and the area scrolls only downwards.
// A page that grows while the wizard runs (a message it shows) makes the
// dialog grow when it is presented, as far as the screen allows.
// Pages (ZVMWizardPage) are children of the page book; they die with the
// dialog. GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_ZVMWIZARD_H
#define ZORVIK_MONITOR_WIZARD_ZVMWIZARD_H

#include <wx/dialog.h>

#include "monitor/model/ZVMWizardFlow.h"

class wxButton;
class wxScrolledWindow;
class wxSimplebook;
class ZVMWizardPage;

class ZVMWizard : public wxDialog, public IWizardView {
 public:
  // The least size of the page area that the setup wizards set.
  static constexpr int kPageAreaWidth = 780;
  static constexpr int kPageAreaHeight = 450;

  ZVMWizard(wxWindow* parent, ZVMWizardFlow& flow, const wxString& title = wxEmptyString);

  // The parent window of the pages.
  wxWindow* GetPageParent() const;
  // Registers page under its id with the flow and adds it to the page book.
  void AddPage(ZVMWizardPage* page);
  void SetPageAreaMinSize(const wxSize& size);
  // Runs the wizard to its end; true when it ended well.
  bool RunWizard() { return flow_.RunWizard(*this); }
  // A click on Next (forward) or Back, as pages use to pass themselves by.
  void PressBackOrNext(bool forward);
  // Sizes the dialog to its content, at most area, and centres it there.
  void FitToScreen(const wxRect& area);

  ZVMWizardFlow& GetFlow() const { return flow_; }
  wxButton* GetBackButton() const { return back_; }
  wxButton* GetNextButton() const { return next_; }
  wxButton* GetCancelButton() const { return cancel_; }
  wxScrolledWindow* GetPageArea() const { return area_; }

  // IWizardView
  int ShowModalLoop() override;
  void EndModalLoop(int code) override;
  void PresentPage(IWizardFlowPage* previous, IWizardFlowPage* page) override;
  void SetBackEnabled(bool enabled) override;
  void SetNextIsFinish(bool finish) override;

 private:
  void OnBackOrNext(wxCommandEvent& event);
  void UpdatePageAreaSize();
  // Sizes the dialog to its content, at most area; the page area scrolls
  // over what does not fit.
  void SizeToContent(const wxRect& area);
  // Grows the dialog when a page needs more room than the page area has,
  // keeping it inside area.
  void FitGrownPage(const wxRect& area);

  ZVMWizardFlow& flow_;
  wxScrolledWindow* area_ = nullptr;
  wxSimplebook* book_ = nullptr;
  wxButton* back_ = nullptr;
  wxButton* next_ = nullptr;
  wxButton* cancel_ = nullptr;
  wxSize pageAreaMin_{kPageAreaWidth, kPageAreaHeight};
  bool sized_ = false;
};

#endif  // ZORVIK_MONITOR_WIZARD_ZVMWIZARD_H
