#include "monitor/ZVMFrame.h"

#include <unistd.h>

#include <memory>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/iconbndl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/generic/msgdlgg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/WxTimerSource.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ReluctantBoxSizer.h"
#include "monitor/dialogs/ZVMAboutDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/BucketConfigAndName.h"
#include "monitor/model/ZVMConfiguration.h"
#include "monitor/model/ZVImages.h"
#include "monitor/selection/ZVMBlockBackupRestoreDialog.h"
#include "onlinedisk/DirectoryList.h"
#include "service/ZVManagerMonitorData.h"

std::atomic<bool> mainWindowDestroyed{false};
std::atomic<int32_t> menuIdCounter{10177};

namespace {

std::function<IZVManager*()>& ManagerSource() {
  static std::function<IZVManager*()> source;
  return source;
}

// Fixed menu items.
constexpr int kViewBackupHistoryId = 10043;
constexpr int kConfigureId = 5022;
constexpr int kOnlineManualId = 10075;
constexpr int kActivityReportId = 10009;
constexpr int kConsistencyCheckId = 10050;
constexpr int kViewDebugLogId = 10005;
constexpr int kCheckForUpdatesId = 10137;
constexpr int kAboutId = 5014;
constexpr int kRestoreBackupsId = 10041;

template <class T>
T* NextOf(T* element) {
  return ConfigList<T>::Next(element);
}

int32_t NewMenuId() { return ++menuIdCounter; }

// Page kind 1: the configuration dialog's first page.
constexpr int32_t kFirstConfigurationPage = 1;

// The service could not be reached: the failures a command shows.
bool IsServiceUnreachable(const ZVException& e) {
  return e.GetCode() == ZVCode::xServiceTransport || e.GetCode() == ZVCode::xGatewayTransport;
}

// A command's failure: traced at level, and shown for an unreachable
// service (or always).
void ReportCommandFailure(ZVException& e, const char* function, const char* text, int level, bool alwaysShow) {
  e.AddStackFrame("ZVMFrame", __LINE__, function);
  ZREPORT(level, 2, e, "%s", text);
  if (alwaysShow || IsServiceUnreachable(e)) ReportErrorToUser(2, e, text);
}

}  // namespace

IZVManager* GetManager() {
  IZVManager* manager = ManagerSource() ? ManagerSource()() : nullptr;
  if (manager == nullptr) {
    throw ZVException(ZVCode::xManagerNotAvailable, "ZVMFrame", __LINE__, "GetManager", "xManagerNotAvailable");
  }
  return manager;
}

void SetMonitorManagerSource(std::function<IZVManager*()> source) { ManagerSource() = std::move(source); }

ZVMFrame::ZVMFrame(const CStr& title, const wxSize& size, const char* windowName, bool standalone,
                   ZVMConfiguration* settings)
    : wxFrame(nullptr, kWindowId, Utf8ToWx(title), wxDefaultPosition, size, wxDEFAULT_FRAME_STYLE, windowName),
      standalone_(standalone),
      settings_(settings),
      monitorData(std::make_unique<ZVManagerMonitorData>()) {
  mainWindowDestroyed.store(false);
  Bind(wxEVT_CLOSE_WINDOW, &ZVMFrame::OnClose, this);
  Bind(wxEVT_MENU, &ZVMFrame::OnMenuConfigure, this, kConfigureId);
  Bind(wxEVT_MENU, &ZVMFrame::OnToolbarConfigure, this, kToolbarConfigureId);
  Bind(wxEVT_MENU, &ZVMFrame::OnMenuAbout, this, kAboutId);
  Bind(wxEVT_MENU, &ZVMFrame::OnMenuShowMonitor, this, kShowMonitorId);
  Bind(wxEVT_MENU, &ZVMFrame::OnMenuDebugLog, this, kViewDebugLogId);
  Bind(wxEVT_MENU, &ZVMFrame::OnMenuViewLogs, this, kViewBackupHistoryId);
  Bind(wxEVT_MENU, &ZVMFrame::OnMenuViewLogs, this, kActivityLogId);
  CreateControls();
}

