#include "monitor/ZVMFrame.h"

#include <algorithm>
#include <unistd.h>

#include <memory>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/generic/msgdlgg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikLogRecords.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/WxTimerSource.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/ZVMActiveOperationPanel.h"
#include "monitor/ZVMErrorBox.h"
#include "monitor/ZVMPendingOperationPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ReluctantBoxSizer.h"
#include "monitor/dialogs/ZVMAboutDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMDebugDialog.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/BucketConfigAndName.h"
#include "monitor/model/ConfigPasswordLock.h"
#include "monitor/model/IMainWindowHost.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/MainWindowText.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMConfiguration.h"
#include "monitor/selection/ZVMBackupCleanupDialog.h"
#include "monitor/selection/ZVMBackupPreviewDialog.h"
#include "monitor/selection/ZVMBlockBackupRestoreDialog.h"
#include "monitor/selection/ZVMNetworkDriveRestoreDialog.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/OperationTypes.h"
#include "service/ZVManagerMonitorData.h"

std::atomic<bool> mainWindowDestroyed{false};
std::atomic<int32_t> menuIdCounter{10177};
wxDEFINE_EVENT(rebuildToolbarEvent, wxCommandEvent);
wxDEFINE_EVENT(previewSearchCompleteEvent, wxCommandEvent);
wxDEFINE_EVENT(cleanupSearchCompleteEvent, wxCommandEvent);

namespace {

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
constexpr int kHelpId = 5009;
constexpr const char* kNotAvailable = "This window is not available in this version.";
// The space between a box and the window's edge, and inside a box around
// its list.
constexpr int kBoxBorder = 5;
constexpr int kMinimumHeight = 480;

// A finished search on its way through the window's event queue; the
// record goes with the event when the window goes first. A clone carries
// no record (the queue never clones).
class SearchCompleteEvent : public wxCommandEvent {
 public:
  SearchCompleteEvent(wxEventType type, int id, std::unique_ptr<BackupFileListRecord> record)
      : wxCommandEvent(type, id), record(std::move(record)) {}
  SearchCompleteEvent(const SearchCompleteEvent& other) : wxCommandEvent(other) {}
  wxEvent* Clone() const override { return new SearchCompleteEvent(*this); }
  std::unique_ptr<BackupFileListRecord> record;
};

std::unique_ptr<BackupFileListRecord> TakeSearchRecord(wxCommandEvent& event) {
  auto* search = dynamic_cast<SearchCompleteEvent*>(&event);
  return search != nullptr ? std::move(search->record) : nullptr;
}
constexpr const char* kProductName = "Zorvik Server Dazived";

template <class T>
T* NextOf(T* element) {
  return ConfigList<T>::Next(element);
}

int32_t NewMenuId() { return ++menuIdCounter; }

// Freezes a window for a scope; thaws on every way out.
class FreezeScope {
 public:
  explicit FreezeScope(wxWindow* window) : window_(window) { window_->Freeze(); }
  ~FreezeScope() { window_->Thaw(); }
  FreezeScope(const FreezeScope&) = delete;
  FreezeScope& operator=(const FreezeScope&) = delete;

 private:
  wxWindow* window_;
};

// Keeps the window's size across a change of its toolbar.
class KeepSize {
 public:
  explicit KeepSize(wxWindow* window) : window_(window), size_(window->GetSize()) {}
  ~KeepSize() { window_->SetSize(size_); }
  KeepSize(const KeepSize&) = delete;
  KeepSize& operator=(const KeepSize&) = delete;

 private:
  wxWindow* window_;
  wxSize size_;
};
// Adds a tool whose label ends in blanks. Those blanks pad the button on
// desktops that give toolbar buttons a fixed width; here every button is as
// wide as its text, so they would only widen the gap after this one. The
// button shows the label without them; the tool keeps the label whole.
void AddToolShownTrimmed(wxToolBar* toolBar, int id, const char* label, const wxBitmap& bitmap) {
  wxString shown(label);
  shown.Trim(true);
  wxToolBarToolBase* tool = toolBar->AddTool(id, shown, bitmap);
  // The base class's setter: it changes the tool's label, not the button.
  tool->wxToolBarToolBase::SetLabel(label);
}

// Page kinds of the configuration dialog: its first page, and a disk's
// backup jobs.
constexpr int32_t kFirstConfigurationPage = 1;
constexpr int32_t kBackupJobsPage = 19;

// The service could not be reached: the failures a command shows.
bool IsServiceUnreachable(const ZVException& e) {
  return e.GetCode() == ZVCode::xServiceTransport || e.GetCode() == ZVCode::xGatewayTransport;
}

// A command's failure: traced at level, and shown for an unreachable
// service (or always).
void ReportCommandFailure(ZVException& e, const char* function, const char* text, int level, bool alwaysShow,
                          const std::function<void(int, const ZVException&, const CStr&)>& show) {
  e.AddStackFrame("ZVMFrame", __LINE__, function);
  ZREPORT(level, 2, e, "%s", text);
  if (alwaysShow || IsServiceUnreachable(e)) {
    if (show) {
      show(2, e, CStr(text));
    } else {
      ReportErrorToUser(2, e, text);
    }
  }
}

}  // namespace

