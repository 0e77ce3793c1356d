// The monitor's icon in the desktop's notification area (system tray): its
// picture and tooltip show the application's task-bar state, a double click
// brings the main window up, and its menu offers the main window, the
// configuration and exit.
//
// ZVMTaskBar is the application's part: it makes the icon only when the
// desktop has a notification area (wxTaskBarIcon::IsAvailable), keeps the
// state machine (monitor/model/TaskBarStates.h) and the six pictures, and
// answers the application's SetTaskBarState. Without a notification area no
// icon object exists, the state is only remembered and nothing fails.
//
// The icon reaches the application through ITaskBarOwner, so that it needs
// neither the application nor the main window class.
//
// Locks: TaskBarLock() (re-entrant, made on first use) serialises the menu,
// the click handlers and icon changes. It is never held while a window is
// shown or a modal dialog runs: a handler copies what it needs under the
// lock, releases it, then acts.
#ifndef ZORVIK_MONITOR_ZVMTASKBARICON_H
#define ZORVIK_MONITOR_ZVMTASKBARICON_H

#include <wx/icon.h>
#include <wx/taskbar.h>

#include <array>
#include <memory>
#include <mutex>

#include "monitor/model/TaskBarStates.h"

class wxMenu;
class wxTopLevelWindow;

inline constexpr int kTaskBarViewActivityMonitorId = 10001;
inline constexpr int kTaskBarConfigureId = 5022;
inline constexpr int kTaskBarExitId = 5006;

// What the icon asks of the application. GUI thread only.
class ITaskBarOwner {
 public:
  virtual ~ITaskBarOwner() = default;
  // The main window; null while there is none.
  virtual wxTopLevelWindow* GetMainWindow() = 0;
  // The main window's configuration dialog (runs modally).
  virtual void ShowConfiguration() = 0;
  // The application's quit request without force: the main window's close
  // check, then the quit event.
  virtual void RequestQuit() = 0;
};

std::recursive_mutex& TaskBarLock();

class ZVMTaskBarIcon : public wxTaskBarIcon {
 public:
  explicit ZVMTaskBarIcon(ITaskBarOwner* owner);

  // Keeps copies of both and shows them.
  void SetIconAndTooltip(const wxIcon& icon, const wxString& tooltip);
  // A new menu (BuildMenu); the caller owns it.
  wxMenu* CreatePopupMenu() override;
  static void BuildMenu(wxMenu* menu);

  const wxIcon& GetCurrentIcon() const { return icon_; }
  const wxString& GetTooltip() const { return tooltip_; }

  // The menu's and the clicks' handlers.
  void OnViewActivityMonitor(wxEvent& event);
  void OnConfigure(wxCommandEvent& event);
  void OnExit(wxCommandEvent& event);

 private:
  ITaskBarOwner* owner_;
  wxIcon icon_;
  wxString tooltip_;
};

class ZVMTaskBar {
 public:
  // Loads the pictures and, when the desktop has a notification area, makes
  // the icon with the connecting picture and the plain tooltip.
  explicit ZVMTaskBar(ITaskBarOwner* owner);
  // Removes the icon from the notification area.
  ~ZVMTaskBar();
  ZVMTaskBar(const ZVMTaskBar&) = delete;
  ZVMTaskBar& operator=(const ZVMTaskBar&) = delete;

  // The application's SetTaskBarState.
  void SetState(int state);

  int GetState() const { return states_.GetState(); }
  // A passing note after the state's tooltip (empty: none).
  void SetNote(const CStr& note);
  // Null without a notification area.
  ZVMTaskBarIcon* GetIcon() const { return icon_.get(); }
  const wxIcon& GetPicture(TaskBarPicture picture) const { return pictures_[static_cast<size_t>(picture)]; }

 private:
  void Apply(const TaskBarLook& look);

  std::array<wxIcon, 6> pictures_;
  TaskBarStateMachine states_;
  TaskBarLook look_ = InitialTaskBarLook();
  CStr note_;
  std::unique_ptr<ZVMTaskBarIcon> icon_;
};

#endif  // ZORVIK_MONITOR_ZVMTASKBARICON_H
