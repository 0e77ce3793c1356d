#include "monitor/ZVMTaskBarIcon.h"

#include <wx/menu.h>
#include <wx/toplevel.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"

std::recursive_mutex& TaskBarLock() {
  static std::recursive_mutex lock;
  return lock;
}

ZVMTaskBarIcon::ZVMTaskBarIcon(ITaskBarOwner* owner) : owner_(owner) {
  Bind(wxEVT_MENU, &ZVMTaskBarIcon::OnViewActivityMonitor, this, kTaskBarViewActivityMonitorId);
  Bind(wxEVT_TASKBAR_LEFT_DCLICK, &ZVMTaskBarIcon::OnViewActivityMonitor, this);
  Bind(wxEVT_MENU, &ZVMTaskBarIcon::OnConfigure, this, kTaskBarConfigureId);
  Bind(wxEVT_MENU, &ZVMTaskBarIcon::OnExit, this, kTaskBarExitId);
}

void ZVMTaskBarIcon::SetIconAndTooltip(const wxIcon& icon, const wxString& tooltip) {
  std::lock_guard hold(TaskBarLock());
  if (&icon != &icon_) icon_ = icon;
  if (&tooltip != &tooltip_) tooltip_ = tooltip;
  SetIcon(icon_, tooltip_);
}

wxMenu* ZVMTaskBarIcon::CreatePopupMenu() {
  std::lock_guard hold(TaskBarLock());
  auto* menu = new wxMenu;
  BuildMenu(menu);
  return menu;
}

void ZVMTaskBarIcon::BuildMenu(wxMenu* menu) {
  std::lock_guard hold(TaskBarLock());
  menu->Append(kTaskBarViewActivityMonitorId, "&View Activity Monitor", wxEmptyString);
  menu->AppendSeparator();
  menu->Append(kTaskBarConfigureId, "Configure", wxEmptyString);
  menu->AppendSeparator();
  menu->Append(kTaskBarExitId, "Exit", wxEmptyString);
}

void ZVMTaskBarIcon::OnViewActivityMonitor(wxEvent&) {
  wxTopLevelWindow* frame = nullptr;
  {
    std::lock_guard hold(TaskBarLock());
    frame = owner_ != nullptr ? owner_->GetMainWindow() : nullptr;
  }
  if (frame == nullptr) return;
  frame->Show();
  frame->Raise();
}

void ZVMTaskBarIcon::OnConfigure(wxCommandEvent&) {
  bool hasFrame = false;
  {
    std::lock_guard hold(TaskBarLock());
    hasFrame = owner_ != nullptr && owner_->GetMainWindow() != nullptr;
  }
  if (hasFrame) owner_->ShowConfiguration();
}

void ZVMTaskBarIcon::OnExit(wxCommandEvent&) {
  if (owner_ != nullptr) owner_->RequestQuit();
}

ZVMTaskBar::ZVMTaskBar(ITaskBarOwner* owner) {
  const auto load = [](uint32_t* record) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(ImageFromZpm(record)));
    return icon;
  };
  pictures_[static_cast<size_t>(TaskBarPicture::Normal)] = load(ZVImages::taskbar_active2_16_zpm);
  pictures_[static_cast<size_t>(TaskBarPicture::Error)] = load(ZVImages::taskbar_error16_zpm);
  pictures_[static_cast<size_t>(TaskBarPicture::ActiveFrame0)] = load(ZVImages::taskbar_active1_16_zpm);
  pictures_[static_cast<size_t>(TaskBarPicture::ActiveFrame1)] = load(ZVImages::taskbar_active2_16_zpm);
  pictures_[static_cast<size_t>(TaskBarPicture::Offline)] = load(ZVImages::taskbar_offline16_zpm);
  pictures_[static_cast<size_t>(TaskBarPicture::Connecting)] = load(ZVImages::taskbar_connecting16_zpm);
  if (!wxTaskBarIcon::IsAvailable()) return;
  icon_ = std::make_unique<ZVMTaskBarIcon>(owner);
  Apply(InitialTaskBarLook());
}

ZVMTaskBar::~ZVMTaskBar() {
  if (icon_ != nullptr) icon_->RemoveIcon();
}

void ZVMTaskBar::SetState(int state) {
  std::lock_guard hold(TaskBarLock());
  const std::optional<TaskBarLook> look = states_.SetState(state);
  if (look && icon_ != nullptr) Apply(*look);
}

void ZVMTaskBar::SetNote(const CStr& note) {
  std::lock_guard hold(TaskBarLock());
  note_ = note;
  if (icon_ != nullptr) Apply(look_);
}

void ZVMTaskBar::Apply(const TaskBarLook& look) {
  look_ = look;
  CStr tooltip = look.tooltip;
  if (!note_.IsEmpty()) tooltip.AppendFormat(" - %!", note_);
  icon_->SetIconAndTooltip(GetPicture(look.picture), Utf8ToWx(tooltip));
}