ZVMFrame::ZVMFrame(const CStr& title, const wxSize& size, const char* windowName, bool standalone,
                   ZVMConfiguration* settings, IMainWindowHost* host)
    : wxFrame(nullptr, kWindowId, Utf8ToWx(title), wxDefaultPosition, size, wxDEFAULT_FRAME_STYLE, windowName),
      standalone_(standalone),
      settings_(settings),
      monitorData(std::make_unique<ZVManagerMonitorData>()),
      host_(host) {
  mainWindowDestroyed.store(false);
  Bind(wxEVT_CLOSE_WINDOW, &ZVMFrame::OnClose, this);
  Bind(rebuildToolbarEvent, &ZVMFrame::OnRebuildToolbar, this, kWindowId);
  Bind(wxEVT_BUTTON, &ZVMFrame::OnCancelOperation, this, ZVMActiveOperationPanel::kCancelId);
  WireCommand(kConfigureId, &ZVMFrame::OnMenuConfigure);
  WireCommand(kConfigureToolId, &ZVMFrame::OnToolbarConfigure);
  WireCommand(kAboutId, &ZVMFrame::OnMenuAbout);
  WireCommand(kShowMonitorId, &ZVMFrame::OnMenuShowMonitor);
  WireCommand(kViewDebugLogId, &ZVMFrame::OnMenuDebugLog);
  WireCommand(kViewBackupHistoryId, &ZVMFrame::OnMenuViewLogs);
  WireCommand(kActivityLogId, &ZVMFrame::OnMenuViewLogs);
  WireCommand(kActivityReportId, &ZVMFrame::OnMenuActivityReport);
  WireCommand(kOnlineManualId, &ZVMFrame::OnMenuOnlineManual);
  WireCommand(kConsistencyCheckId, &ZVMFrame::OnMenuCheckConsistency);
  WireCommand(kHelpId, &ZVMFrame::OnMenuHelp);
  WireCommand(kStartStopToolId, &ZVMFrame::OnToolbarStart);
  WireCommand(kEnableBackupsToolId, &ZVMFrame::OnToolbarPause);
  WireCommand(kRestoreToolId, &ZVMFrame::OnToolbarRestore);
  WireCommand(kShutdownToolId, &ZVMFrame::OnToolbarShutdown);
  WireCommand(kSyncPauseToolId, &ZVMFrame::OnToolbarSyncPause);
  for (int id : {10037, 10143}) WireCommand(id, &ZVMFrame::OnNoAction);
  // Fixed ids of the per-disk commands: no control carries them, and the
  // map has no entry for them, so they do nothing.
  const std::pair<int, Command> fixedDiskIds[] = {
      {10004, &ZVMFrame::OnMenuExpireCache},    {10007, &ZVMFrame::OnMenuDeleteFileCache},
      {10008, &ZVMFrame::OnMenuDeleteDirCache}, {10010, &ZVMFrame::OnCancelAll},
      {10024, &ZVMFrame::OnStartBackup},        {10025, &ZVMFrame::OnCancelBackup},
      {10045, &ZVMFrame::OnMenuBackupCleanup},  {10046, &ZVMFrame::OnMenuBackupOptimization},
      {10047, &ZVMFrame::OnMenuBackupGC},       {10054, &ZVMFrame::OnMenuRestore}};
  for (const auto& [id, handler] : fixedDiskIds) Bind(wxEVT_MENU, handler, this, id);
  Bind(wxEVT_BUTTON, &ZVMFrame::OnCheckOnlineStatus, this, kCheckNowId);
  Bind(wxEVT_HYPERLINK, &ZVMFrame::OnOfflineClick, this, kOfflineLinkId);
  Bind(previewSearchCompleteEvent, &ZVMFrame::OnPreviewSearchComplete, this, kWindowId);
  Bind(cleanupSearchCompleteEvent, &ZVMFrame::OnCleanupSearchComplete, this, kWindowId);
  ownPrompter_ = std::make_unique<WxUserPrompter>(this);
  commands_ = std::make_unique<MainWindowCommands>(static_cast<IMainWindowCommandHost&>(*this), Prompter(), Opener(),
                                                   menuAssocs);
  commands_->SetSearchKinds(static_cast<int32_t>(previewSearchCompleteEvent),
                            static_cast<int32_t>(cleanupSearchCompleteEvent));
  // A finished call comes back through the window's own queue. Leaving
  // ends a call still running on the service's transport rather than wait
  // for it (a listing may take twenty minutes).
  longCall_ = std::make_unique<LongCallRunner>([this](std::function<void()> then) { CallAfter(std::move(then)); },
                                               [] { EndTransportCalls(); });
  CreateControls();
}

ZVMFrame::~ZVMFrame() {
  mainWindowDestroyed.store(true);
  // A running call is ended and its worker joined; its dialog goes with the
  // window's children.
  longCall_->Shutdown();
  longCallPulse.reset();
  longCallDisabler.reset();
  longCallGauge = nullptr;
  longCallDialog = nullptr;
  ReleaseResources();
}

// --- long calls ---------------------------------------------------------------------

bool ZVMFrame::RunLongCall(const char* message, LongCallRunner::Call call, LongCallRunner::Done done) {
  if (!longCall_ || longCall_->IsBusy()) return false;
  if (!longCall_->Start(std::move(call), [this, done = std::move(done)](const ZVException* failure) {
        EndLongCall();
        done(failure);
      })) {
    return false;
  }
  // A plain dialog with a pulsing gauge: nothing in it yields to the event
  // loop, so the call's end never arrives inside one of its own methods.
  longCallDialog = new wxDialog(this, wxID_ANY, kProductName, wxDefaultPosition, wxDefaultSize, wxCAPTION,
                                "dialogBox");
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(longCallDialog, wxID_ANY, message), 0, wxALL, 10);
  longCallGauge = new wxGauge(longCallDialog, wxID_ANY, 100, wxDefaultPosition, wxSize(300, -1));
  column->Add(longCallGauge, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
  column->Add(new wxButton(longCallDialog, wxID_CANCEL, "Cancel"), 0, wxALL | wxALIGN_RIGHT, 10);
  longCallDialog->SetSizerAndFit(column);
  longCallDialog->Bind(wxEVT_BUTTON, &ZVMFrame::OnLongCallCancel, this, wxID_CANCEL);
  longCallDialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    OnLongCallCancel(cancel);
  });
  longCallDialog->CentreOnParent();
  longCallDialog->Show();
  longCallDisabler = std::make_unique<wxWindowDisabler>(longCallDialog);
  longCallGauge->Pulse();
  longCallPulse = std::make_unique<wxTimer>();
  longCallPulse->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (longCallGauge != nullptr) longCallGauge->Pulse();
  });
  longCallPulse->Start(100);
  return true;
}

void ZVMFrame::EndLongCall() {
  longCallPulse.reset();
  longCallDisabler.reset();
  longCallGauge = nullptr;
  if (longCallDialog != nullptr) {
    longCallDialog->Destroy();
    longCallDialog = nullptr;
  }
}

void ZVMFrame::OnLongCallCancel(wxCommandEvent&) {
  // The call runs on until it returns by itself; its outcome is dropped.
  if (longCall_) longCall_->Cancel();
  EndLongCall();
}

bool ZVMFrame::TryBefore(wxEvent& event) {
  if (IsLongCallRunning() && event.GetId() != kShowMonitorId) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MENU || type == wxEVT_TOOL || type == wxEVT_BUTTON || type == wxEVT_HYPERLINK) return true;
  }
  return wxFrame::TryBefore(event);
}

