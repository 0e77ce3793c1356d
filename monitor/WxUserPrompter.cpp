#include "monitor/WxUserPrompter.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/timer.h>

#include <memory>

#include "monitor/WxText.h"

namespace {

long StyleOf(PromptButtons buttons, PromptIcon icon) {
  long style = 0;
  switch (buttons) {
    case PromptButtons::Ok: style = wxOK; break;
    case PromptButtons::OkCancel: style = wxOK | wxCANCEL; break;
    case PromptButtons::YesNo: style = wxYES_NO; break;
    case PromptButtons::YesNoCancel: style = wxYES_NO | wxCANCEL; break;
  }
  switch (icon) {
    case PromptIcon::None: style |= wxICON_NONE; break;
    case PromptIcon::Information: style |= wxICON_INFORMATION; break;
    case PromptIcon::Warning: style |= wxICON_WARNING; break;
    case PromptIcon::Error: style |= wxICON_ERROR; break;
    case PromptIcon::Question: style |= wxICON_QUESTION; break;
  }
  return style | wxCENTRE;
}

}  // namespace

void ZVMMessageBox::Build() {
  if (built_) return;
  built_ = true;
  DoCreateMsgdialog();
}

int ZVMMessageBox::ShowModal() {
  Build();
  // What the generic box's own ShowModal does once its controls are made.
  return wxMessageDialogBase::ShowModal();
}

ZVMMessageBox* CreateMessageBox(wxWindow* parent, const CStr& text, const CStr& caption, PromptButtons buttons,
                                PromptIcon icon) {
  auto* box = new ZVMMessageBox(parent, Utf8ToWx(text), Utf8ToWx(caption), StyleOf(buttons, icon));
  box->Build();
  return box;
}

PromptAnswer WxUserPrompter::ShowMessage(const CStr& text, const CStr& caption, PromptButtons buttons,
                                         PromptIcon icon) {
  std::unique_ptr<ZVMMessageBox> dialog(CreateMessageBox(parent_, text, caption, buttons, icon));
  switch (dialog->ShowModal()) {
    case wxID_OK: return PromptAnswer::Ok;
    case wxID_YES: return PromptAnswer::Yes;
    case wxID_NO: return PromptAnswer::No;
    default:
      if (buttons == PromptButtons::Ok) return PromptAnswer::Ok;
      if (buttons == PromptButtons::YesNo) return PromptAnswer::No;
      return PromptAnswer::Cancel;
  }
}

std::optional<CStr> WxUserPrompter::AskText(const CStr& message, const CStr& caption, const CStr& initial,
                                            bool password) {
  if (password) {
    wxPasswordEntryDialog dialog(parent_, Utf8ToWx(message), Utf8ToWx(caption), Utf8ToWx(initial));
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return WxToUtf8(dialog.GetValue());
  }
  wxTextEntryDialog dialog(parent_, Utf8ToWx(message), Utf8ToWx(caption), Utf8ToWx(initial));
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return WxToUtf8(dialog.GetValue());
}

std::optional<CStr> WxUserPrompter::ChooseFile(const CStr& message, const CStr& startFolder, const CStr& wildcard,
                                               bool forSaving) {
  const long style = forSaving ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  wxFileDialog dialog(parent_, Utf8ToWx(message), Utf8ToWx(startFolder), wxEmptyString,
                      wildcard.IsEmpty() ? wxString(wxFileSelectorDefaultWildcardStr) : Utf8ToWx(wildcard), style);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return WxToUtf8(dialog.GetPath());
}

std::optional<CStr> WxUserPrompter::ChooseFolder(const CStr& message, const CStr& startFolder) {
  wxDirDialog dialog(parent_, Utf8ToWx(message), Utf8ToWx(startFolder), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return WxToUtf8(dialog.GetPath());
}

bool WxUserPrompter::ShowWaitNotice(const CStr& text, const CStr& caption,
                                    const std::function<std::optional<CStr>()>& step) {
  wxDialog notice(parent_, wxID_ANY, Utf8ToWx(caption));
  notice.SetName("waitNotice");
  const int wrap = notice.FromDIP(360);
  auto* label = new wxStaticText(&notice, wxID_ANY, Utf8ToWx(text));
  label->Wrap(wrap);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(label, 1, wxALL | wxEXPAND, notice.FromDIP(12));
  column->Add(notice.CreateStdDialogButtonSizer(wxCANCEL), 0, wxALL | wxEXPAND, notice.FromDIP(8));
  notice.SetSizerAndFit(column);
  notice.CentreOnScreen();
  wxTimer second(&notice);
  bool stepping = false;  // a step that lets events run meanwhile is not entered twice
  notice.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (stepping) return;
    stepping = true;
    const std::optional<CStr> next = step();
    stepping = false;
    if (!next.has_value()) {
      second.Stop();
      notice.EndModal(wxID_OK);
      return;
    }
    label->SetLabel(Utf8ToWx(*next));
    label->Wrap(wrap);
    notice.Layout();
  });
  second.Start(1000);
  return notice.ShowModal() == wxID_OK;
}
