// A backup job's pages without windows: the schedule slider, what the
// schedule and options pages show and write, which option groups a job
// shows, and the folder counting of the what-to-back-up page over a
// scripted oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "config/BackupJobConfig.h"
#include "core/ZVException.h"
#include "monitor/model/BackupScheduleSlider.h"
#include "monitor/model/FolderCountMachine.h"
#include "monitor/model/JobPageTransfers.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/ScriptedJobOracle.h"

namespace {

// --- the schedule slider -----------------------------------------------------------------

TEST(ScheduleSlider, StoredScheduleToPositionTextAndBack) {
  struct Case {
    int32_t interval, day, hour, minute;
    int32_t position;
    const char* text;
    ScheduleTime written;
  };
  const std::vector<Case> cases = {
      {5, 3, 14, 30, 58, "2:30 PM", {0, 14, 30}},
      {5, 0, 9, 50, 39, "9:45 AM", {0, 9, 45}},
      {6, 6, 23, 30, 167, "Saturday 11:00 PM", {6, 23, 0}},
      {5, 0, 12, 0, 48, "12:00 PM", {0, 12, 0}},
      {5, 0, 0, 0, 0, "12:00 AM", {0, 0, 0}},
      {6, 0, 0, 0, 0, "Sunday 12:00 AM", {0, 0, 0}},
      {3, 2, 10, 0, 40, "10:00 AM", {0, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t position = ScheduleSliderPosition(c.interval, c.day, c.hour, c.minute);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(Str(ScheduleTimeText(c.interval, position)), c.text);
    const ScheduleTime time = ScheduleTimeAt(c.interval, position);
    EXPECT_EQ(time.dayOfWeek, c.written.dayOfWeek);
    EXPECT_EQ(time.hourOfDay, c.written.hourOfDay);
    EXPECT_EQ(time.minOfHour, c.written.minOfHour);
  }
}

TEST(ScheduleSlider, RangeAndTimeRowFollowTheInterval) {
  EXPECT_EQ(ScheduleSliderMax(5, 167), 95);
  EXPECT_EQ(ScheduleSliderMax(6, 95), 167);
  for (int32_t interval : {0, 1, 2, 3, 4}) {
    EXPECT_EQ(ScheduleSliderMax(interval, 95), 95);
    EXPECT_EQ(ScheduleSliderMax(interval, 167), 167);
    EXPECT_FALSE(ShowsScheduleTime(interval));
  }
  EXPECT_TRUE(ShowsScheduleTime(5));
  EXPECT_TRUE(ShowsScheduleTime(6));
  // Week at 162 (Saturday 6:00 PM) switched to Day: the slider holds the
  // position to the new maximum.
  EXPECT_EQ(Str(ScheduleTimeText(6, 162)), "Saturday 6:00 PM");
  const int32_t clamped = std::min(162, ScheduleSliderMax(5, 167));
  EXPECT_EQ(Str(ScheduleTimeText(5, clamped)), "11:45 PM");
}

TEST(ScheduleSlider, StoreMarksOnlyChangedItems) {
  BackupJobConfig job;
  job.schedule.interval.SetValue(biDaily);
  job.schedule.hourOfDay.SetValue(14);
  job.schedule.minOfHour.SetValue(30);
  job.schedule.dayOfWeek.SetValue(0);
  job.ClearModified();
  StoreSchedule(job.schedule, 5, ScheduleTimeAt(5, 58));
  EXPECT_FALSE(job.schedule.IsModified());

  StoreSchedule(job.schedule, 6, ScheduleTimeAt(6, 167));
  EXPECT_EQ(job.schedule.interval.GetValue(), 6);
  EXPECT_EQ(job.schedule.dayOfWeek.GetValue(), 6);
  EXPECT_EQ(job.schedule.hourOfDay.GetValue(), 23);
  EXPECT_EQ(job.schedule.minOfHour.GetValue(), 0);
  EXPECT_TRUE(job.schedule.minOfHour.IsModified());

  // No list selection: nothing written.
  job.ClearModified();
  StoreSchedule(job.schedule, -1, ScheduleTime{});
  EXPECT_FALSE(job.schedule.IsModified());
  EXPECT_EQ(job.schedule.interval.GetValue(), 6);
}

// --- the schedule page -------------------------------------------------------------------

TEST(SchedulePageTransfer, TimeLimitMissedRunsAndWaking) {
  {
    SCOPED_TRACE("vault job: no time limit, maxBackupMin untouched");
    BackupJobConfig job;
    job.backupJobType.SetValue(bjtBlockBackup);
    job.maxBackupMin.SetValue(120);
    job.ClearModified();
    SchedulePageFields fields;
    LoadSchedulePage(job, fields);
    EXPECT_FALSE(fields.hasTimeLimit);
    fields.limitChecked = true;
    fields.limitHours = 3;
    StoreSchedulePage(job, fields);
    EXPECT_EQ(job.maxBackupMin.GetValue(), 120);
    EXPECT_FALSE(job.maxBackupMin.IsModified());
  }
  {
    SCOPED_TRACE("no limit: box clear, 8 hours; ticking writes 480");
    BackupJobConfig job;
    SchedulePageFields fields;
    LoadSchedulePage(job, fields);
    EXPECT_TRUE(fields.hasTimeLimit);
    EXPECT_FALSE(fields.limitChecked);
    EXPECT_EQ(fields.limitHours, 8);
    fields.limitChecked = true;
    StoreSchedulePage(job, fields);
    EXPECT_EQ(job.maxBackupMin.GetValue(), 480);
  }
  {
    SCOPED_TRACE("90 minutes show as 1 hour and are written back as 60");
    BackupJobConfig job;
    job.maxBackupMin.SetValue(90);
    job.ClearModified();
    SchedulePageFields fields;
    LoadSchedulePage(job, fields);
    EXPECT_TRUE(fields.limitChecked);
    EXPECT_EQ(fields.limitHours, 1);
    StoreSchedulePage(job, fields);
    EXPECT_EQ(job.maxBackupMin.GetValue(), 60);
    EXPECT_TRUE(job.maxBackupMin.IsModified());
  }
  {
    SCOPED_TRACE("defaults: next scheduled time, wake ticked; unchanged marks nothing");
    BackupJobConfig job;
    job.ClearModified();
    SchedulePageFields fields;
    LoadSchedulePage(job, fields);
    EXPECT_EQ(fields.missedIndex, 0);
    EXPECT_TRUE(fields.wake);
    StoreSchedulePage(job, fields);
    EXPECT_FALSE(job.IsModified());
    fields.missedIndex = 1;
    fields.wake = false;
    StoreSchedulePage(job, fields);
    EXPECT_TRUE(job.runMissedAsap.GetValue());
    EXPECT_FALSE(job.wakeFromSleep.GetValue());
  }
  EXPECT_FALSE(MissedTimeApplies(0));
  EXPECT_TRUE(MissedTimeApplies(3));
}

// --- the options page --------------------------------------------------------------------

TEST(BackupOptionsTransfer, GroupsByJobTypeAndPlatform) {
  struct Case {
    int32_t type, platform;
    std::vector<int> shown;
  };
  const std::vector<Case> cases = {
      {0, 0, {1, 2, 3, 4, 6, 7}},
      {0, 2, {1, 3, 4, 6, 7}},
      {1, 0, {2, 3, 5, 6, 7}},
      {1, 2, {3, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " platform " << c.platform);
    const BackupOptionGroups g = VisibleOptionGroups(c.type, c.platform);
    const bool flags[] = {g.removeDeleted, g.inUseFiles, g.timezone, g.previousVersions, g.vault, g.reporting,
                          g.scripts};
    std::vector<int> shown;
    for (int i = 0; i < 7; ++i) {
      if (flags[i]) shown.push_back(i + 1);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(BackupOptionsTransfer, PrivilegeArchiveDurationAndReporting) {
  {
    SCOPED_TRACE("without the privilege the in-use box is off and writes false");
    for (bool privilege : {true, false}) {
      BackupJobConfig job;  // useSnapshots true
      BackupOptionFields fields;
      LoadBackupOptions(job, privilege, fields);
      EXPECT_EQ(fields.inUseEnabled, privilege);
      EXPECT_EQ(fields.inUseFiles, privilege);
      CStr message;
      ASSERT_TRUE(StoreBackupOptions(job, VisibleOptionGroups(0, 0), fields, message));
      EXPECT_EQ(job.useSnapshots.GetValue(), privilege);
    }
  }
  {
    SCOPED_TRACE("archiveDuration -1 shows 60, ticking writes 60");
    BackupJobConfig job;
    job.backupJobType.SetValue(bjtBlockBackup);
    job.archiveCleanupConfig.archiveDuration.SetValue(-1);
    BackupOptionFields fields;
    LoadBackupOptions(job, true, fields);
    EXPECT_FALSE(fields.expireChecked);
    EXPECT_EQ(fields.days, 60);
    fields.expireChecked = true;
    CStr message;
    ASSERT_TRUE(StoreBackupOptions(job, VisibleOptionGroups(1, 2), fields, message));
    EXPECT_EQ(job.archiveCleanupConfig.archiveDuration.GetValue(), 60);
  }
  {
    SCOPED_TRACE("simple job defaults, and maxArchiveSize 0 keeps the spin's 100");
    BackupJobConfig job;
    BackupOptionFields fields;
    LoadBackupOptions(job, true, fields);
    EXPECT_FALSE(fields.customArchive);
    EXPECT_TRUE(fields.keepChanged && fields.keepDeleted && fields.sizeChecked && fields.countChecked);
    EXPECT_EQ(fields.sizeMB, 5000);
    EXPECT_EQ(fields.count, 10);
    job.archiveConfig.maxArchiveSize.SetValue(0);
    BackupOptionFields fresh;
    LoadBackupOptions(job, true, fresh);
    EXPECT_FALSE(fresh.sizeChecked);
    EXPECT_EQ(fresh.sizeMB, 100);
    // Unchanged: nothing marked.
    job.ClearModified();
    CStr message;
    ASSERT_TRUE(StoreBackupOptions(job, VisibleOptionGroups(0, 0), fresh, message));
    EXPECT_FALSE(job.IsModified());
  }
  {
    SCOPED_TRACE("reporting index <-> (summaries, logs)");
    struct Case {
      int32_t index;
      bool summaries, logs;
    };
    for (const Case& c : {Case{0, false, true}, Case{1, true, false}, Case{2, true, true}}) {
      BackupJobConfig job;
      job.reportSummaries.SetValue(c.summaries);
      job.reportLogs.SetValue(c.logs);
      EXPECT_EQ(ReportingIndexFor(c.summaries, c.logs), c.index);
      BackupOptionFields fields;
      LoadBackupOptions(job, true, fields);
      EXPECT_EQ(fields.reportingIndex, c.index);
      BackupJobConfig other;
      CStr message;
      ASSERT_TRUE(StoreBackupOptions(other, VisibleOptionGroups(0, 2), fields, message));
      EXPECT_EQ(other.reportSummaries.GetValue(), c.summaries);
      if (c.summaries) {
        EXPECT_EQ(other.reportLogs.GetValue(), c.logs);
      }
    }
  }
  {
    SCOPED_TRACE("no reporting selection: refused, earlier settings written");
    BackupJobConfig job;
    BackupOptionFields fields;
    LoadBackupOptions(job, true, fields);
    fields.reportingIndex = -1;
    fields.ignoreTZ = true;
    CStr message;
    EXPECT_FALSE(StoreBackupOptions(job, VisibleOptionGroups(0, 2), fields, message));
    EXPECT_EQ(Str(message), kReportingSelectionMissing);
    EXPECT_TRUE(job.ignoreTZChanges.GetValue());
  }
  EXPECT_EQ(Str(BackupReportingUrl("accounts.example.test")),
            "https://accounts.example.test/secure/account/backupreporting.aspx");
}

// --- the folder counting -----------------------------------------------------------------

BackupJobConfig* JobWithFolders(BackupJobConfig& job, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto* folder = new BackupDirectoryConfig();
    folder->directoryName.SetValue(name);
    job.AddBackupDirectory(folder);
  }
  return &job;
}

TEST(FolderCounting, FoldersCountOneAfterTheOtherAndTheTotalComesLast) {
  BackupJobConfig job;
  JobWithFolders(job, {"/srv/A", "/srv/B"});
  ScriptedJobOracle::Log oracle;
  ScriptedJobOracle scripted(oracle);
  oracle.answers = {{true, 10, 1000}, {true, 20, 2000}, {false, 30, 3000},  // A over three ticks
                    {true, 1, 100}, {false, 5, 500}};                        // then B
  FolderCountMachine machine(scripted);
  machine.Start(job);
  EXPECT_EQ(oracle.calls, (std::vector<std::string>{"start /srv/A"}));
  ASSERT_TRUE(machine.IsRunning());
  EXPECT_EQ(Str(FolderCountMachine::FilesText(machine.Rows()[1])), "");

  std::vector<std::string> aFiles;
  for (int tick = 0; tick < 3; ++tick) {
    const auto step = machine.Tick(job);
    EXPECT_EQ(step.changedRow, 0);
    EXPECT_FALSE(step.totalChanged);
    aFiles.push_back(Str(FolderCountMachine::FilesText(machine.Rows()[0])));
    EXPECT_EQ(Str(machine.TotalText()), "");
  }
  EXPECT_EQ(aFiles, (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(oracle.calls.back(), "start /srv/B");
  EXPECT_EQ(Str(FolderCountMachine::FilesText(machine.Rows()[1])), "");

  EXPECT_FALSE(machine.Tick(job).totalChanged);
  const auto last = machine.Tick(job);
  EXPECT_EQ(last.changedRow, 1);
  EXPECT_TRUE(last.totalChanged);
  EXPECT_FALSE(machine.IsRunning());
  // The folder whose last answer came with active false shows its final count.
  EXPECT_EQ(Str(FolderCountMachine::FilesText(machine.Rows()[1])), "5");
  EXPECT_EQ(Str(FolderCountMachine::SizeText(machine.Rows()[1])), "500 bytes");
  EXPECT_EQ(Str(machine.TotalText()), "Total Backup Size: 35 files (3 KB)");
  EXPECT_EQ(oracle.calls.back(), "cancel");
  // A stopped machine asks nothing more.
  const size_t calls = oracle.calls.size();
  machine.Tick(job);
  EXPECT_EQ(oracle.calls.size(), calls);
}

TEST(FolderCounting, EmptyJobsEmptyFoldersAndRemovedRows) {
  {
    BackupJobConfig job;
    ScriptedJobOracle::Log oracle;
    ScriptedJobOracle scripted(oracle);
    FolderCountMachine machine(scripted);
    machine.Start(job);
    EXPECT_FALSE(machine.IsRunning());
    EXPECT_TRUE(oracle.calls.empty());
  }
  {
    SCOPED_TRACE("folders without files show 0 and 0 bytes and no total");
    BackupJobConfig job;
    JobWithFolders(job, {"/srv/empty"});
    ScriptedJobOracle::Log oracle;
    ScriptedJobOracle scripted(oracle);
    FolderCountMachine machine(scripted);
    machine.Start(job);
    EXPECT_TRUE(machine.Tick(job).totalChanged);
    EXPECT_EQ(Str(FolderCountMachine::FilesText(machine.Rows()[0])), "0");
    EXPECT_EQ(Str(FolderCountMachine::SizeText(machine.Rows()[0])), "0 bytes");
    EXPECT_EQ(Str(machine.TotalText()), "");
  }
  {
    SCOPED_TRACE("leaving the page cancels the enumeration and stops");
    BackupJobConfig job;
    JobWithFolders(job, {"/srv/A"});
    ScriptedJobOracle::Log oracle;
    ScriptedJobOracle scripted(oracle);
    oracle.answers = {{true, 1, 1}};
    FolderCountMachine machine(scripted);
    machine.Start(job);
    oracle.calls.clear();
    machine.Cancel();
    EXPECT_EQ(oracle.calls, (std::vector<std::string>{"cancel"}));
    EXPECT_FALSE(machine.IsRunning());
    EXPECT_EQ(machine.Tick(job).changedRow, -1);
  }
}

TEST(FolderCounting, AFailingStepMakesOneCallAndStops) {
  struct Case {
    int32_t code;
    int32_t nested;
    SelectionFailurePath path;
  };
  for (const Case& c : {Case{109, 0, SelectionFailurePath::ServiceLost},
                        Case{134, 0, SelectionFailurePath::ServiceLost},
                        Case{5, 110, SelectionFailurePath::AnotherClient},
                        Case{5, 0, SelectionFailurePath::CloseOnly}}) {
    SCOPED_TRACE(c.code);
    BackupJobConfig job;
    JobWithFolders(job, {"/srv/A", "/srv/B"});
    ScriptedJobOracle::Log oracle;
    ScriptedJobOracle scripted(oracle);
    oracle.answers = {{true, 3, 30}};
    FolderCountMachine machine(scripted);
    machine.Start(job);
    machine.Tick(job);
    oracle.calls.clear();
    oracle.failCode = c.code;
    oracle.failNested = c.nested;
    const FolderCountMachine::Step step = machine.Tick(job);
    EXPECT_EQ(oracle.calls.size(), 1u);
    EXPECT_TRUE(step.failed);
    EXPECT_EQ(step.failurePath, c.path);
    EXPECT_FALSE(machine.IsRunning());
    // The row keeps what it showed; the stopped machine asks nothing more.
    EXPECT_EQ(Str(FolderCountMachine::FilesText(machine.Rows()[0])), "3");
    machine.Tick(job);
    EXPECT_EQ(oracle.calls.size(), 1u);
  }
}

}  // namespace
