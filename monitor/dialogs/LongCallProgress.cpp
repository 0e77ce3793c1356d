#include "monitor/dialogs/LongCallProgress.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

LongCallProgress::LongCallProgress(wxWindow* owner)
    : owner_(owner), runner_([owner](std::function<void()> then) { owner->CallAfter(std::move(then)); }) {}

LongCallProgress::~LongCallProgress() {
  runner_.Shutdown();
  CloseWindow();
}

bool LongCallProgress::Run(const wxString& title, const wxString& message, int gaugeValue, LongCallRunner::Call call,
                           LongCallRunner::Done done, std::function<void()> cancelled) {
  if (runner_.IsBusy()) return false;
  if (!runner_.Start(std::move(call), [this, done = std::move(done)](const ZVException* failure) {
        cancelled_ = nullptr;
        CloseWindow();
        done(failure);
      })) {
    return false;
  }
  cancelled_ = std::move(cancelled);
  window_ = new wxDialog(owner_, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION, "dialogBox");
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(window_, wxID_ANY, message), 0, wxALL, 10);
  gauge_ = new wxGauge(window_, wxID_ANY, 100, wxDefaultPosition, wxSize(300, -1));
  gauge_->SetValue(gaugeValue);
  column->Add(gauge_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
  column->Add(new wxButton(window_, wxID_CANCEL, "Cancel"), 0, wxALL | wxALIGN_RIGHT, 10);
  window_->SetSizerAndFit(column);
  window_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, wxID_CANCEL);
  window_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
  window_->CentreOnParent();
  window_->Show();
  disabler_ = std::make_unique<wxWindowDisabler>(window_);
  return true;
}

void LongCallProgress::Cancel() {
  if (!runner_.IsBusy()) return;
  runner_.Cancel();
  CloseWindow();
  if (cancelled_) {
    const std::function<void()> cancelled = std::move(cancelled_);
    cancelled_ = nullptr;
    cancelled();
  }
}

void LongCallProgress::CloseWindow() {
  disabler_.reset();
  gauge_ = nullptr;
  if (window_ != nullptr) {
    window_->Destroy();
    window_ = nullptr;
  }
}