void ZVMFrame::CreateControls() {
  // 1. The fixed menus.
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
  // Until the first configuration arrives.
  menuBar->Enable(kConsistencyCheckId, false);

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
  offlineRow->Add(offlineLink, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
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
  lastBackupText = new wxStaticText(mainPanel, wxID_ANY, "Last backup:");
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
  activitySizer = new ReluctantBoxSizer(host_ != nullptr ? host_->GetTimerSource() : WxTimerSource::Instance());

  // 11. The errors area; the error list fills errorBox.
  auto* errors = new wxStaticBoxSizer(wxVERTICAL, errorPanel, "Errors && Warnings");
  errors->Add(new wxStaticText(errors->GetStaticBox(), wxID_ANY, "Double-click an item for additional details"), 0,
              wxLEFT | wxRIGHT, kBoxBorder);
  errorBox = new ZVMErrorBox(errors->GetStaticBox());
  errorBox->SetOnErrorsChanged([this](int32_t frontSeverity) { OnErrorsChanged(frontSeverity); });
  errors->Add(errorBox, 100, wxEXPAND | wxALL, kBoxBorder);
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
  panelSizer->Add(errorPanel, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kBoxBorder);

  // 13. Minimum size; the toolbar comes with the first configuration. The
  // height leaves room, below the toolbar and the backup lines, for two
  // operation panels, the pending list (ZVMPendingOperationPanel) and the
  // error list (ZVMErrorBox) at their smallest; below it the error list lost
  // its rows while work ran.
  SetMinSize(wxSize(600, kMinimumHeight));
  // The minimum is the room inside the window manager's frame: once the
  // frame is known (a size event follows), it is added.
  Bind(wxEVT_SIZE, &ZVMFrame::OnFrameSize, this);
  wxSize size = GetSize();
  size.IncTo(GetMinSize());
  SetSize(size);

  // 14. The placement the window had when the monitor last ended.
  if (settings_ != nullptr) settings_->RestoreWindowPlacement("monitor", this);
}

void ZVMFrame::OnFrameSize(wxSizeEvent& event) {
  event.Skip();
  // The frame's own bars are inside the minimum already.
  wxSize bars;
  if (const wxMenuBar* menus = GetMenuBar(); menus != nullptr && menus->IsShown()) bars.y += menus->GetSize().y;
  if (toolBar != nullptr && toolBar->IsShown()) bars.y += toolBar->GetSize().y;
  const wxSize frame = GetSize() - GetClientSize() - bars;
  if (frame == minimumFrame_ || frame.x < 0 || frame.y < 0) return;
  minimumFrame_ = frame;
  // After the size event: a new minimum inside it would keep the toolkit
  // from laying the window out at the size it is being given.
  CallAfter([this, frame] { SetMinSize(wxSize(600, kMinimumHeight) + frame); });
}

void ZVMFrame::OnClose(wxCloseEvent& event) {
  if (event.CanVeto()) event.Veto();
  // Without a notification-area icon a hidden window could be neither
  // brought back nor ended: the close box ends the monitor (the close
  // check runs; the window's state is saved on the way out).
  if (host_ != nullptr && !host_->HasNotificationArea()) {
    host_->RequestQuit(false);
    return;
  }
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
  UpdateActivity();
}

void ZVMFrame::ReleaseResources() {
  // The workers call through the manager, which goes after the window.
  if (longCall_) longCall_->Shutdown();
  EndLongCall();
  if (settings_ != nullptr) settings_->SaveWindowPlacement("monitor", this);
  settings_ = nullptr;
  menuAssocs.clear();
  if (commands_) commands_->SetConfiguration(nullptr);
  configuration.reset();
  startBackupPopup.reset();
  startRestorePopup.reset();
  monitorData.reset();
}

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
    // The drives are served by the service itself at their mount folders:
    // there are no redirector limits to check or to raise here.
    commands_->SetConfiguration(nullptr);
    configuration = std::move(fresh);
    commands_->SetConfiguration(configuration.get());
    DestroyBucketUI();
    CreateBucketUI();
    EnableMenuItems({kConfigureId, kConsistencyCheckId, kViewBackupHistoryId, kRestoreBackupsId}, true);
    // An open configuration dialog follows the service's configuration.
    if (configureDialog != nullptr) configureDialog->RefreshConfiguration(configuration.get());
    wxCommandEvent rebuild(rebuildToolbarEvent, kWindowId);
    GetEventHandler()->ProcessEvent(rebuild);
    if (pendingRestoreBucketID != 0) {
      const int32_t bucketID = pendingRestoreBucketID;
      pendingRestoreBucketID = 0;
      ShowRestoreDialog(bucketID);
    }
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
  for (int32_t id : ids) {
    if (menuBar->FindItem(id) != nullptr) menuBar->Enable(id, enable && wiredIds_.count(id) != 0);
  }
  for (const auto& [id, assoc] : menuAssocs) {
    if (wxMenuItem* item = menuBar->FindItem(id); item != nullptr) item->Enable(enable && assoc.hasCommand);
  }
}

void ZVMFrame::EnableMenus(bool enable) {
  EnableMenuItems({kConsistencyCheckId, kViewBackupHistoryId, kRestoreBackupsId, kOnlineManualId, kActivityReportId},
                  enable);
  const size_t count = std::min(bucketMenus.size(), menuBar->GetMenuCount());
  for (size_t position = 0; position < count; ++position) menuBar->EnableTop(position, enable);
}

void ZVMFrame::WireCommand(int32_t id, Command handler) {
  Bind(wxEVT_MENU, handler, this, id);
  wiredIds_.insert(id);
}

