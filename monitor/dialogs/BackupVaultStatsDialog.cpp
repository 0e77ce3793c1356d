#include "monitor/dialogs/BackupVaultStatsDialog.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/sizer.h>

#include <cmath>
#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/VaultStatsText.h"

namespace {

constexpr int kChartWidth = 250;
constexpr int kChartHeight = 100;

wxColour ColourOfRgb(uint32_t rgb) { return wxColour((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); }

}  // namespace

BackupVaultStatsDialog::BackupVaultStatsDialog(wxWindow* parent, IZVManager* manager, int32_t bucketID,
                                               const CStr& backupGUID, const CStr& proxyURL,
                                               RepairErrorReporter reporter)
    : wxDialog(parent, wxID_ANY, "Backup Vault Usage Information", wxDefaultPosition, wxSize(500, 550),
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      manager_(manager),
      bucketID_(bucketID),
      backupGUID_(backupGUID),
      proxyURL_(proxyURL),
      reporter_(std::move(reporter)),
      timer_(this, kTimerId) {
  Bind(wxEVT_TIMER, &BackupVaultStatsDialog::OnTimer, this, kTimerId);
  Init();
}

BackupVaultStatsDialog::~BackupVaultStatsDialog() { timer_.Stop(); }

void BackupVaultStatsDialog::Init() {
  auto* column = new wxBoxSizer(wxVERTICAL);
  const auto addText = [&](const char* label, int weight) {
    ZVStaticText* text = CreateStaticText(this, wxID_ANY, label, 0, weight, 0);
    column->Add(text, 0, wxEXPAND | wxLEFT, 5);
    return text;
  };
  addText("Backup Vault Files", wxFONTWEIGHT_BOLD);
  column->AddSpacer(5);
  filesChart_ = new ZVStaticBitmap(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(kChartWidth, kChartHeight));
  column->Add(filesChart_);
  CStr loading(kVaultStatsLoading);
  while (loading.Length() < 100) loading += " ";
  files_[0] = addText(loading.c_str(), 0);
  files_[1] = addText("", 0);
  column->AddSpacer(10);
  addText("Backup Vault Data Storage", wxFONTWEIGHT_BOLD);
  column->AddSpacer(5);
  dataChart_ = new ZVStaticBitmap(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(kChartWidth, kChartHeight));
  column->Add(dataChart_);
  for (ZVStaticText*& text : storage_) text = addText("", 0);
  column->AddSpacer(10);
  column->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_CENTER);
  column->SetMinSize(100, 400);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(column, 1, wxEXPAND | wxALL, 10);
  SetSizerAndFit(outer);
  CentreOnParent(wxBOTH);

  timer_.Start(kPollMilliseconds);
  try {
    manager_->AsyncQueryBackupStats(bucketID_, backupGUID_.c_str(), true, stats_);
  } catch (ZVException& e) {
    QueryFailed(e, "BackupVaultStatsDialog::Init");
  }
}

void BackupVaultStatsDialog::OnTimer(wxTimerEvent&) { Poll(); }

void BackupVaultStatsDialog::Poll() {
  if (!timer_.IsRunning()) return;
  try {
    if (!manager_->AsyncQueryBackupStats(bucketID_, backupGUID_.c_str(), false, stats_)) return;
  } catch (ZVException& e) {
    QueryFailed(e, "BackupVaultStatsDialog::OnTimer");
    return;
  }
  timer_.Stop();
  ShowStats();
}

void BackupVaultStatsDialog::QueryFailed(ZVException& e, const char* function) {
  // One message, not one every second.
  timer_.Stop();
  e.AddStackFrame(__FILE__, __LINE__, function);
  ZREPORT(2, 2, e, "%s", kVaultStatsQueryFailed);
  files_[0]->SetLabel(kVaultStatsQueryFailed);
  if (reporter_) {
    reporter_(2, e, kVaultStatsQueryFailed);
  } else {
    ReportErrorToUser(2, e, kVaultStatsQueryFailed);
  }
}

void BackupVaultStatsDialog::ShowStats() {
  const VaultStatsView view = MakeVaultStatsView(stats_);
  for (size_t i = 0; i < files_.size(); ++i) files_[i]->SetLabel(Utf8ToWx(view.files[i]));
  for (size_t i = 0; i < storage_.size(); ++i) storage_[i]->SetLabel(Utf8ToWx(view.storage[i]));
  hasPies_ = view.hasPies;
  if (hasPies_) {
    filesChart_->SetBitmap(DrawPie(view.filesPie));
    dataChart_->SetBitmap(DrawPie(view.dataPie));
  }
  GetSizer()->Layout();
}

wxBitmap BackupVaultStatsDialog::DrawPie(const VaultPie& pie) const {
  wxBitmap bitmap(kChartWidth, kChartHeight, 32);
  wxMemoryDC dc(bitmap);
  // A transparent background is the dialog's own.
  const bool transparent = (pie.background & 0xff) == 0;
  dc.SetBackground(wxBrush(transparent ? GetBackgroundColour() : ColourOfRgb(pie.background >> 8)));
  dc.Clear();
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (gc != nullptr) {
    const double radius = kChartHeight / 2.0 - 8;
    const double cx = radius + 8;
    const double cy = kChartHeight / 2.0;
    const int32_t sum = pie.currentPercent + pie.oldPercent;
    const double split = sum > 0 ? 2 * M_PI * pie.currentPercent / sum : 0;
    const auto slice = [&](double from, double to, uint32_t colour) {
      if (to <= from) return;
      wxGraphicsPath path = gc->CreatePath();
      path.MoveToPoint(cx, cy);
      path.AddArc(cx, cy, radius, from - M_PI / 2, to - M_PI / 2, true);
      path.CloseSubpath();
      gc->SetBrush(wxBrush(ColourOfRgb(colour)));
      gc->SetPen(*wxTRANSPARENT_PEN);
      gc->FillPath(path);
    };
    if (sum > 0) {
      slice(0, split, kVaultPieCurrentColour);
      slice(split, 2 * M_PI, kVaultPieOldColour);
    }
    gc->SetFont(GetFont(), *wxBLACK);
    const double textX = cx + radius + 16;
    gc->SetBrush(wxBrush(ColourOfRgb(kVaultPieCurrentColour)));
    gc->DrawRectangle(textX, cy - 20, 10, 10);
    gc->DrawText(wxString::Format("%s (%d%%)", pie.currentLabel, pie.currentPercent), textX + 14, cy - 23);
    gc->SetBrush(wxBrush(ColourOfRgb(kVaultPieOldColour)));
    gc->DrawRectangle(textX, cy + 6, 10, 10);
    gc->DrawText(wxString::Format("%s (%d%%)", pie.oldLabel, pie.oldPercent), textX + 14, cy + 3);
  }
  gc.reset();
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

wxString BackupVaultStatsDialog::GetFilesText(int index) const { return files_.at(index)->GetLabel(); }
wxString BackupVaultStatsDialog::GetStorageText(int index) const { return storage_.at(index)->GetLabel(); }
