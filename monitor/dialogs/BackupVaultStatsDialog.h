// "Backup Vault Usage Information": asks the service to measure one vault,
// polls for the result once a second, then shows the vault's files and
// storage (monitor/model/VaultStatsText.h) with two pies drawn here.
//
// Invariants:
//   1. The timer runs only while loading: a result, or a failed poll, stops
//      it; a failed poll is shown once and no poll follows.
//   2. Pies are drawn only for a vault with stored current data.
// GUI thread only.
#ifndef ZORVIK_MONITOR_DIALOGS_BACKUPVAULTSTATSDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_BACKUPVAULTSTATSDIALOG_H

#include <wx/dialog.h>
#include <wx/timer.h>

#include <array>
#include <cstdint>

#include "backup/BackupStats.h"
#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class IZVManager;
class ZVStaticBitmap;
class ZVStaticText;
class ZVException;
struct VaultPie;

class BackupVaultStatsDialog : public wxDialog {
 public:
  static constexpr wxWindowID kTimerId = 10078;
  static constexpr int kPollMilliseconds = 1000;

  // proxyURL is kept but not used: nothing is fetched, the pies are drawn
  // here. reporter: a failed query; null: ReportErrorToUser.
  BackupVaultStatsDialog(wxWindow* parent, IZVManager* manager, int32_t bucketID, const CStr& backupGUID,
                         const CStr& proxyURL, RepairErrorReporter reporter = {});
  ~BackupVaultStatsDialog() override;

  // One poll, as the timer makes it.
  void Poll();

  bool IsLoading() const { return timer_.IsRunning(); }
  bool HasPies() const { return hasPies_; }
  wxString GetFilesText(int index) const;
  wxString GetStorageText(int index) const;

 protected:
  virtual void Init();

 private:
  void OnTimer(wxTimerEvent& event);
  void QueryFailed(ZVException& e, const char* function);
  void ShowStats();
  wxBitmap DrawPie(const VaultPie& pie) const;

  IZVManager* manager_;  // not owned
  int32_t bucketID_;
  CStr backupGUID_;
  CStr proxyURL_;
  RepairErrorReporter reporter_;
  BackupStats stats_;
  wxTimer timer_;
  bool hasPies_ = false;
  ZVStaticBitmap* filesChart_ = nullptr;
  ZVStaticBitmap* dataChart_ = nullptr;
  std::array<ZVStaticText*, 2> files_{};
  std::array<ZVStaticText*, 3> storage_{};
};

#endif  // ZORVIK_MONITOR_DIALOGS_BACKUPVAULTSTATSDIALOG_H
