// The log viewer against the running service of the "service_process"
// fixture: fixture logs in the service's cache folder, read through the
// service's logger object.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>

#include <memory>

#include "config/GlobalConfig.h"
#include "monitor/ZVMLogViewerDialog.h"
#include "monitor/ZVMOperationsListView.h"
#include "monitor/model/ZVMConfiguration.h"
#include "support/MonitorServiceLink.h"
#include "support/ScopedTempFolder.h"
#include "support/ServiceFixture.h"
#include "tests/support/monitor/LogFixture.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

class LogViewerServiceTest : public ::testing::Test {
 protected:
  // Links to the service and puts the fixture logs where its logger reads.
  void Link(const FixtureService& service) {
    link_ = std::make_unique<MonitorServiceLink>(service.dataFolder, service.port);
    std::unique_ptr<GlobalConfig> configuration(link_->Manager().GetActiveConfiguration());
    ASSERT_NE(nullptr, configuration);
    const CStr cache = configuration->cacheDirectory.GetValue();
    ASSERT_FALSE(cache.IsEmpty());
    WriteLogFixture(cache + "logs");
  }
  ZVMLogViewerDialog* Open(bool backupHistory) {
    auto* dialog = new ZVMLogViewerDialog(nullptr, backupHistory, &uiState_);
    dialog->Init();
    dialog->Show();
    return dialog;
  }

  std::unique_ptr<MonitorServiceLink> link_;
  ScopedTempFolder folder_;
  ZVMConfiguration uiState_{CStr((folder_ / "p").c_str()), CStr((folder_ / "u").c_str())};
};

void Choose(wxComboBox* days, int index) {
  days->SetSelection(index);
  wxCommandEvent chosen(wxEVT_COMBOBOX, days->GetId());
  chosen.SetEventObject(days);
  days->GetEventHandler()->ProcessEvent(chosen);
}

void Select(wxListView* list, long row) {
  list->Select(row);
  PumpPending();
}

}  // namespace

TEST_F(LogViewerServiceTest, ActivityLogListsValidDaysNewestFirstAndShowsTheLastOperationFirst) {
  ZORVIK_REQUIRE_WX_APP();
  REQUIRE_FIXTURE_SERVICE(service);
  ASSERT_NO_FATAL_FAILURE(Link(service));
  ZVMLogViewerDialog* activity = Open(false);
  wxComboBox* days = activity->GetDateChoice();
  const int newer = days->FindString("2018-02-16");
  const int older = days->FindString("2018-02-15");
  ASSERT_NE(wxNOT_FOUND, newer);
  ASSERT_NE(wxNOT_FOUND, older);
  EXPECT_LT(newer, older);
  for (unsigned i = 0; i < days->GetCount(); ++i) EXPECT_FALSE(days->GetString(i).Contains("notadate"));
  Choose(days, newer);
  ASSERT_EQ(3, activity->GetOperationsList()->GetItemCount());
  EXPECT_EQ(kLogFixtureLastOfDay, activity->GetOperationsList()->OnGetItemText(0, 2));
  EXPECT_EQ("Write", activity->GetOperationsList()->OnGetItemText(0, 1));
  activity->Close();
  PumpPending();
}

TEST_F(LogViewerServiceTest, BackupHistoryShowsBackupsInLogOrderAndTheSelectedOnesOperations) {
  ZORVIK_REQUIRE_WX_APP();
  REQUIRE_FIXTURE_SERVICE(service);
  ASSERT_NO_FATAL_FAILURE(Link(service));
  ZVMLogViewerDialog* history = Open(true);
  wxListView* backups = history->GetBackupList();
  ASSERT_EQ(3, backups->GetItemCount());
  // The service lists the latest backup first.
  EXPECT_EQ(kLogFixtureBackupIds[2], static_cast<int32_t>(backups->GetItemData(0)));
  EXPECT_EQ(kLogFixtureBackupIds[1], static_cast<int32_t>(backups->GetItemData(1)));
  EXPECT_EQ(kLogFixtureBackupIds[0], static_cast<int32_t>(backups->GetItemData(2)));
  EXPECT_EQ("02:04:10", backups->GetItemText(1, 1));
  EXPECT_EQ("", backups->GetItemText(1, 5)) << "no upload: an empty cell";
  EXPECT_EQ("Documents", backups->GetItemText(1, 8));

  Select(backups, 1);
  ZVMOperationsListView* operations = history->GetOperationsList();
  ASSERT_EQ(3, operations->GetItemCount());
  EXPECT_EQ("/photos/2018/run-1-newest.jpg", operations->OnGetItemText(0, 2));
  EXPECT_EQ("1 MB (2 KB)", operations->OnGetItemText(0, 3));
  EXPECT_EQ("Overall backup", operations->OnGetItemText(2, 2));
  history->Close();
  PumpPending();
}
