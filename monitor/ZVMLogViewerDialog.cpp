#include "monitor/ZVMLogViewerDialog.h"

#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

#include <vector>

#include "core/ZVException.h"
#include "monitor/WxScrollBars.h"
#include "monitor/WxText.h"
#include "monitor/ZVMOperationsListView.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/LogViewerCells.h"
#include "monitor/model/ZVMConfiguration.h"
#include "service/ZVLoggerProxy.h"

namespace {

constexpr const char* kPlacementKey = "logviewer";
constexpr const char* kBackupColumnsKey = "logviewer.backupview";
constexpr const char* kOperationColumnsKey = "logviewer.operationview";

}  // namespace

std::shared_ptr<IZVLogger> ZVMLogViewerDialog::CreateServiceLogger() {
  return std::shared_ptr<IZVLogger>(ZVLoggerProxy::Create());
}

wxString ZVMLogViewerDialog::TitleFor(bool backupHistory) {
  return backupHistory ? "Zorvik Server Dazived Backup History" : "Zorvik Server Dazived Activity Log";
}

ZVMLogViewerDialog::ZVMLogViewerDialog(wxWindow* parent, bool backupHistory, ZVMConfiguration* uiState,
                                       LoggerFactory loggerFactory)
    : wxDialog(parent, wxID_ANY, TitleFor(backupHistory), wxDefaultPosition, wxSize(800, 500),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog"),
      backupHistory_(backupHistory),
      uiState_(uiState),
      loggerFactory_(std::move(loggerFactory)),
      reportError_(ReportErrorToUser) {
  Bind(wxEVT_CLOSE_WINDOW, &ZVMLogViewerDialog::OnClose, this);
}

ZVMLogViewerDialog::~ZVMLogViewerDialog() = default;

void ZVMLogViewerDialog::Init() {
  try {
    logger_ = loggerFactory_();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    if (backupHistory_) {
      auto* splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D, "splitter");
      splitter->SetSashGravity(0.25);
      splitter->SetMinimumPaneSize(50);
      CreateOperationsList(splitter);
      CreateBackupList(splitter);
      splitter->SplitHorizontally(backupList_, operationsList_);
      inner->Add(splitter, 100, wxEXPAND);
      FillBackupList();
      // Widths the user gave the columns win over those fitted to the rows.
      if (uiState_ != nullptr) uiState_->RestoreColumnWidths(kBackupColumnsKey, backupList_);
    } else {
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      row->Add(CreateStaticText(this, wxID_ANY, "All activity by date:", 0, 0, 0), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
               5);
      dateChoice_ = new wxComboBox(this, kLogViewerDateChoiceId, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                   nullptr, wxCB_READONLY);
      dateChoice_->Bind(wxEVT_COMBOBOX, &ZVMLogViewerDialog::OnDateChosen, this);
      row->Add(dateChoice_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
      inner->Add(row, 0, wxBOTTOM, 5);
      FillDateChoice();
      CreateOperationsList(this);
      inner->Add(operationsList_, 100, wxEXPAND);
    }
    sizer->Add(inner, 1, wxEXPAND | wxALL, 10);
    if (uiState_ != nullptr) uiState_->RestoreWindowPlacement(kPlacementKey, this);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZVMLogViewerDialog::CreateBackupList(wxWindow* parent) {
  backupList_ = new wxListView(parent, kLogViewerBackupListId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT,
                               wxDefaultValidator, "listCtrl");
  for (const LogListColumn& column : kBackupListColumns) {
    backupList_->AppendColumn(column.title, column.alignRight ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                              column.width);
  }
  backupList_->Bind(wxEVT_LIST_ITEM_SELECTED, &ZVMLogViewerDialog::OnBackupSelected, this);
  // Columns beyond the list's right edge show a bar that can be seen; a
  // long job name gives up room so that the others stay in view.
  UseClassicScrollBars(backupList_);
  KeepLastColumnFilling(backupList_);
  ShareColumnWidth(backupList_, {kBackupJobColumn});
}

void ZVMLogViewerDialog::CreateOperationsList(wxWindow* parent) {
  operationsList_ = new ZVMOperationsListView(parent);
  if (uiState_ != nullptr) uiState_->RestoreColumnWidths(kOperationColumnsKey, operationsList_);
}

void ZVMLogViewerDialog::FillBackupList() {
  std::unique_ptr<BackupLogList> log(logger_->LoadBackupLog());
  if (log == nullptr) return;
  for (_BackupLog* record = log->GetHead(); record != nullptr; record = log->Next(record)) {
    const long row = backupList_->InsertItem(backupList_->GetItemCount(), Utf8ToWx(BackupCellText(*record, 0)));
    for (int column = 1; column < kBackupListColumnCount; ++column) {
      backupList_->SetItem(row, column, Utf8ToWx(BackupCellText(*record, column)));
    }
    backupList_->SetItemData(row, record->backupID);
  }
  FitColumnsToContent(backupList_);
}

void ZVMLogViewerDialog::FillDateChoice() {
  ZorvikList<ZFoundFile, ZNullMutex>* files = logger_->EnumerateOperationLogFiles();
  std::vector<CStr> names;
  if (files != nullptr) {
    for (ZFoundFile* file = files->GetHead(); file != nullptr; file = files->Next(file)) {
      names.emplace_back(file->fileName);
    }
    files->RemoveAll();
    delete files;
  }
  for (const CStr& entry : DayEntries(names)) dateChoice_->Append(Utf8ToWx(entry));
}

void ZVMLogViewerDialog::ShowOperations(const std::function<OperationInfoList*()>& load) {
  try {
    operationsList_->SetOperations(load());
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    reportError_(2, e, "Unable to load the log");
  }
}

void ZVMLogViewerDialog::OnBackupSelected(wxListEvent&) {
  operationsList_->ClearOperations();
  const long row = backupList_->GetFirstSelected();
  if (row < 0) return;
  const auto backupId = static_cast<int32_t>(backupList_->GetItemData(row));
  ShowOperations([&] { return logger_->LoadBackupOperationLog(backupId); });
}

void ZVMLogViewerDialog::OnDateChosen(wxCommandEvent&) {
  operationsList_->ClearOperations();
  const wxString value = dateChoice_->GetValue();
  const wxScopedCharBuffer text = value.utf8_str();
  const auto day = ParseDayText(std::string_view(text.data(), text.length()));
  if (!day) return;
  const CStr fileName = DailyLogName(*day);
  ShowOperations([&] { return logger_->LoadOperationLog(fileName.c_str()); });
}

void ZVMLogViewerDialog::OnClose(wxCloseEvent&) {
  if (uiState_ != nullptr) {
    uiState_->SaveWindowPlacement(kPlacementKey, this);
    if (backupList_ != nullptr) uiState_->SaveColumnWidths(kBackupColumnsKey, backupList_);
    if (operationsList_ != nullptr) uiState_->SaveColumnWidths(kOperationColumnsKey, operationsList_);
  }
  Destroy();
}
