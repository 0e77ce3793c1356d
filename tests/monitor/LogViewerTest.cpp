// The log viewer's windows over the service's own log reader on fixture
// logs: what the UI-state file keeps, the day list, and a load that fails.
// (The same windows against the running service: tests/monitor/service/.)
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ZVErrorCodes.h"
#include "core/ZVException.h"
#include "core/ZorvikLogger.h"
#include "monitor/ZVMLogViewerDialog.h"
#include "monitor/ZVMOperationsListView.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/ZVMConfiguration.h"
#include "support/ScopedTempFolder.h"
#include "tests/support/monitor/LogFixture.h"
#include "tests/support/monitor/WindowGeometry.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The service's reader over a fixture folder; LoadOperationLog fails on
// demand.
class FixtureLogger : public ZorvikLogger {
 public:
  explicit FixtureLogger(const CStr& folder) : ZorvikLogger(0) { SetLogDirectory(folder); }
  OperationInfoList* LoadOperationLog(const char* fileName) override {
    asked = fileName;
    if (fail) ZV_THROW(xServiceTransport, "%s", "connection lost");
    return ZorvikLogger::LoadOperationLog(fileName);
  }
  bool fail = false;
  std::string asked;
};

class LogViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteLogFixture(CStr((folder_ / "logs").c_str()));
    logger_ = std::make_shared<FixtureLogger>(CStr((folder_ / "logs").c_str()));
  }
  ZVMLogViewerDialog* Open(bool backupHistory) {
    auto* dialog = new ZVMLogViewerDialog(nullptr, backupHistory, &uiState_, [this] { return logger_; });
    dialog->Init();
    dialog->Show();
    return dialog;
  }
  void Close(ZVMLogViewerDialog* dialog) {
    dialog->Close();
    PumpPending();
  }

  ScopedTempFolder folder_;
  ZVMConfiguration uiState_{CStr((folder_ / "program").c_str()), CStr((folder_ / "user").c_str())};
  std::shared_ptr<FixtureLogger> logger_;
};

}  // namespace

TEST_F(LogViewerTest, ClosingKeepsPlacementAndTheWidthsOfItsOwnLists) {
  ZORVIK_REQUIRE_WX_APP();
  ZVMLogViewerDialog* history = Open(true);
  EXPECT_EQ("Zorvik Server Dazived Backup History", history->GetTitle());
  ASSERT_NE(nullptr, history->GetBackupList());
  EXPECT_EQ(3, history->GetBackupList()->GetItemCount());
  history->GetBackupList()->SetColumnWidth(7, 133);
  history->GetOperationsList()->SetColumnWidth(1, 121);
  Close(history);
  EXPECT_FALSE(uiState_.GetString("logviewer.size").IsEmpty());
  EXPECT_FALSE(uiState_.GetString("logviewer.backupview.cwidths").IsEmpty());
  EXPECT_FALSE(uiState_.GetString("logviewer.operationview.cwidths").IsEmpty());

  // An activity log keeps no backup list widths: start from a file without any.
  uiState_.SetString("logviewer.backupview.cwidths", "");
  ZVMLogViewerDialog* activity = Open(false);
  EXPECT_EQ(nullptr, activity->GetBackupList());
  EXPECT_EQ(121, activity->GetOperationsList()->GetColumnWidth(1)) << "widths come back on reopening";
  Close(activity);
  EXPECT_TRUE(uiState_.GetString("logviewer.backupview.cwidths").IsEmpty());

  // Saved widths win over those fitted to the rows; the last column takes
  // the rest of the list's width, and the columns of user data (the job,
  // the path) share the room the others leave, so their saved widths do not
  // last.
  uiState_.SetString("logviewer.backupview.cwidths", "175,80,80,80,100,100,60,133,90");
  history = Open(true);
  EXPECT_EQ(133, history->GetBackupList()->GetColumnWidth(7));
  EXPECT_EQ(121, history->GetOperationsList()->GetColumnWidth(1));
  Close(history);
}

TEST_F(LogViewerTest, DaysComeFromValidNamesAndTheFileNameIsRebuilt) {
  ZORVIK_REQUIRE_WX_APP();
  ZVMLogViewerDialog* activity = Open(false);
  wxComboBox* days = activity->GetDateChoice();
  ASSERT_NE(nullptr, days);
  ASSERT_EQ(2u, days->GetCount());
  EXPECT_EQ("2018-02-16", days->GetString(0));
  EXPECT_EQ("2018-02-15", days->GetString(1));
  EXPECT_EQ(0, activity->GetOperationsList()->GetItemCount()) << "no day is chosen at first";

  days->SetSelection(0);
  wxCommandEvent chosen(wxEVT_COMBOBOX, days->GetId());
  chosen.SetEventObject(days);
  days->GetEventHandler()->ProcessEvent(chosen);
  EXPECT_EQ("daily-20180216.csv", logger_->asked);
  ASSERT_EQ(3, activity->GetOperationsList()->GetItemCount());
  EXPECT_EQ(kLogFixtureLastOfDay, activity->GetOperationsList()->OnGetItemText(0, 2));
  Close(activity);
}

