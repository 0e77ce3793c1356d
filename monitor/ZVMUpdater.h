// ZVMUpdater: the monitor's side of the update check. It runs the checker
// (ZorvikUpdater) for automatic and interactive checks and carries its
// reports to the GUI thread as updaterEvent, posted to the application;
// the application's handler hands them back to HandleUpdaterEvent.
//
// The checker's messages reach the person only for an interactive check.
// A downloaded installer is offered in the update dialog only when its
// signature verifies (UpdateOffer.h); otherwise it is deleted and, for an
// interactive check, reported as not verified.
//
// Invariants:
//   1. At most one check runs: Start while the checker's thread runs only
//      changes the interactive flag.
//   2. Stop joins the checker's thread before it destroys the dialog; no
//      report arrives after Stop returned.
//   3. The dialog pointer is the open update dialog or null; every way the
//      dialog closes clears it (ZVMUpdateDialog::Destroy).
//
// Threads: OnUpdateMessage and OnUpdateAvailable run on the checker's
// thread and only store the offer under its lock and post events; every
// other call is the GUI thread's.
#ifndef ZORVIK_MONITOR_ZVMUPDATER_H
#define ZORVIK_MONITOR_ZVMUPDATER_H

#include <wx/event.h>

#include <atomic>
#include <mutex>

#include "monitor/model/UpdateOffer.h"
#include "net/IUpdaterResponse.h"
#include "net/ZorvikUpdateCheck.h"

class GenericConfiguration;
class IUrlOpener;
class IUserPrompter;
class ZVMUpdateDialog;

// Posted to the application with id -1 and a text (empty: an offer waits).
wxDECLARE_EVENT(updaterEvent, wxThreadEvent);

class ZVMUpdater : public IUpdaterResponse {
 public:
  // target receives updaterEvent; the settings, prompter and opener are the
  // application's and outlive the updater.
  ZVMUpdater(wxEvtHandler* target, GenericConfiguration& settings, IUserPrompter& prompter, IUrlOpener& opener);
  virtual ~ZVMUpdater();
  ZVMUpdater(const ZVMUpdater&) = delete;
  ZVMUpdater& operator=(const ZVMUpdater&) = delete;

  // Starts a check unless one runs (invariant 1).
  void Start(bool interactive);
  // Invariant 2.
  void Stop();

  void OnUpdateMessage(int32_t kind, const CStr& text) override;
  void OnUpdateAvailable(int32_t version, const CStr& title, const CStr& downloadURL, const CStr& localFile) override;

  // The application's handling of updaterEvent: a text goes to a message box
  // titled "Zorvik Server Dazived Updater", an empty one opens the dialog.
  void HandleUpdaterEvent(const wxString& text);
  // Opens the update dialog for the stored offer (not modal); an open one
  // is replaced.
  void ShowUpdateDialog();
  ZVMUpdateDialog* GetDialog() const { return dialog_; }

  // Where installers are downloaded; GetUpdateDownloadFolder() unless set.
  void SetDownloadFolder(const CStr& folder) { downloadFolder_ = folder; }
  // The checker, for its retry sleep.
  ZorvikUpdater& GetChecker() { return updater_; }

 private:
  friend class ZVMUpdateDialog;
  void OnDialogClosed() { dialog_ = nullptr; }
  void Post(const CStr& text);

  wxEvtHandler* target_;
  GenericConfiguration& settings_;
  IUserPrompter& prompter_;
  IUrlOpener& opener_;
  CStr downloadFolder_;
  std::atomic<bool> interactive_{false};
  // Set by Start while no check runs; read by the check.
  CStr publicKey_;
  // Guards offer_, written by the checker's thread.
  std::mutex offerLock_;
  UpdateOffer offer_;
  ZVMUpdateDialog* dialog_ = nullptr;
  // Last: its destructor joins the thread that calls this object.
  ZorvikUpdater updater_;
};

#endif  // ZORVIK_MONITOR_ZVMUPDATER_H