void ZVMFrame::AddMenuAssoc(Command handler, wxEventType type, int32_t id, int32_t bucketID, int32_t backupJobID) {
  menuAssocs[id] = MenuAssoc{id, bucketID, backupJobID, handler != nullptr};
  if (handler != nullptr) Bind(wxEventTypeTag<wxCommandEvent>(type), handler, this, id);
  boundAssocs_.push_back(BoundAssoc{type, id, handler});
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
  const int32_t diskID = disk.bucketID.GetValue();
  const int32_t disabled = disk.bucketDisabledFeatures.GetValue();
  auto menu = std::make_unique<wxMenu>();
  if ((disabled & kDisableAllBackupJobs) == 0) {
    const int32_t jobCount = disk.backupJobs.GetCount();
    BackupJobConfig* firstJob = disk.backupJobs.GetHead();
    if (jobCount == 0) {
      AppendCommand(menu.get(), "Configure Automatic Backup...", &ZVMFrame::OnMenuConfigureBackup, diskID, 0);
    } else if (jobCount == 1) {
      AppendCommand(menu.get(), "Start Backup Now", &ZVMFrame::OnStartBackup, diskID, firstJob->backupJobID.GetValue());
      AppendCommand(menu.get(), "Backup Preview...", &ZVMFrame::OnMenuBackupPreview, diskID,
                    firstJob->backupJobID.GetValue());
      AppendCommand(menu.get(), "Cancel Active Backup", &ZVMFrame::OnCancelBackup, diskID, 0);
    } else {
      menu->AppendSubMenu(CreateJobMenu(disk, true, false, &ZVMFrame::OnStartBackup), "Start Backup Now");
      menu->AppendSubMenu(CreateJobMenu(disk, false, false, &ZVMFrame::OnMenuBackupPreview), "Backup Preview...");
      AppendCommand(menu.get(), "Cancel Active Backup", &ZVMFrame::OnCancelBackup, diskID, 0);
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
      AppendCommand(menu.get(), "Simple Backup Cleanup...", &ZVMFrame::OnMenuBackupCleanup, diskID,
                    simpleJob->backupJobID.GetValue());
    } else if (simpleJobs > 1) {
      menu->AppendSubMenu(CreateJobMenu(disk, false, true, &ZVMFrame::OnMenuBackupCleanup), "Simple Backup Cleanup");
    }
    if (vaultJobs > 0) {
      AppendCommand(menu.get(), "Backup Vault Cleanup...", &ZVMFrame::OnMenuBackupGC, diskID, 0);
      AppendCommand(menu.get(), "Backup Vault Optimization...", &ZVMFrame::OnMenuBackupOptimization, diskID, 0);
    }
  }
  if ((disabled & kDisableOnlineDisk) == 0) {
    const int32_t platform = GetManager()->GetPlatform();
    menu->AppendSeparator();
    AppendCommand(menu.get(), "Open Local Web Interface", &ZVMFrame::OnMenuOpenWebInterface, diskID, 0);
    if (!disk.networkDrive.Setting(platform).GetValue().IsEmpty()) {
      AppendCommand(menu.get(), "Open Network Drive", &ZVMFrame::OnMenuOpenNetworkDrive, diskID, 0);
      AppendCommand(menu.get(), "Remap Network Drive", &ZVMFrame::OnMenuRemapNetworkDrive, diskID, 0);
    }
  }
  if (disk.IsOnlineDiskAllowed() || disk.IsSyncAllowed()) {
    menu->AppendSeparator();
    auto* cached = new wxMenu;
    AppendCommand(cached, "Expire Cached Data", &ZVMFrame::OnMenuExpireCache, diskID, 0);
    cached->AppendSeparator();
    AppendCommand(cached, "Remove Cached Directories", &ZVMFrame::OnMenuDeleteDirCache, diskID, 0);
    AppendCommand(cached, "Remove Cached Files", &ZVMFrame::OnMenuDeleteFileCache, diskID, 0);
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
  disks.reset();

  ZV_ASSERT(startBackupPopup == nullptr);
  startBackupPopup = std::make_unique<wxMenu>();
  startBackupPopup->Append(wxID_ANY, "Select a backup to start:")->Enable(false);
  startBackupPopup->AppendSeparator();
  bool first = true;
  for (BucketConfig* disk = configuration->buckets.GetHead(); disk != nullptr; disk = NextOf(disk)) {
    if (!first) startBackupPopup->AppendSeparator();
    first = false;
    startBackupPopup->Append(wxID_ANY, Utf8ToWx(CStr("Online Disk: ") + disk->GetDisplayName()))->Enable(false);
    for (BackupJobConfig* job = disk->backupJobs.GetHead(); job != nullptr; job = NextOf(job)) {
      AppendCommand(startBackupPopup.get(), (CStr("- ") + job->jobName.GetValue()).c_str(), &ZVMFrame::OnStartBackup,
                    disk->bucketID.GetValue(), job->backupJobID.GetValue());
    }
  }

  ZV_ASSERT(startRestorePopup == nullptr);
  startRestorePopup = std::make_unique<wxMenu>();
  startRestorePopup->Append(wxID_ANY, "Select an online disk to restore from:")->Enable(false);
  startRestorePopup->AppendSeparator();
  for (BucketConfig* disk = configuration->buckets.GetHead(); disk != nullptr; disk = NextOf(disk)) {
    if (disk->bucketName.GetValue().IsEmpty()) continue;
    AppendCommand(startRestorePopup.get(), disk->GetDisplayName().c_str(), &ZVMFrame::OnMenuRestore,
                  disk->bucketID.GetValue(), 0);
  }

  InitPendingActivity();
}

void ZVMFrame::InitPendingActivity() {
  int32_t platform = 0;
  try {
    platform = GetManager()->GetPlatform();
  } catch (ZVException& e) {
    if (e.GetCode() != ZVCode::xManagerNotAvailable) throw;
    pendingSizerItem->SetProportion(0);
    panelSizer->Layout();
    return;
  }
  std::vector<BucketConfig*> drives;
  for (BucketConfig* disk = configuration->buckets.GetHead(); disk != nullptr; disk = NextOf(disk)) {
    if (!disk->networkDrive.Setting(platform).GetValue().IsEmpty()) drives.push_back(disk);
  }
  if (drives.empty()) {
    pendingSizerItem->SetProportion(0);
    panelSizer->Layout();
    return;
  }
  pendingSizerItem->SetProportion(1);
  panelSizer->Layout();
  ZV_ASSERT(pendingActivityPanel == nullptr);
  pendingActivityPanel =
      new wxPanel(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  pendingSizer->Add(pendingActivityPanel, 1, wxEXPAND | wxLEFT | wxRIGHT, kBoxBorder);
  auto* panelColumn = new wxBoxSizer(wxVERTICAL);
  pendingActivityPanel->SetSizer(panelColumn);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, pendingActivityPanel, "Pending Network Drive Activity");

  auto addPanel = [&](wxWindow* parent, BucketConfig* disk, int32_t page) {
    const int32_t cancelAllId = NewMenuId();
    auto* panel = new ZVMPendingOperationPanel(parent, disk->bucketID.GetValue(), page, cancelAllId);
    pendingPanels[page] = panel;
    AddMenuAssoc(&ZVMFrame::OnCancelAll, wxEVT_BUTTON, cancelAllId, disk->bucketID.GetValue(), 0);
    return panel;
  };
  if (drives.size() == 1) {
    pendingNotebook = nullptr;
    box->Add(addPanel(pendingActivityPanel, drives.front(), 0), 100, wxEXPAND | wxALL, kBoxBorder);
  } else {
    pendingNotebook = new wxNotebook(pendingActivityPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    box->Add(pendingNotebook, 100, wxEXPAND | wxALL, kBoxBorder);
    for (BucketConfig* disk : drives) {
      auto* page =
          new wxPanel(pendingNotebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
      const CStr mount = disk->networkDrive.Setting(platform).GetValue();
      const CStr label = platform == 0 ? CStrFormat("%s (%s:)", disk->GetDisplayName(), mount) : mount;
      pendingNotebook->AddPage(page, Utf8ToWx(label), false);
      page->SetSizer(addPanel(page, disk, static_cast<int32_t>(pendingNotebook->GetPageCount()) - 1));
    }
  }
  panelColumn->Add(box, 100, wxEXPAND);
  panelSizer->Layout();
  frameSizer->Layout();
}

void ZVMFrame::DestroyBucketUI() {
  menuAssocs.clear();
  // The ids are never used again: their bindings go with the items.
  for (const BoundAssoc& bound : boundAssocs_) {
    if (bound.handler != nullptr) Unbind(wxEventTypeTag<wxCommandEvent>(bound.type), bound.handler, this, bound.id);
  }
  boundAssocs_.clear();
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
  startBackupPopup.reset();
  startRestorePopup.reset();
  pendingPanels.clear();
  if (pendingActivityPanel != nullptr) {
    pendingSizer->Detach(pendingActivityPanel);
    pendingActivityPanel->Destroy();
  }
  pendingActivityPanel = nullptr;
  pendingNotebook = nullptr;
}

// --- the refresh -----------------------------------------------------------------

bool ZVMFrame::IsRowShown(const char* row) const {
  const CStr name(row);
  wxSizer* sizer = name == "offline"      ? offlineRow
                   : name == "connecting" ? connectingRow
                   : name == "disabled"   ? disabledRow
                   : name == "noUpdates"  ? noUpdatesRow
                                          : backupInfoRow;
  return panelSizer->IsShown(sizer);
}

std::vector<ZVMActiveOperationPanel*> ZVMFrame::GetActivePanels() const {
  std::vector<ZVMActiveOperationPanel*> panels;
  for (wxSizerItem* item : activitySizer->GetChildren()) {
    if (auto* panel = dynamic_cast<ZVMActiveOperationPanel*>(item->GetSizer()); panel != nullptr) {
      panels.push_back(panel);
    }
  }
  return panels;
}

void ZVMFrame::LayoutColumn() {
  panelSizer->Layout();
  frameSizer->Layout();
}

void ZVMFrame::Notify(const char* text, const char* name) {
  if (host_ != nullptr) host_->Notify(kProductName, text, name);
}

void ZVMFrame::Think() {
  if (host_ == nullptr) return;
  const int64_t now = host_->NowSeconds();
  const MainWindowConnectionState state = host_->GetConnectionState();
  // 1. and 2. The status rows.
  const MainWindowRows rows = ComputeMainWindowRows(state, now);
  if (panelSizer->IsShown(connectingRow) != rows.connecting || panelSizer->IsShown(backupInfoRow) != rows.info ||
      panelSizer->IsShown(disabledRow) != rows.disabled || panelSizer->IsShown(noUpdatesRow) != rows.noUpdates) {
    panelSizer->Show(connectingRow, rows.connecting);
    panelSizer->Show(backupInfoRow, rows.info);
    panelSizer->Show(disabledRow, rows.disabled);
    panelSizer->Show(noUpdatesRow, rows.noUpdates);
    LayoutColumn();
  }
  // 3. Without the manager: no toolbar, no commands.
  if (!state.connected || !state.managerRetained) {
    if (toolBar != nullptr) {
      KeepSize keep(this);
      SetToolBar(nullptr);
      toolBar->Destroy();
      toolBar = nullptr;
      LayoutColumn();
    }
    host_->SetTaskBarState(5);
    EnableMenuItems({kConfigureId, kConsistencyCheckId, kViewBackupHistoryId, kRestoreBackupsId}, false);
    return;
  }
  // 4. and 5.
  if (rows.noUpdates) noUpdatesGauge->Pulse();
  if (!monitorData) return;
  bool configured = false;
  {
    ZFastMutexLock hold(monitorData->GetDataLock());
    configured = monitorData->isConfigured;
  }
  if (!configured) return;
  // 6. The operations.
  const bool wasActive = operationsActive;
  {
    FreezeScope freeze(this);
    try {
      operationsActive = UpdateActivity();
    } catch (ZVException& e) {
      ZVException copy(e);
      copy.AddStackFrame(__FILE__, __LINE__, "ZVMFrame::Think");
      throw copy;
    }
  }
  if (operationsActive != wasActive) {
    const char* text = operationsActive ? "Background operations in progress" : "Background operations complete";
    Notify(text, text);
  }
  // 7. Fast polling while operations run; the idle exit otherwise.
  if (operationsActive) {
    idleSince = 0;
    host_->RequestFastPolling();
  } else {
    if (idleSince == 0) idleSince = now;
    if (idleExitSeconds != 0 && now >= idleSince + idleExitSeconds) host_->RequestQuit(true);
  }
  // 8. The task-bar and the online state.
  bool online = true;
  {
    ZFastMutexLock hold(monitorData->GetDataLock());
    online = monitorData->isOnline;
  }
  if (errorAttention) {
    host_->SetTaskBarState(2);
  } else if (online) {
    if (!onlineShown) {
      panelSizer->Hide(offlineRow);
      LayoutColumn();
      onlineShown = true;
      EnableToolbarTools(true);
      EnableMenus(true);
      Notify("Zorvik Server Dazived is online", "Online");
    }
    host_->SetTaskBarState(operationsActive ? 3 : 1);
  } else {
    host_->SetTaskBarState(4);
    if (onlineShown) {
      panelSizer->Show(offlineRow);
      LayoutColumn();
      onlineShown = false;
      EnableToolbarTools(false);
      EnableMenus(false);
      Notify("Zorvik Server Dazived is offline", "Offline");
    }
  }
  // 9.
  try {
    UpdateBackupInfoText();
  } catch (ZVException& e) {
    ZVException copy(e);
    copy.AddStackFrame(__FILE__, __LINE__, "ZVMFrame::Think");
    throw copy;
  }
}

bool ZVMFrame::UpdateActivity() {
  if (!monitorData) return false;
  bool isActive = false;
  bool layout = false;
  const bool wasRunning = backupRunning;
  const int32_t wasType = runningOperationType;
  std::vector<ZVMActiveOperationPanel*> stale;
  {
    // Lock order: data lock, then the list's lock. Nothing calls the
    // service or the desktop while they are held.
    ZFastMutexLock hold(monitorData->GetDataLock());
    if (!IsShown()) return monitorData->isActive;
    stale = GetActivePanels();
    backupRun_.Begin();
    {
      ZFastMutexLock holdList(monitorData->operationReports.GetLock());
      for (auto* pair = monitorData->operationReports.GetHead(); pair != nullptr; pair = pair->next) {
        UpdateOperationPanels(*pair->report, pair->bucketID, stale, monitorData->isActive, layout);
      }
    }
    backupRun_.End();
    backupRunning = backupRun_.Running();
    runningOperationType = backupRun_.Type();
    backupDisks_ = backupRun_.Disks();
    // Operations no longer reported.
    for (ZVMActiveOperationPanel* panel : stale) {
      panel->DestroyControls();
      activitySizer->Remove(panel);
      layout = true;
    }
    UpdatePendingList();
    isActive = monitorData->isActive;
  }
  if (layout) LayoutColumn();
  // The toolbar asks the manager for its second tool: after the locks.
  if (backupRunning != wasRunning || runningOperationType != wasType) {
    wxCommandEvent rebuild(rebuildToolbarEvent, kWindowId);
    GetEventHandler()->ProcessEvent(rebuild);
    if (backupRunning != wasRunning) Notify(backupRunning ? "Backup Started" : "Backup Complete",
                                            backupRunning ? "Backup Started" : "Backup Complete");
  }
  return isActive;
}

void ZVMFrame::UpdateOperationPanels(const OperationReport& report, int32_t bucketID,
                                     std::vector<ZVMActiveOperationPanel*>& stale, bool& isActive, bool& layout) {
  for (const OperationReportEntry* entry = report.GetHead(); entry != nullptr; entry = entry->next) {
    ZVMActiveOperationPanel* panel = nullptr;
    auto found = std::find_if(stale.begin(), stale.end(),
                              [&](ZVMActiveOperationPanel* p) { return p->GetOperationID() == entry->operationID; });
    if (found != stale.end()) {
      panel = *found;
      stale.erase(found);
    } else {
      CStr label(OperationLabel(entry->opType));
      if (*entry->path != 0) label = CStrFormat("%s %s", label, entry->path);
      panel = CreateActivePanel(label, bucketID, entry->operationID, IsBackupLikeOperation(entry->opType),
                                entry->opType);
      layout = true;
    }
    panel->UpdateProgress(entry->elapsedTime, entry->totalProgress, entry->maxProgress, entry->opType == otWriteCache,
                          OperationDisplayFlags(entry->opType));
    isActive = true;
    backupRun_.See(bucketID, *entry);
  }
}

ZVMActiveOperationPanel* ZVMFrame::CreateActivePanel(const CStr& label, int32_t bucketID, int32_t operationID,
                                                     bool backupLike, int32_t type) {
  auto* panel = new ZVMActiveOperationPanel(mainPanel, label, bucketID, operationID, backupLike, host_->GetUrlOpener());
  panel->Init(OperationDisplayFlags(type));
  panel->GetStaticBox()->SetLabel(Utf8ToWx(label));
  if (backupLike) {
    activitySizer->Insert(0, panel, 0, wxEXPAND | wxALL, 5);
  } else {
    activitySizer->Add(panel, 0, wxEXPAND | wxALL, 5);
  }
  return panel;
}

void ZVMFrame::UpdatePendingList() {
  if (pendingPanels.empty()) return;
  const int32_t page = pendingNotebook != nullptr ? pendingNotebook->GetSelection() : 0;
  auto found = pendingPanels.find(page);
  if (found == pendingPanels.end()) return;
  monitorData->pendingReportBucketID = found->second->GetBucketID();
  found->second->SetLines(PendingLines(monitorData->GetPendingReport()));
}

void ZVMFrame::UpdateBackupInfoText() {
  if (!monitorData) return;
  CStr next;
  LastBackupLine last;
  {
    ZFastMutexLock hold(monitorData->GetDataLock());
    next = NextBackupLabel(monitorData->nextBackupJobSchedule, monitorData->nextBackupJobTime,
                           monitorData->serverTime, monitorData->nextBackupJobName);
    try {
      const bool loggingDisabled = configuration && configuration->logDuration.GetValue() == 0;
      last = LastBackupLabel(loggingDisabled, monitorData->lastBackupLogEntry, monitorData->serverTime);
    } catch (ZVException& e) {
      ZVException copy(e);
      copy.AddStackFrame(__FILE__, __LINE__, "ZVMFrame::UpdateBackupInfoText");
      throw copy;
    }
  }
  if (last.resetLoggerTime) lastLoggerModifiedTime.store(0);
  lastBackupStatus = last.status;
  const wxString nextLabel = Utf8ToWx(next);
  if (nextBackupText->GetLabel() != nextLabel) nextBackupText->SetLabel(nextLabel);
  const wxString lastLabel = Utf8ToWx(last.label);
  if (lastBackupText->GetLabel() != lastLabel) lastBackupText->SetLabel(lastLabel);
}

void ZVMFrame::AddException(int severity, const ZVException& e, const CStr& text) {
  if (e.GetCode() == ZVCode::xBadObjectHandle || e.GetCode() == ZVCode::xMethodCallBeforeHello) return;
  errorBox->AddException(std::make_unique<ZVMExceptionData>(severity, e, text));
}

void ZVMFrame::OnErrorsChanged(int32_t frontSeverity) {
  if (host_ == nullptr || frontSeverity < 0) return;
  // An error the person has not seen: the task-bar shows it until the
  // monitor is activated.
  if (frontSeverity == 2 && !host_->IsApplicationActive()) {
    errorAttention = true;
    RequestUserAttention(wxUSER_ATTENTION_INFO);
  }
  const int64_t now = host_->NowSeconds();
  if (lastErrorNotificationTime != 0 && now - lastErrorNotificationTime < 60) return;
  lastErrorNotificationTime = now;
  static const char* const kWords[] = {"Information", "Warning", "Error"};
  static const char* const kMessages[] = {"A new message is available", "A warning was reported",
                                          "An error was encountered"};
  const int index = frontSeverity <= 2 ? frontSeverity : 0;
  host_->Notify(CStr(kProductName) + " " + kWords[index],
                CStr(kMessages[index]) + ". Check the monitor window for details.", kWords[index]);
}

void ZVMFrame::ClearException(int32_t activityID) { errorBox->ClearException(activityID); }

// --- the toolbar -----------------------------------------------------------------

void ZVMFrame::OnRebuildToolbar(wxCommandEvent&) { UpdateToolbar(); }

void ZVMFrame::UpdateToolbar() {
  if (!configuration) return;
  KeepSize keep(this);
  const bool existed = toolBar != nullptr;
  if (!existed) {
    toolBar = CreateToolBar(wxNO_BORDER | wxTB_FLAT | wxTB_HORZ_LAYOUT | wxTB_TEXT, kToolbarId, "toolbar");
  }
  const wxBitmap start(ImageFromZpm(ZVImages::backupstart16_zpm));
  const wxBitmap pause(ImageFromZpm(ZVImages::backuppause16_zpm));
  const wxBitmap stop(ImageFromZpm(ZVImages::backupstop16_zpm));
  const wxBitmap restore(ImageFromZpm(ZVImages::restore16_zpm));
  const wxBitmap control(ImageFromZpm(ZVImages::kcontrol16_zpm));
  if (existed) toolBar->ClearTools();
  try {
    toolBar->AddTool(kStartStopToolId, StartStopToolLabel(backupRunning, runningOperationType),
                     backupRunning ? stop : start);
    if (GetManager()->IsAllBackupsEnabled()) {
      AddToolShownTrimmed(toolBar, kEnableBackupsToolId, "Disable Backups    ", pause);
    } else {
      AddToolShownTrimmed(toolBar, kEnableBackupsToolId, "Enable Backups    ", start);
    }
    toolBar->AddTool(kRestoreToolId, "Restore Files", restore);
    toolBar->AddSeparator();
    toolBar->AddTool(kConfigureToolId, "Configure", control);
  } catch (ZVException& e) {
    if (e.GetCode() != ZVCode::xManagerNotAvailable) {
      toolBar->Realize();
      throw ZVException(e);
    }
  }
  toolBar->Realize();
  if (!onlineShown) EnableToolbarTools(false);
}

void ZVMFrame::EnableToolbarTools(bool enable) {
  if (toolBar == nullptr) return;
  for (int id : {kStartStopToolId, kEnableBackupsToolId, kRestoreToolId}) {
    if (toolBar->FindById(id) != nullptr) toolBar->EnableTool(id, enable);
  }
}

// --- commands --------------------------------------------------------------------

void ZVMFrame::OnCancelOperation(wxCommandEvent& event) {
  auto* button = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (button == nullptr) return;
  const auto target = ParseCancelName(WxToUtf8(button->GetName()).c_str());
  if (!target) return;
  try {
    GetManager()->CancelActiveOperation(target->first, target->second);
    if (host_ != nullptr) host_->RequestFastPolling();
  } catch (ZVException& e) {
    if (e.GetCode() != ZVCode::xManagerNotAvailable) throw;
  }
}

void ZVMFrame::OnCancelAll(wxCommandEvent& event) {
  auto assoc = menuAssocs.find(event.GetId());
  if (assoc == menuAssocs.end()) return;
  const int32_t bucketID = assoc->second.bucketID;
  wxGenericMessageDialog question(this,
                                  "This will cancel all background upload, move, delete, and rename operations.\n"
                                  "Any data that has not been uploaded will be deleted from the cache.\n"
                                  "Are you sure you want to continue?",
                                  "Cancel background operations confirmation", wxYES_NO | wxCENTRE);
  currentModalDialog = &question;
  const int answer = question.ShowModal();
  currentModalDialog = nullptr;
  if (answer != wxID_YES) return;
  try {
    GetManager()->CancelQueuedOperations(bucketID);
    GetManager()->CancelActiveOperation(bucketID, -1);
    if (host_ != nullptr) host_->RequestFastPolling();
  } catch (ZVException& e) {
    ZVException copy(e);
    copy.AddStackFrame(__FILE__, __LINE__, "ZVMFrame::OnCancelAll");
    ZREPORT(2, 2, copy, "Error cancelling");
    if (e.GetCode() == ZVCode::xServiceTransport || e.GetCode() == ZVCode::xGatewayTransport) {
      ReportErrorToUser(2, copy, "Error cancelling");
    }
  }
}

void ZVMFrame::OnMenuConfigureBackup(wxCommandEvent& event) {
  // The disk's backup page; an item without its entry opens the first page.
  const auto found = menuAssocs.find(event.GetId());
  if (found == menuAssocs.end()) {
    ShowConfiguration(kFirstConfigurationPage, 0);
    return;
  }
  ShowConfiguration(kBackupJobsPage, found->second.bucketID);
}

// --- The commands that open windows ---

void ZVMFrame::SetHooks(ZVMFrameHooks hooks) {
  hooks_ = std::move(hooks);
  // The commands keep the prompter and the opener they were made with.
  commands_ = std::make_unique<MainWindowCommands>(static_cast<IMainWindowCommandHost&>(*this), Prompter(), Opener(),
                                                   menuAssocs);
  commands_->SetSearchKinds(static_cast<int32_t>(previewSearchCompleteEvent),
                            static_cast<int32_t>(cleanupSearchCompleteEvent));
  commands_->SetConfiguration(configuration.get());
}

IUserPrompter& ZVMFrame::Prompter() { return hooks_.prompter != nullptr ? *hooks_.prompter : *ownPrompter_; }

IUrlOpener& ZVMFrame::Opener() {
  if (hooks_.urlOpener != nullptr) return *hooks_.urlOpener;
  if (host_ != nullptr) return host_->GetUrlOpener();
  if (!ownOpener_) ownOpener_ = std::make_unique<XdgUrlOpener>();
  return *ownOpener_;
}

void ZVMFrame::ReportNotAvailable(const char* title) {
  Prompter().ShowMessage(kNotAvailable, title, PromptButtons::Ok, PromptIcon::Information);
}

// --- what the commands need of the window ---

void ZVMFrame::RequestFastPolling() {
  if (host_ != nullptr) host_->RequestFastPolling();
}

void ZVMFrame::PopupStartBackupMenu() {
  if (startBackupPopup) PopupMenu(startBackupPopup.get());
}

void ZVMFrame::PopupRestoreMenu() {
  if (startRestorePopup) PopupMenu(startRestorePopup.get());
}

void ZVMFrame::PostToolbarRefresh() { QueueEvent(new wxCommandEvent(rebuildToolbarEvent, kWindowId)); }

void ZVMFrame::ShowError(int severity, const ZVException& e, const CStr& headline) {
  if (hooks_.showError) {
    hooks_.showError(severity, e, headline);
  } else {
    ReportErrorToUser(severity, e, headline.c_str());
  }
}

void ZVMFrame::PostSearchComplete(int32_t kind, std::unique_ptr<BackupFileListRecord> record) {
  QueueEvent(new SearchCompleteEvent(static_cast<wxEventType>(kind), kWindowId, std::move(record)));
}

int ZVMFrame::ShowBackupPreview(const BackupFileListRecord& record) {
  if (hooks_.backupPreview) return hooks_.backupPreview(*this, record);
  auto dialog = std::make_unique<ZVMBackupPreviewDialog>(this, wxID_ANY, "Backup Preview");
  dialog->uiState = settings_;
  dialog->Init(record.searchData.get(), record.deletedFiles.get());
  return ShowModalDialog(dialog.get());
}

int ZVMFrame::ShowBackupCleanup(const DeletedFileList& deletedFiles) {
  if (hooks_.backupCleanup) return hooks_.backupCleanup(*this, deletedFiles);
  auto dialog = std::make_unique<ZVMBackupCleanupDialog>(this, wxID_ANY, "Backup Cleanup Confirmation");
  dialog->Init(&deletedFiles);
  return ShowModalDialog(dialog.get());
}

void ZVMFrame::ShowTextWindow(const CStr& title, const CStr& text, int32_t width, int32_t height) {
  auto* window = new ZVMDebugDialog(this, Utf8ToWx(title), width > 0 ? wxSize(width, height) : wxDefaultSize);
  window->destroyOnClose = true;
  window->Init();
  window->AppendLogText(Utf8ToWx(text));
  window->Show();
  if (hooks_.textWindowShown) hooks_.textWindowShown(window);
}

void ZVMFrame::OnBackupFileList(BackupThreadSearchData* searchData, DeletedFileList* deletedFiles, int32_t bucketID,
                                int32_t backupJobID, int32_t notifyParam) {
  commands_->OnBackupFileList(searchData, deletedFiles, bucketID, backupJobID, notifyParam);
}

// --- the commands of the model ---

void ZVMFrame::OnStartBackup(wxCommandEvent& event) { commands_->OnStartBackup(event.GetId()); }
void ZVMFrame::OnCancelBackup(wxCommandEvent& event) { commands_->OnCancelBackup(event.GetId()); }
void ZVMFrame::OnMenuBackupPreview(wxCommandEvent& event) { commands_->OnMenuBackupPreview(event.GetId()); }
void ZVMFrame::OnMenuBackupCleanup(wxCommandEvent& event) { commands_->OnMenuBackupCleanup(event.GetId()); }
void ZVMFrame::OnMenuBackupGC(wxCommandEvent& event) { commands_->OnMenuBackupGC(event.GetId()); }
void ZVMFrame::OnMenuBackupOptimization(wxCommandEvent& event) { commands_->OnMenuBackupOptimization(event.GetId()); }
void ZVMFrame::OnMenuOpenWebInterface(wxCommandEvent& event) { commands_->OnMenuOpenWebInterface(event.GetId()); }
void ZVMFrame::OnMenuOpenNetworkDrive(wxCommandEvent& event) { commands_->OnMenuOpenNetworkDrive(event.GetId()); }
void ZVMFrame::OnMenuRemapNetworkDrive(wxCommandEvent& event) { commands_->OnMenuRemapNetworkDrive(event.GetId()); }
void ZVMFrame::OnMenuExpireCache(wxCommandEvent& event) { commands_->OnMenuExpireCache(event.GetId()); }
void ZVMFrame::OnMenuDeleteDirCache(wxCommandEvent& event) { commands_->OnMenuDeleteDirCache(event.GetId()); }
void ZVMFrame::OnMenuDeleteFileCache(wxCommandEvent& event) { commands_->OnMenuDeleteFileCache(event.GetId()); }
void ZVMFrame::OnMenuCheckConsistency(wxCommandEvent&) { commands_->OnMenuCheckConsistency(); }
void ZVMFrame::OnMenuActivityReport(wxCommandEvent&) { commands_->OnMenuActivityReport(); }
void ZVMFrame::OnMenuOnlineManual(wxCommandEvent&) { commands_->OnMenuOnlineManual(); }
void ZVMFrame::OnMenuHelp(wxCommandEvent&) { commands_->ShowHelpDialog(); }
void ZVMFrame::OnCheckOnlineStatus(wxCommandEvent&) { commands_->OnCheckOnlineStatus(); }
void ZVMFrame::OnOfflineClick(wxHyperlinkEvent&) { commands_->OnOfflineClick(); }
void ZVMFrame::OnToolbarStart(wxCommandEvent&) {
  commands_->SetBackupRunning(backupRunning, backupDisks_);
  commands_->OnToolbarStart();
}
void ZVMFrame::OnToolbarPause(wxCommandEvent&) { commands_->OnToolbarPause(); }
void ZVMFrame::OnToolbarRestore(wxCommandEvent&) { commands_->OnToolbarRestore(); }
void ZVMFrame::OnToolbarSyncPause(wxCommandEvent&) { commands_->OnToolbarSyncPause(); }
void ZVMFrame::OnToolbarShutdown(wxCommandEvent&) {
  if (host_ != nullptr) host_->ShutdownApp(false);
}
void ZVMFrame::OnPreviewSearchComplete(wxCommandEvent& event) {
  commands_->OnPreviewSearchComplete(TakeSearchRecord(event));
}
void ZVMFrame::OnCleanupSearchComplete(wxCommandEvent& event) {
  commands_->OnCleanupSearchComplete(TakeSearchRecord(event));
}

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

bool ZVMFrame::PassLock(const char* handler, const char* text) {
  if (!configuration) return true;
  // The service checks the typed password (the monitor never holds it) and
  // asks no more once this session proved it.
  try {
    ServiceConfigPasswordCheck serviceCheck;
    IConfigPasswordCheck& check = hooks_.configPasswordCheck != nullptr ? *hooks_.configPasswordCheck : serviceCheck;
    return ::PassConfigurationLock(*configuration, check, Prompter());
  } catch (ZVException& e) {
    ReportCommandFailure(e, handler, text, 2, false, hooks_.showError);
    return false;
  }
}

bool ZVMFrame::PassConfigurationLock() { return PassLock("ZVMFrame::PassConfigurationLock", "Error"); }

void ZVMFrame::ShowConfiguration(int32_t pageKind, int32_t bucketID) {
  if (configureDialog != nullptr || !configuration || closing) return;
  if (!PassLock("ZVMFrame::ShowConfiguration", "Error while opening configuration dialog")) return;
  if (configureDialog != nullptr || !configuration || closing) return;
  ZVMConfigureDialogServices services;
  services.time = hooks_.time != nullptr ? hooks_.time : &WxTimerSource::Instance();
  services.uiState = settings_;
  services.setupGatewayLink = hooks_.setupGatewayLink;
  std::unique_ptr<ZVMConfigureDialog> dialog;
  int result = 0;
  try {
    dialog = std::make_unique<ZVMConfigureDialog>(this, "Zorvik Server Dazived Configuration", "dialogBox", services);
    AddJobPageCreators(*dialog, JobPageSeamsOfWindow());
    AppPageSeams appPages = hooks_.appPages;
    if (appPages.prompter == nullptr) appPages.prompter = hooks_.prompter;
    if (appPages.urlOpener == nullptr) appPages.urlOpener = &Opener();
    AddAppPageCreators(*dialog, std::move(appPages));
    ConfigureActionSeams actions;
    actions.prompter = hooks_.prompter;
    actions.requestFastPolling = [this] { RequestFastPolling(); };
    // "Remove Configuration" erases the settings while the dialog is up
    // (a failure is shown there) and ends it with the restart code; the
    // wizard runs after the dialog is gone.
    actions.clearConfig = hooks_.clearConfig;
    dialog->SetActionSeams(std::move(actions));
    configureDialog = dialog.get();
    dialog->Init(GetManager());
    dialog->SelectPanel(pageKind, bucketID);
    result = ShowModalDialog(dialog.get());
  } catch (ZVException& e) {
    configureDialog = nullptr;
    ReportCommandFailure(e, "ZVMFrame::ShowConfiguration", "Error while opening configuration dialog", 2, false,
                         hooks_.showError);
    return;
  }
  if (result == wxID_OK) {
    try {
      dialog->PersistConfigChanges(0, 0);
    } catch (ZVException& e) {
      ReportCommandFailure(e, "ZVMFrame::ShowConfiguration", "Error applying new configuration settings", 3, true,
                           hooks_.showError);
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

JobPageSeams ZVMFrame::JobPageSeamsOfWindow() {
  JobPageSeams seams = hooks_.jobPages;
  if (seams.prompter == nullptr) seams.prompter = hooks_.prompter;
  if (seams.urlOpener == nullptr) seams.urlOpener = &Opener();
  if (seams.selection.prompter == nullptr) seams.selection.prompter = hooks_.prompter;
  if (seams.selection.uiState == nullptr) seams.selection.uiState = settings_;
  seams.onAnotherClientConnected = hooks_.onAnotherClientConnected;
  seams.onServiceLost = hooks_.onServiceLost;
  seams.selection.onAnotherClientConnected = hooks_.onAnotherClientConnected;
  seams.selection.onServiceLost = hooks_.onServiceLost;
  return seams;
}

void ZVMFrame::ShowRestoreDialog(int32_t bucketID) {
  if (IsLongCallRunning()) return;
  IZVManager* manager = GetManager();
  // The two listings may take many minutes: they run behind the progress
  // dialog, and a cancelled run's lists are released by its worker.
  struct Listings {
    std::unique_ptr<BackupVaultInfoList> vaults;
    std::unique_ptr<DirectoryList> listing;
  };
  auto listings = std::make_shared<Listings>();
  RunLongCall(
      "Reading the online disk's backups...",
      [manager, bucketID, listings] {
        listings->vaults.reset(manager->GetBackupVaultList(bucketID));
        listings->listing.reset(manager->GetDirectoryListing(bucketID, ""));
      },
      [this, bucketID, listings](const ZVException* failure) {
        if (failure != nullptr) {
          // Failures of the two listings leave the command, as an
          // exception leaving an event handler does.
          ZVException copy(*failure);
          copy.AddStackFrame(__FILE__, __LINE__, "ZVMFrame::ShowRestoreDialog");
          ZREPORT(3, 2, copy, "Unexpected exception from event %d", kWindowId);
          return;
        }
        ShowRestoreSource(bucketID, std::move(listings->vaults), std::move(listings->listing));
      });
}

void ZVMFrame::ShowRestoreSource(int32_t bucketID, std::unique_ptr<BackupVaultInfoList> vaults,
                                 std::unique_ptr<DirectoryList> listing) {
  try {
    // The manager may have gone while the listings ran.
    IZVManager* manager = GetManager();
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
      auto dialog = std::make_unique<ZVMNetworkDriveRestoreDialog>(
          this, wxID_ANY, "Restore files", wxDefaultPosition, wxSize(864, 550),
          wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialogBox", hooks_.restoreWindow);
      dialog->SetMinSize(wxSize(864, 550));
      if (!dialog->Init(manager, bucketID)) return;
      if (ShowModalDialog(dialog.get()) == wxID_OK) {
        manager->StartLegacyRestore(bucketID, dialog->TakeRestoreFileList().release());
      }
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
    ReportCommandFailure(e, "ZVMFrame::ShowRestoreDialog", "Error displaying restore dialog", 2, false,
                         hooks_.showError);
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
  if (IsLongCallRunning()) return;
  const bool backupHistory = event.GetId() == kViewBackupHistoryId;
  IZVManager* manager = nullptr;
  try {
    manager = GetManager();
  } catch (ZVException& e) {
    ReportCommandFailure(e, "ZVMFrame::OnMenuViewLogs", "Error viewing logs", 2, false, hooks_.showError);
    return;
  }
  // The service writes its logs out first, behind the progress dialog.
  RunLongCall("Reading the logs...", [manager] { manager->FlushLogs(); },
              [this, backupHistory](const ZVException* failure) {
                if (failure != nullptr) {
                  ZVException copy(*failure);
                  ReportCommandFailure(copy, "ZVMFrame::OnMenuViewLogs", "Error viewing logs", 2, false,
                                       hooks_.showError);
                  return;
                }
                // Modeless: the viewer destroys itself when closed.
                auto* viewer = new ZVMLogViewerDialog(
                    this, backupHistory, settings_,
                    hooks_.loggerFactory ? hooks_.loggerFactory
                                         : ZVMLogViewerDialog::LoggerFactory(ZVMLogViewerDialog::CreateServiceLogger));
                try {
                  viewer->Init();
                  viewer->Show();
                } catch (ZVException& e) {
                  viewer->Destroy();
                  ReportCommandFailure(e, "ZVMFrame::OnMenuViewLogs", "Error viewing logs", 2, false,
                                       hooks_.showError);
                }
              });
}

void ZVMFrame::OnMenuRestore(wxCommandEvent& event) {
  const auto found = menuAssocs.find(event.GetId());
  if (found == menuAssocs.end()) return;
  if (!PassConfigurationLock()) return;
  ShowRestoreDialog(found->second.bucketID);
}