TEST_F(LogViewerTest, AFailedLoadLeavesTheListEmptyAndIsReported) {
  ZORVIK_REQUIRE_WX_APP();
  ZVMLogViewerDialog* activity = Open(false);
  int reports = 0;
  std::string headline;
  int32_t code = 0;
  activity->SetErrorReporter([&](int severity, const ZVException& e, const char* text) {
    ++reports;
    EXPECT_EQ(2, severity);
    headline = text;
    code = e.GetCode();
  });
  wxComboBox* days = activity->GetDateChoice();
  days->SetSelection(1);
  wxCommandEvent chosen(wxEVT_COMBOBOX, days->GetId());
  chosen.SetEventObject(days);
  days->GetEventHandler()->ProcessEvent(chosen);
  ASSERT_EQ(2, activity->GetOperationsList()->GetItemCount());

  logger_->fail = true;
  days->SetSelection(0);
  days->GetEventHandler()->ProcessEvent(chosen);
  EXPECT_EQ(1, reports);
  EXPECT_EQ("Unable to load the log", headline);
  EXPECT_EQ(ZVCode::xServiceTransport, code);
  EXPECT_EQ(0, activity->GetOperationsList()->GetItemCount());
  Close(activity);
}

// Reopened five times the backup history keeps the size it was closed
// with, though the window manager frames it differently from the main
// window (the toolkit sizes a new window by the frame it saw last).
TEST_F(LogViewerTest, ReopenedAtTheSizeItWasClosedWith) {
  ZORVIK_REQUIRE_WX_APP();
  ASSERT_TRUE(PrepareWindowManagerFrames());
  WindowPtr<wxDialog> mainWindow(new wxDialog(nullptr, wxID_ANY, "Main window stand-in", wxDefaultPosition,
                                              wxSize(300, 200), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER));
  mainWindow->Show();
  ASSERT_TRUE(PumpUntil([&] { return mainWindow->IsShownOnScreen(); }));
  std::vector<std::string> sizes;
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(FrameLikeAWindowManager(mainWindow.get(), 2, 2, 24 + round % 2, 2));
    ZVMLogViewerDialog* history = Open(true);
    ASSERT_TRUE(PumpUntil([&] { return history->IsShownOnScreen(); }));
    ASSERT_TRUE(FrameLikeAWindowManager(history, 3, 3, 28, 3));
    if (round == 0) {
      history->SetSize(820, 540);
      PumpPending();
    }
    Close(history);
    sizes.push_back(uiState_.GetString("logviewer.size").c_str());
  }
  EXPECT_EQ(std::vector<std::string>(5, sizes.front()), sizes);
}

// Every column is as wide as its title and the texts of its rows (a full
// date and time, sizes); the columns of user data (the job's name, a path,
// details) at least as wide as their titles, their texts cut with an
// ellipsis where the list has no room for them.
TEST_F(LogViewerTest, ColumnsFitTheirTexts) {
  ZORVIK_REQUIRE_WX_APP();
  ZVMLogViewerDialog* history = Open(true);
  history->GetBackupList()->Select(0);
  PumpPending();
  ZVMLogViewerDialog* activity = Open(false);
  auto* days = dynamic_cast<wxComboBox*>(activity->FindWindow(kLogViewerDateChoiceId));
  ASSERT_NE(nullptr, days);
  days->SetSelection(0);
  wxCommandEvent chosen(wxEVT_COMBOBOX, days->GetId());
  chosen.SetEventObject(days);
  days->GetEventHandler()->ProcessEvent(chosen);
  for (wxListCtrl* list : {static_cast<wxListCtrl*>(history->GetBackupList()),
                           static_cast<wxListCtrl*>(history->GetOperationsList()),
                           static_cast<wxListCtrl*>(activity->GetOperationsList())}) {
    ASSERT_GT(list->GetItemCount(), 0) << list->GetParent()->GetName();
    for (int column = 0; column < list->GetColumnCount(); ++column) {
      if (IsSharedColumn(list, column)) {
        wxListItem title;
        title.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(column, title);
        EXPECT_GE(list->GetColumnWidth(column), ColumnWidthForText(list, column, title.GetText()))
            << "column " << column << ": " << title.GetText();
        continue;
      }
      for (long row = 0; row < list->GetItemCount(); ++row) {
        const wxString text = list->GetItemText(row, column);
        EXPECT_GE(list->GetColumnWidth(column), ColumnWidthForText(list, column, text))
            << "column " << column << ": " << text;
      }
    }
  }
  Close(activity);
  Close(history);
}

// Paths as long as users' are: a cell keeps the file's name and cuts the
// folders in the middle; the hover text and the details window give the
// whole path.
TEST_F(LogViewerTest, LongPathsKeepTheirNamesAndShowWholeOnHoverAndInDetails) {
  ZORVIK_REQUIRE_WX_APP();
  const CStr realSized((folder_ / "real").c_str());
  WriteLogFixture(realSized, LogFixtureTexts::RealSized);
  logger_ = std::make_shared<FixtureLogger>(realSized);
  ZVMLogViewerDialog* history = Open(true);
  history->GetBackupList()->Select(0);
  PumpPending();
  ZVMOperationsListView* list = history->GetOperationsList();
  ASSERT_GT(list->GetItemCount(), 5000);
  const _OperationInfo* first = list->GetRows().GetRecord(0);
  ASSERT_NE(nullptr, first);
  const wxString whole = wxString::FromUTF8(first->remotePath);
  ASSERT_GT(whole.length(), 150u);
  const wxString shown = list->OnGetItemText(0, 2);
  EXPECT_NE(shown, whole);
  EXPECT_LE(list->GetTextExtent(shown).x, list->GetColumnWidth(2)) << shown;
  EXPECT_TRUE(shown.EndsWith("04999.pdf")) << shown;
  EXPECT_EQ(list->HoverText(0), whole);

  wxDialog* details = list->ShowDetails(0);
  ASSERT_NE(nullptr, details);
  auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("text", details));
  ASSERT_NE(nullptr, text);
  EXPECT_NE(text->GetValue().Find("Path: " + whole), wxNOT_FOUND) << text->GetValue();
  details->Destroy();
  EXPECT_EQ(nullptr, list->ShowDetails(list->GetItemCount()));
  Close(history);
}