ZVMFrame::~ZVMFrame() {
  mainWindowDestroyed.store(true);
  ReleaseResources();
}

void ZVMFrame::CreateControls() {
  // 1. The fixed menus. Items whose commands this program does not have yet
  // are shown disabled.
  menuBar = new wxMenuBar;
  auto* logs = new wxMenu;
  logs->Append(kViewBackupHistoryId, "View Backup History...");
  auto* help = new wxMenu;
  help->Append(kConfigureId, "Configure...");
  help->AppendSeparator();
  help->Append(kOnlineManualId, "Zorvik Server Dazived Online Manual");
  help->Append(kActivityReportId, "Account Activity Report...");
  help->AppendSeparator();
  help->Append(kConsistencyCheckId, "Check Online Disk Consistency");
  help->Append(kViewDebugLogId, "View Debug Log");
  help->AppendSeparator();
  if (!standalone_) help->Append(kCheckForUpdatesId, "Check for Updates...");
  help->Append(kAboutId, "About...");
  menuBar->Append(logs, "Logs");
  menuBar->Append(help, "&Help");
  SetMenuBar(menuBar);
  for (int id : {kOnlineManualId, kActivityReportId, kConsistencyCheckId}) {
    if (menuBar->FindItem(id) != nullptr) menuBar->Enable(id, false);
  }

  // 2. The icons: the application's normal one and the 32 x 32 picture.
  wxIconBundle icons;
  wxIcon small;
  small.CopyFromBitmap(wxBitmap(ImageFromZpm(ZVImages::taskbar_active2_16_zpm)));
  wxIcon big;
  big.CopyFromBitmap(wxBitmap(ImageFromZpm(ZVImages::zorvik32_zpm)));
  if (small.IsOk()) icons.AddIcon(small);
  if (big.IsOk()) icons.AddIcon(big);
  SetIcons(icons);

  // 3. The frame's sizer and the main panel.
  frameSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(frameSizer);
  mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  frameSizer->Add(mainPanel, 1, wxEXPAND);
  panelSizer = new wxBoxSizer(wxVERTICAL);
  mainPanel->SetSizer(panelSizer);

  // 4. The errors area's panel.
  errorPanel = new wxPanel(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");

  // 5. Offline.
  offlineRow = new wxBoxSizer(wxHORIZONTAL);
  auto* offlineLink = new wxHyperlinkCtrl(mainPanel, kOfflineLinkId, "Offline Mode: No Internet connection detected",
                                          " ", wxDefaultPosition, wxDefaultSize,
                                          wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxNO_BORDER, "hyperlink");
  offlineLink->SetVisitedColour(*wxBLUE);
  offlineRow->Add(offlineLink, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 10);
  offlineRow->Add(new wxButton(mainPanel, kCheckNowId, "Check Now", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button"),
                  0, wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 3);

  // 6. Connecting.
  connectingRow = new wxBoxSizer(wxHORIZONTAL);
  connectingRow->Add(new wxStaticText(mainPanel, wxID_ANY, "Zorvik Server Dazived is connecting to the remote server...",
                                      wxDefaultPosition, wxDefaultSize, 0, "staticText"),
                     0, wxALL | wxALIGN_CENTER_VERTICAL, 10);

  // 7. Displaced by another monitor.
  disabledRow = new wxBoxSizer(wxHORIZONTAL);
  disabledRow->Add(CreateStaticText(mainPanel, wxID_ANY,
                                    "Another client has connected to the remote server and this client has been disabled.",
                                    8, 0, 0),
                   0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 10);
  disabledRow->Add(new wxButton(mainPanel, kReconnectId, "Reconnect"), 0, wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 3);

  // 8. Last and next backup.
  backupInfoRow = new wxBoxSizer(wxVERTICAL);
  lastBackupText = new wxStaticText(mainPanel, wxID_ANY, "Last Backup:");
  nextBackupText = new wxStaticText(mainPanel, wxID_ANY, "Next scheduled backup:");
  wxFont small8 = lastBackupText->GetFont();
  small8.SetPointSize(8);
  lastBackupText->SetFont(small8);
  nextBackupText->SetFont(small8);
  backupInfoRow->Add(lastBackupText);
  backupInfoRow->Add(nextBackupText);

  // 9. No updates.
  noUpdatesRow = new wxBoxSizer(wxHORIZONTAL);
  noUpdatesRow->Add(new wxStaticText(mainPanel, wxID_ANY,
                                     "Zorvik Server Dazived is not receiving updates from the remote server..."),
                    0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
  noUpdatesGauge = new wxGauge(mainPanel, wxID_ANY, 1, wxDefaultPosition, wxSize(-1, 10), wxGA_HORIZONTAL,
                               wxDefaultValidator, "gauge");
  noUpdatesRow->Add(noUpdatesGauge, 1, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 10);

  // 10. The operation panels' column.
  activitySizer = new ReluctantBoxSizer(WxTimerSource::Instance());

  // 11. The errors area; the error list fills errorBox.
  auto* errors = new wxStaticBoxSizer(wxVERTICAL, errorPanel, "Errors && Warnings");
  errors->Add(new wxStaticText(errors->GetStaticBox(), wxID_ANY, "Double-click an item for additional details"));
  errorBox = new wxListCtrl(errors->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
  errors->Add(errorBox, 100, wxEXPAND);
  errorPanel->SetSizer(errors);

  // 12. The column, top to bottom.
  panelSizer->Add(offlineRow, 0);
  panelSizer->Hide(offlineRow);
  panelSizer->Add(connectingRow, 0);
  panelSizer->Hide(connectingRow);
  panelSizer->Add(disabledRow, 0);
  panelSizer->Hide(disabledRow);
  panelSizer->Add(noUpdatesRow, 0, wxEXPAND);
  panelSizer->Hide(noUpdatesRow);
  panelSizer->Add(backupInfoRow, 0, wxALL | wxEXPAND, 5);
  panelSizer->Add(activitySizer, 0, wxEXPAND);
  pendingSizer = new wxBoxSizer(wxVERTICAL);
  pendingSizerItem = panelSizer->Add(pendingSizer, 0, wxEXPAND);
  panelSizer->Add(errorPanel, 1, wxEXPAND);

  // 13. Minimum size; the toolbar comes with the first configuration.
  SetMinSize(wxSize(600, 400));

  // 14. The placement the window had when the monitor last ended.
  if (settings_ != nullptr) settings_->RestoreWindowPlacement("monitor", this);
}

void ZVMFrame::OnClose(wxCloseEvent& event) {
  if (event.CanVeto()) event.Veto();
  Hide();
}

bool ZVMFrame::ConfirmExit(bool force) {
  if (closing) return true;
  if (operationsActive && !force && standalone_) {
    // The generic box, so that CloseModalDialog can end it.
    wxGenericMessageDialog question(this,
                             "There are some background operations still in progress. Are you sure you want to exit "
                             "Zorvik Server Dazived?\n\nNote: If you exit now, the operations will be restarted the "
                             "next time you run Zorvik Server Dazived.",
                             "Warning! Background operations in progress", wxOK | wxCANCEL | wxCENTRE);
    currentModalDialog = &question;
    const int answer = question.ShowModal();
    currentModalDialog = nullptr;
    if (answer != wxID_OK) return false;
  }
  closing = true;
  CloseModalDialog();
  return true;
}

void ZVMFrame::CloseModalDialog() {
  if (currentModalDialog != nullptr && currentModalDialog->IsModal()) currentModalDialog->EndModal(wxID_CANCEL);
  currentModalDialog = nullptr;
}

void ZVMFrame::OnConnectionLost() {
  if (currentModalDialog != nullptr && currentModalDialog->IsModal()) {
    currentModalDialog->EndModal(wxID_CANCEL);
    currentModalDialog = nullptr;
  }
  if (monitorData) monitorData->Clear();
  // The operation panels follow the snapshot with the refresh.
}

void ZVMFrame::ReleaseResources() {
  if (settings_ != nullptr) settings_->SaveWindowPlacement("monitor", this);
  settings_ = nullptr;
  menuAssocs.clear();
  configuration.reset();
  monitorData.reset();
}

void ZVMFrame::ShowRow(wxSizer* row, bool show) {
  if (panelSizer->IsShown(row) == show) return;
  panelSizer->Show(row, show);
  mainPanel->Layout();
}

void ZVMFrame::ShowConnectingRow(bool show) { ShowRow(connectingRow, show); }
void ZVMFrame::ShowDisabledRow(bool show) { ShowRow(disabledRow, show); }

void ZVMFrame::UpdateForConfig(GlobalConfig* given) {
  Freeze();
  std::unique_ptr<GlobalConfig> fresh(given);
  try {
    if (!fresh) {
      try {
        fresh.reset(GetManager()->GetActiveConfiguration());
      } catch (ZVException& e) {
        if (e.GetCode() != ZVCode::xManagerNotAvailable) throw;
        Thaw();
        return;
      }
    }
    configuration = std::move(fresh);
    DestroyBucketUI();
    CreateBucketUI();
    EnableMenuItems({kConfigureId, kConsistencyCheckId, kViewBackupHistoryId, kRestoreBackupsId}, true);
    // An open configuration dialog follows the service's configuration.
    if (configureDialog != nullptr) configureDialog->RefreshConfiguration(configuration.get());
    CStr title("Zorvik Server Dazived Activity Monitor");
    if (standalone_) title += " - Standalone";
    title += " - ";
    title += configuration->computerName.GetValue();
    SetTitle(Utf8ToWx(title));
  } catch (ZVException& e) {
    ZVException copy(e);
    copy.AddStackFrame(__FILE__, __LINE__, "ZVMFrame::UpdateForConfig");
    ZREPORT(3, 2, copy, "Error during UpdateConfig");
  }
  Thaw();
}

void ZVMFrame::EnableMenuItems(const std::vector<int32_t>& ids, bool enable) {
  // Only items with a command are enabled; the rest wait for their windows.
  (void)ids;
  (void)enable;
}

void ZVMFrame::AddMenuAssoc(Command handler, wxEventType type, int32_t id, int32_t bucketID, int32_t backupJobID) {
  menuAssocs[id] = MenuAssoc{id, bucketID, backupJobID};
  if (handler != nullptr) Bind(wxEventTypeTag<wxCommandEvent>(type), handler, this, id);
}

void ZVMFrame::AppendCommand(wxMenu* menu, const char* label, Command handler, int32_t bucketID, int32_t backupJobID) {
  const int32_t id = NewMenuId();
  menu->Append(id, Utf8ToWx(CStr(label)));
  AddMenuAssoc(handler, wxEVT_MENU, id, bucketID, backupJobID);
  menu->Enable(id, handler != nullptr);
}

wxMenu* ZVMFrame::CreateJobMenu(BucketConfig& disk, bool withAll, bool simpleOnly, Command handler) {
  auto* menu = new wxMenu;
  if (withAll) {
    AppendCommand(menu, "All Backup Jobs", handler, disk.bucketID.GetValue(), 0);
    menu->AppendSeparator();
  }
  for (BackupJobConfig* job = disk.backupJobs.GetHead(); job != nullptr; job = NextOf(job)) {
    if (simpleOnly && job->backupJobType.GetNumber() != bjtFileLevel) continue;
    AppendCommand(menu, (CStr("Single Job: ") + job->jobName.GetValue()).c_str(), handler, disk.bucketID.GetValue(),
                  job->backupJobID.GetValue());
  }
  return menu;
}

void ZVMFrame::CreateBucketMenu(BucketConfig& disk, const CStr& displayName, bool severalDisks) {
  // The commands of these items come with the main window's commands.
  constexpr Command kPending = nullptr;
  const int32_t diskID = disk.bucketID.GetValue();
  const int32_t disabled = disk.bucketDisabledFeatures.GetValue();
  auto menu = std::make_unique<wxMenu>();
  if ((disabled & kDisableAllBackupJobs) == 0) {
    const int32_t jobCount = disk.backupJobs.GetCount();
    BackupJobConfig* firstJob = disk.backupJobs.GetHead();
    if (jobCount == 0) {
      AppendCommand(menu.get(), "Configure Automatic Backup...", kPending, diskID, 0);
    } else if (jobCount == 1) {
      AppendCommand(menu.get(), "Start Backup Now", kPending, diskID, firstJob->backupJobID.GetValue());
      AppendCommand(menu.get(), "Backup Preview...", kPending, diskID, firstJob->backupJobID.GetValue());
      AppendCommand(menu.get(), "Cancel Active Backup", kPending, diskID, 0);
    } else {
      menu->AppendSubMenu(CreateJobMenu(disk, true, false, kPending), "Start Backup Now");
      menu->AppendSubMenu(CreateJobMenu(disk, false, false, kPending), "Backup Preview...");
      AppendCommand(menu.get(), "Cancel Active Backup", kPending, diskID, 0);
    }
    menu->AppendSeparator();
    AppendCommand(menu.get(), "Restore...", &ZVMFrame::OnMenuRestore, diskID, 0);
    int32_t simpleJobs = 0, vaultJobs = 0;
    BackupJobConfig* simpleJob = nullptr;
    for (BackupJobConfig* job = firstJob; job != nullptr; job = NextOf(job)) {
      const int32_t type = job->backupJobType.GetNumber();
      if (type == bjtFileLevel && (disabled & kDisableFileBackupJobs) == 0) {
        ++simpleJobs;
        simpleJob = job;
      } else if (type == bjtBlockBackup) {
        ++vaultJobs;
      }
    }
    if (simpleJobs == 1) {
      AppendCommand(menu.get(), "Simple Backup Cleanup...", kPending, diskID, simpleJob->backupJobID.GetValue());
    } else if (simpleJobs > 1) {
      menu->AppendSubMenu(CreateJobMenu(disk, false, true, kPending), "Simple Backup Cleanup");
    }
    if (vaultJobs > 0) {
      AppendCommand(menu.get(), "Backup Vault Cleanup...", kPending, diskID, 0);
      AppendCommand(menu.get(), "Backup Vault Optimization...", kPending, diskID, 0);
    }
  }
  if ((disabled & kDisableOnlineDisk) == 0) {
    const int32_t platform = GetManager()->GetPlatform();
    menu->AppendSeparator();
    AppendCommand(menu.get(), "Open Local Web Interface", kPending, diskID, 0);
    if (!disk.networkDrive.Setting(platform).GetValue().IsEmpty()) {
      AppendCommand(menu.get(), "Open Network Drive", kPending, diskID, 0);
      AppendCommand(menu.get(), "Remap Network Drive", kPending, diskID, 0);
    }
  }
  if (disk.IsOnlineDiskAllowed() || disk.IsSyncAllowed()) {
    menu->AppendSeparator();
    auto* cached = new wxMenu;
    AppendCommand(cached, "Expire Cached Data", kPending, diskID, 0);
    cached->AppendSeparator();
    AppendCommand(cached, "Remove Cached Directories", kPending, diskID, 0);
    AppendCommand(cached, "Remove Cached Files", kPending, diskID, 0);
    menu->AppendSubMenu(cached, "Cached Data");
  }
  CStr title("Online Disk");
  if (severalDisks) title += CStr(": ") + displayName;
  // wx reads "&" in a menu title as a mnemonic mark.
  wxString shown = Utf8ToWx(title);
  shown.Replace("&", "&&");
  menuBar->Insert(0, menu.get(), shown);
  bucketMenus.push_back(menu.release());
}

void ZVMFrame::CreateBucketUI() {
  if (!configuration) return;
  std::unique_ptr<BucketConfigAndNameArray> disks(GetBucketDisplayNames(*configuration));
  // Each menu goes in front of the others: the last disk first.
  for (int32_t i = disks->GetCount() - 1; i >= 0; --i) {
    const BucketConfigAndName* disk = disks->GetAt(i);
    CreateBucketMenu(*disk->bucketConfig, disk->label, disks->GetCount() > 1);
  }
}

void ZVMFrame::DestroyBucketUI() {
  menuAssocs.clear();
  for (wxMenu* menu : bucketMenus) {
    for (size_t position = 0; position < menuBar->GetMenuCount(); ++position) {
      if (menuBar->GetMenu(position) == menu) {
        menuBar->Remove(position);
        break;
      }
    }
    delete menu;
  }
  bucketMenus.clear();
}

// --- The commands that open windows ---

void ZVMFrame::SetHooks(ZVMFrameHooks hooks) { hooks_ = std::move(hooks); }

int ZVMFrame::ShowModalDialog(wxDialog* dialog) {
  if (closing) return wxID_CANCEL;
  currentModalDialog = dialog;
  const int result = dialog->ShowModal();
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
  // The window went while the dialog was up: nothing is left to return to.
  if (mainWindowDestroyed.load()) _exit(1);
  currentModalDialog = nullptr;
  if (closing && wxTheApp != nullptr) wxTheApp->ExitMainLoop();
  return result;
}

void ZVMFrame::ShowConfiguration(int32_t pageKind, int32_t bucketID) {
  if (configureDialog != nullptr || !configuration) return;
  // The configuration password lock comes with the service's check of that
  // password: the monitor never holds it.
  ZVMConfigureDialogServices services;
  services.time = hooks_.time != nullptr ? hooks_.time : &WxTimerSource::Instance();
  services.uiState = settings_;
  std::unique_ptr<ZVMConfigureDialog> dialog;
  int result = 0;
  try {
    dialog = std::make_unique<ZVMConfigureDialog>(this, "Zorvik Server Dazived Configuration", "dialogBox", services);
    configureDialog = dialog.get();
    dialog->Init(GetManager());
    dialog->SelectPanel(pageKind, bucketID);
    result = ShowModalDialog(dialog.get());
  } catch (ZVException& e) {
    configureDialog = nullptr;
    ReportCommandFailure(e, "ZVMFrame::ShowConfiguration", "Error while opening configuration dialog", 2, false);
    return;
  }
  if (result == wxID_OK) {
    try {
      dialog->PersistConfigChanges(0, 0);
    } catch (ZVException& e) {
      ReportCommandFailure(e, "ZVMFrame::ShowConfiguration", "Error applying new configuration settings", 3, true);
    }
  }
  configureDialog = nullptr;
  dialog.reset();
  if (result == wxID_EXIT) {
    if (hooks_.requestQuit) hooks_.requestQuit(true);
  } else if (result == kConfigureResultRestartSetup) {
    if (hooks_.runFirstTimeSetup) hooks_.runFirstTimeSetup();
  }
}

void ZVMFrame::ShowRestoreDialog(int32_t bucketID) {
  IZVManager* manager = GetManager();
  // Failures of the two listings leave the command.
  std::unique_ptr<BackupVaultInfoList> vaults(manager->GetBackupVaultList(bucketID));
  std::unique_ptr<DirectoryList> listing(manager->GetDirectoryListing(bucketID, ""));
  try {
    const BucketConfig* disk =
        configuration ? configuration->buckets.FindFirst(
                            [bucketID](const BucketConfig& b) { return b.bucketID.GetValue() == bucketID; })
                      : nullptr;
    CStr vaultGUID;
    if (vaults != nullptr && vaults->GetCount() > 0) {
      const bool networkDriveHasFiles = listing != nullptr && listing->GetCount() > 0;
      const CStr preselected = disk != nullptr ? disk->blockBackupGUID.GetValue() : CStr();
      auto source = std::make_unique<RestoreSourceDialog>(this, manager, bucketID, vaults.get(),
                                                          networkDriveHasFiles, preselected, hooks_.restoreSource);
      if (ShowModalDialog(source.get()) != wxID_OK) return;
      vaultGUID = source->GetSelectedBackupGuid();
    }
    vaults.reset();
    listing.reset();
    if (vaultGUID.IsEmpty()) {
      // The network drive's own restore window is not part of this program.
      WxUserPrompter ownPrompter(this);
      IUserPrompter& prompter = hooks_.prompter != nullptr ? *hooks_.prompter : ownPrompter;
      prompter.ShowMessage("This window is not available in this version.", "Restore files", PromptButtons::Ok,
                           PromptIcon::Information);
      return;
    }
    auto dialog = std::make_unique<ZVMBlockBackupRestoreDialog>(this, wxID_ANY, "Restore files", wxDefaultPosition,
                                                                wxSize(864, 550),
                                                                wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialogBox",
                                                                hooks_.restoreWindow);
    dialog->SetMinSize(wxSize(864, 550));
    dialog->vaultGUID = vaultGUID;
    if (!dialog->Init(manager, bucketID)) return;
    if (ShowModalDialog(dialog.get()) == wxID_OK) {
      manager->StartBlockBackupRestore(bucketID, vaultGUID.c_str(), dialog->TakeRestoreFileList().release());
    }
  } catch (ZVException& e) {
    ReportCommandFailure(e, "ZVMFrame::ShowRestoreDialog", "Error displaying restore dialog", 2, false);
  }
}

void ZVMFrame::OnMenuConfigure(wxCommandEvent&) { ShowConfiguration(kFirstConfigurationPage, 0); }

void ZVMFrame::OnToolbarConfigure(wxCommandEvent&) {
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
  ShowConfiguration(kFirstConfigurationPage, 0);
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
}

void ZVMFrame::OnMenuAbout(wxCommandEvent&) {
  auto about = std::make_unique<ZVMAboutDialog>(this);
  about->Init(wxBitmap(ImageFromZpm(ZVImages::logo_zpm)), MakerWebSite(settings_));
  ShowModalDialog(about.get());
}

void ZVMFrame::OnMenuShowMonitor(wxCommandEvent&) {
  Show();
  Raise();
}

void ZVMFrame::OnMenuDebugLog(wxCommandEvent&) {
  if (hooks_.showDebugLog) hooks_.showDebugLog();
}

void ZVMFrame::OnMenuViewLogs(wxCommandEvent& event) {
  const bool backupHistory = event.GetId() == kViewBackupHistoryId;
  // Modeless: the viewer destroys itself when closed.
  auto* viewer = new ZVMLogViewerDialog(this, backupHistory, settings_,
                                        hooks_.loggerFactory ? hooks_.loggerFactory
                                                             : ZVMLogViewerDialog::LoggerFactory(
                                                                   ZVMLogViewerDialog::CreateServiceLogger));
  try {
    GetManager()->FlushLogs();
    viewer->Init();
    viewer->Show();
  } catch (ZVException& e) {
    viewer->Destroy();
    ReportCommandFailure(e, "ZVMFrame::OnMenuViewLogs", "Error viewing logs", 2, false);
  }
}

void ZVMFrame::OnMenuRestore(wxCommandEvent& event) {
  const auto found = menuAssocs.find(event.GetId());
  if (found == menuAssocs.end()) return;
  ShowRestoreDialog(found->second.bucketID);
}
