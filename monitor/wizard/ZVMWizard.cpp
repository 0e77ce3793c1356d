#include "monitor/wizard/ZVMWizard.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/wizard.h>

#include <algorithm>

#include "core/ZorvikTrace.h"
#include "monitor/WxScrollBars.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/wizard/ZVMWizardPage.h"

ZVMWizard::ZVMWizard(wxWindow* parent, ZVMWizardFlow& flow, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE), flow_(flow) {
  area_ = new wxScrolledWindow(this, wxID_ANY);
  area_->SetScrollRate(10, 10);
  // On a screen smaller than a page, bars that can be seen say it scrolls.
  UseClassicScrollBars(area_);
  book_ = new wxSimplebook(area_, wxID_ANY);
  auto* areaSizer = new wxBoxSizer(wxVERTICAL);
  areaSizer->Add(book_, 1, wxEXPAND);
  area_->SetSizer(areaSizer);
  // A page's texts wrap to the area's width (less a vertical scroll bar
  // and the page's side margins) instead of making it scroll sideways.
  area_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    CallAfter([this] {
      wxWindow* page = book_->GetCurrentPage();
      if (page == nullptr) return;
      constexpr int kPageSideRoom = 20;
      const wxSize before = page->GetBestVirtualSize();
      const wxSize bookBefore = book_->GetMinSize();
      FitTextsToWidth(page, area_->GetSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, area_) - kPageSideRoom);
      UpdatePageAreaSize();  // an area narrower than the least page area: the page gives up width
      if (page->GetBestVirtualSize() == before && book_->GetMinSize() == bookBefore) return;
      area_->Layout();
      area_->FitInside();
    });
  });

  back_ = new wxButton(this, wxID_BACKWARD, _("< &Back"));
  next_ = new wxButton(this, wxID_FORWARD, _("&Next >"));
  cancel_ = new wxButton(this, wxID_CANCEL, _("&Cancel"));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(back_, 0);
  buttons->Add(next_, 0, wxRIGHT, 10);
  buttons->Add(cancel_, 0);

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(area_, 1, wxEXPAND);
  top->Add(new wxStaticLine(this), 0, wxEXPAND | wxTOP, 5);
  top->Add(buttons, 0, wxEXPAND | wxALL, 5);
  SetSizer(top);

  back_->Bind(wxEVT_BUTTON, &ZVMWizard::OnBackOrNext, this);
  next_->Bind(wxEVT_BUTTON, &ZVMWizard::OnBackOrNext, this);
  next_->SetDefault();
}

wxWindow* ZVMWizard::GetPageParent() const { return book_; }

void ZVMWizard::AddPage(ZVMWizardPage* page) {
  flow_.AddPage(page->GetPageId(), page);
  book_->AddPage(page, wxEmptyString, false);
  UpdatePageAreaSize();
}

void ZVMWizard::SetPageAreaMinSize(const wxSize& size) {
  pageAreaMin_ = size;
  UpdatePageAreaSize();
}

void ZVMWizard::UpdatePageAreaSize() {
  wxSize size = pageAreaMin_;
  // A dialog clamped to a screen narrower than the least page area: the
  // page shown takes the width the area shows (its texts wrap to it) and
  // scrolls only downwards; the other pages' widths count once shown.
  const int areaWidth = area_->GetClientSize().x;
  const bool narrow = sized_ && areaWidth > 0 && areaWidth < pageAreaMin_.x;
  if (narrow) size.x = std::min(size.x, areaWidth - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, area_));
  for (size_t i = 0; i < book_->GetPageCount(); ++i) {
    wxWindow* page = book_->GetPage(i);
    page->InvalidateBestSize();  // a control shown or hidden leaves it stale
    const wxSize best = page->GetBestSize();
    size.y = std::max(size.y, best.y);
    if (!narrow || page == book_->GetCurrentPage()) size.x = std::max(size.x, best.x);
  }
  book_->SetMinSize(size);
  area_->FitInside();
}

void ZVMWizard::PressBackOrNext(bool forward) {
  wxButton* button = forward ? next_ : back_;
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  OnBackOrNext(event);
}

void ZVMWizard::OnBackOrNext(wxCommandEvent& event) {
  if (event.GetEventObject() != back_ && event.GetEventObject() != next_) {
    ZTRACE(3, "Wizard: unknown button");
    return;
  }
  if (flow_.GetCurrentPage() == nullptr) {
    ZTRACE(3, "Wizard: should have a valid current page");
    return;
  }
  flow_.BackOrNext(event.GetEventObject() == next_);
}

void ZVMWizard::FitToScreen(const wxRect& area) {
  SizeToContent(area);
  const wxSize size = GetSize();
  Move(area.GetLeft() + (area.GetWidth() - size.GetWidth()) / 2,
       area.GetTop() + (area.GetHeight() - size.GetHeight()) / 2);
}

void ZVMWizard::SizeToContent(const wxRect& area) {
  // A scrolled window asks for little room of its own: give the page area
  // the size of its content, and take back what the screen lacks.
  const wxSize content = area_->GetSizer()->CalcMin();
  area_->SetMinSize(content);
  Layout();
  Fit();
  wxSize size = GetSize();
  size.DecTo(area.GetSize());
  if (size != GetSize()) {
    area_->SetMinSize(content - (GetSize() - size));
    SetMinSize(wxDefaultSize);
    SetSize(size);
    Layout();
    UpdatePageAreaSize();  // narrower than the pages asked: they give up width
    area_->Layout();
  }
  area_->FitInside();
}

void ZVMWizard::FitGrownPage(const wxRect& area) {
  UpdatePageAreaSize();
  const wxSize content = area_->GetSizer()->CalcMin();
  const wxSize room = area_->GetClientSize();
  if (content.GetWidth() <= room.GetWidth() && content.GetHeight() <= room.GetHeight()) {
    Layout();
    return;
  }
  SizeToContent(area);
  // Where the dialog now reaches past the screen's edge, move it back.
  const wxRect rect = GetRect();
  const int x = std::max(area.GetLeft(), std::min(rect.GetLeft(), area.GetRight() + 1 - rect.GetWidth()));
  const int y = std::max(area.GetTop(), std::min(rect.GetTop(), area.GetBottom() + 1 - rect.GetHeight()));
  if (x != rect.GetLeft() || y != rect.GetTop()) Move(x, y);
}

int ZVMWizard::ShowModalLoop() { return ShowModal(); }

void ZVMWizard::EndModalLoop(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
  wxWizardEvent finished(wxEVT_WIZARD_FINISHED, GetId(), false, nullptr);
  finished.SetEventObject(this);
  GetEventHandler()->ProcessEvent(finished);
}

void ZVMWizard::PresentPage(IWizardFlowPage*, IWizardFlowPage* page) {
  auto* window = dynamic_cast<ZVMWizardPage*>(page);
  if (window == nullptr) return;
  const int index = book_->FindPage(window);
  if (index != wxNOT_FOUND) book_->ChangeSelection(static_cast<size_t>(index));
  window->SetFocus();
  if (!sized_) {
    sized_ = true;
    FitToScreen(wxDisplay(this).GetClientArea());
  } else {
    FitGrownPage(wxDisplay(this).GetClientArea());
  }
}

void ZVMWizard::SetBackEnabled(bool enabled) { back_->Enable(enabled); }

void ZVMWizard::SetNextIsFinish(bool finish) {
  next_->SetLabel(finish ? _("&Finish") : _("&Next >"));
  next_->SetDefault();
}
