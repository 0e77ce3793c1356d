#include "config/BackupJobConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/ConfigTestSupport.h"
#include "config/ConfigTreeCompare.h"
#include "core/ZVException.h"

namespace {

BackupDirectoryConfig* NewFolder(const char* path) {
  auto* folder = new BackupDirectoryConfig();
  folder->basePath.SetValue(CStr(path));
  return folder;
}

// A job with a value in every kind of setting, two folders and two shares.
std::unique_ptr<BackupJobConfig> RichJob() {
  auto job = std::make_unique<BackupJobConfig>();
  job->jobName.SetValue(CStr("Nightly <files> & \"docs\""));
  job->enabled.SetValue(false);
  job->schedule.interval.SetValue(biWeekly);
  job->schedule.dayOfWeek.SetValue(3);
  job->maxBackupMin.SetValue(-1);
  job->multipleUploads.SetValue(4);
  job->scriptsEnabled.SetValue(true);
  job->preBackupScript.SetValue(CStr("/usr/local/bin/pre --flag"));
  job->customArchiveConfig.SetValue(true);
  ZorvikStringArray types;
  types.Add("*.tmp");
  types.Add("~*");
  job->archiveConfig.archiveExcludeTypes.SetValues(types);
  job->archiveCleanupConfig.archiveDuration.SetValue(0);
  job->backupJobType.SetValue(bjtBlockBackup);
  BackupDirectoryConfig* folder = NewFolder("/home/");
  folder->fileList.SetValues(types);
  folder->includeType.SetValue(listOfFiles);
  job->AddBackupDirectory(folder);
  job->AddBackupDirectory(NewFolder("/srv/data/"));
  job->SetNetworkShareCredentials(CStr("//server/share"), CStr("user"), CStr("pa$$ <word>"));
  job->SetNetworkShareCredentials(CStr("//server/other"), CStr(""), CStr("x"));
  return job;
}

TEST(BackupJobConfig, NewJobsHaveDistinctHexGuidsAndAreModified) {
  BackupJobConfig a;
  BackupJobConfig b;
  EXPECT_TRUE(IsLowerHex(a.backupJobGUID.GetValue(), 16));
  EXPECT_TRUE(IsLowerHex(b.backupJobGUID.GetValue(), 16));
  EXPECT_FALSE(a.backupJobGUID.GetValue() == b.backupJobGUID.GetValue());
  EXPECT_TRUE(a.IsModified());
  EXPECT_TRUE(b.backupJobGUID.IsModified());
}

TEST(BackupJobConfig, XmlTextRoundTripsToAnEqualJob) {
  const std::unique_ptr<BackupJobConfig> job = RichJob();
  const CStr text = job->ToXMLString();
  EXPECT_EQ(0, std::string(text.c_str()).find("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<document>"));
  EXPECT_NE(std::string::npos, std::string(text.c_str()).find(">pa$$ &lt;word"));  // plain, without key

  const std::unique_ptr<BackupJobConfig> back(BackupJobConfig::CreateFromXML(text));
  EXPECT_EQ("", CompareConfigTrees(*job, *back));
  EXPECT_EQ(job->backupJobGUID.GetValue(), back->backupJobGUID.GetValue());
  EXPECT_EQ(CStr("pa$$ <word>"), back->FindNetworkShare("//server/share")->password.GetValue());
  EXPECT_EQ(back.get(), back->backupDirectories.GetTail()->backupJobConfig);
  EXPECT_EQ(text, back->ToXMLString());

  const BackupJobConfig clean(*job, false);
  const std::unique_ptr<BackupJobConfig> cleanBack(BackupJobConfig::CreateFromXML(clean.ToXMLString()));
  EXPECT_EQ("", CompareConfigTrees(clean, *cleanBack));
  EXPECT_FALSE(cleanBack->IsModified());
}

TEST(BackupJobConfig, ReadsItsElementUnderAnyRoot) {
  const std::unique_ptr<BackupJobConfig> job(BackupJobConfig::CreateFromXML(
      CStr("<anything><BackupJobConfig><jobName>Other root</jobName></BackupJobConfig></anything>")));
  EXPECT_EQ(CStr("Other root"), job->jobName.GetValue());
  EXPECT_TRUE(IsLowerHex(job->backupJobGUID.GetValue(), 16));
}

TEST(BackupJobConfig, TextThatIsNotXmlThrowsParseFailure) {
  struct Case {
    const char* text;
    bool job;
    const char* message;
  } cases[] = {
      {"<document><BackupJobConfig>", true, "Unable to parse backup config: "},
      {"not xml", true, "Unable to parse backup config: "},
      {"", true, "Unable to parse backup config: "},
      {"<a></b>", false, "Unable to parse backup dir config: "},
  };
  for (const Case& c : cases) {
    try {
      if (c.job) {
        delete BackupJobConfig::CreateFromXML(CStr(c.text));
      } else {
        delete BackupDirectoryConfig::CreateFromXML(CStr(c.text));
      }
      ADD_FAILURE() << c.text;
    } catch (const ZVException& e) {
      EXPECT_EQ(10, e.GetCode()) << c.text;
      EXPECT_EQ(CStr("xXMLParseFailed"), e.GetCodeString());
      const std::string details = e.GetErrorDetails().c_str();
      EXPECT_EQ(0u, details.find(c.message)) << details;
      EXPECT_GT(details.size(), std::string(c.message).size()) << "parser message missing: " << details;
      EXPECT_EQ(CStr(c.job ? "BackupJobConfig::CreateFromXML" : "BackupDirectoryConfig::CreateFromXML"),
                e.GetOrigin().function);
    }
  }
}

TEST(BackupDirectoryConfig, BasePathIsNormalisedOnEveryRead) {
  struct Case {
    const char* stored;
    const char* normalised;
  } cases[] = {
      {"C:\\Users\\me", "/C:/Users/me/"},
      {"//server//share///dir", "/server/share/dir/"},
      {"home/me", "/home/me/"},
      {"/home/me", "/home/me/"},
      {"\\\\", "/"},
      {"/", "/"},
      {"", "/"},
  };
  for (const Case& c : cases) {
    const std::string xml = std::string("<r><BackupDirectoryConfig><basePath>") + c.stored +
                            "</basePath></BackupDirectoryConfig></r>";
    const std::unique_ptr<BackupDirectoryConfig> folder(BackupDirectoryConfig::CreateFromXML(CStr(xml.c_str())));
    EXPECT_EQ(CStr(c.normalised), folder->basePath.GetValue()) << c.stored;
    EXPECT_FALSE(folder->basePath.IsModified()) << c.stored;
  }
  const std::unique_ptr<BackupDirectoryConfig> missing(BackupDirectoryConfig::CreateFromXML(CStr("<r/>")));
  EXPECT_EQ(CStr("/"), missing->basePath.GetValue());
}

TEST(BackupJobConfig, RenumberGivesFoldersTheNextNumbersInListOrder) {
  const std::string xml =
      "<r><BackupJobConfig><backupDirectories>"
      "<value><BackupDirectoryConfig><backupDirectoryID>5</backupDirectoryID></BackupDirectoryConfig></value>"
      "<value><BackupDirectoryConfig><backupDirectoryID>6</backupDirectoryID></BackupDirectoryConfig></value>"
      "</backupDirectories></BackupJobConfig></r>";
  BackupJobConfig kept;
  LoadItemText(kept, xml, nullptr, false);
  EXPECT_EQ(5, kept.backupDirectories.GetHead()->backupDirectoryID.GetValue());
  EXPECT_EQ(6, kept.backupDirectories.GetTail()->backupDirectoryID.GetValue());
  EXPECT_EQ(&kept, kept.backupDirectories.GetTail()->backupJobConfig);

  const int32_t before = BackupDirectoryConfig::NextDirectoryNumber();
  BackupJobConfig renumbered;
  LoadItemText(renumbered, xml, nullptr, true);
  EXPECT_EQ(before + 1, renumbered.backupDirectories.GetHead()->backupDirectoryID.GetValue());
  EXPECT_EQ(before + 2, renumbered.backupDirectories.GetTail()->backupDirectoryID.GetValue());
  EXPECT_TRUE(renumbered.backupDirectories.GetHead()->backupDirectoryID.IsModified());
}

TEST(BackupJobConfig, AddBackupDirectoryNumbersAndAttaches) {
  BackupJobConfig job;
  BackupDirectoryConfig* first = NewFolder("/a/");
  BackupDirectoryConfig* second = NewFolder("/b/");
  job.AddBackupDirectory(first);
  job.AddBackupDirectory(second);
  EXPECT_EQ(&job, second->backupJobConfig);
  EXPECT_EQ(first->backupDirectoryID.GetValue() + 1, second->backupDirectoryID.GetValue());
  EXPECT_TRUE(job.backupDirectories.IsListModified());
}

TEST(BackupJobConfig, ShareCredentialsMatchThePathByteForByte) {
  BackupJobConfig job;
  EXPECT_TRUE(job.SetNetworkShareCredentials(CStr("//srv/Share"), CStr("u1"), CStr("p1")));
  EXPECT_TRUE(job.SetNetworkShareCredentials(CStr("//srv/Share"), CStr("u2"), CStr("p2")));
  EXPECT_EQ(1, job.networkShares.GetCount());
  EXPECT_EQ(CStr("u2"), job.FindNetworkShare("//srv/Share")->username.GetValue());
  EXPECT_TRUE(job.SetNetworkShareCredentials(CStr("//srv/share"), CStr("u3"), CStr("p3")));
  EXPECT_EQ(2, job.networkShares.GetCount());
  EXPECT_EQ(nullptr, job.FindNetworkShare("//srv/SHARE"));
  EXPECT_EQ(nullptr, job.FindNetworkShare(nullptr));
}

TEST(BackupJobConfig, CopyKeepsFolderFlagsButNotShareFlags) {
  const std::unique_ptr<BackupJobConfig> job = RichJob();
  const BackupJobConfig copy(*job, true);
  EXPECT_TRUE(copy.backupDirectories.GetHead()->basePath.IsModified());
  EXPECT_TRUE(copy.backupDirectories.IsListModified());
  EXPECT_TRUE(copy.networkShares.IsListModified());
  for (const NetworkShareConfig* share = copy.networkShares.GetHead(); share != nullptr; share = share->next) {
    EXPECT_FALSE(share->IsModified());
  }
  EXPECT_EQ(CStr("pa$$ <word>"), copy.FindNetworkShare("//server/share")->password.GetValue());
  EXPECT_EQ(&copy, copy.backupDirectories.GetHead()->backupJobConfig);
  EXPECT_EQ(nullptr, copy.bucketConfig);
  EXPECT_EQ(job->backupJobGUID.GetValue(), copy.backupJobGUID.GetValue());
  EXPECT_EQ(job->schedule.hourOfDay.GetValue(), copy.schedule.hourOfDay.GetValue());
}

TEST(ConfigBackupSchedule, NewScheduleRunsDailyAtANightTimeInFiveMinuteSteps) {
  for (int i = 0; i < 50; ++i) {
    ConfigBackupSchedule schedule;
    EXPECT_EQ(biDaily, schedule.interval.GetValue());
    const int32_t hour = schedule.hourOfDay.GetValue();
    const int32_t minute = schedule.minOfHour.GetValue();
    EXPECT_EQ(0, minute % 5);
    EXPECT_TRUE(minute >= 0 && minute <= 55);
    EXPECT_TRUE(hour >= 0 && hour <= 23);
    EXPECT_EQ(hour != 0 || minute != 0, schedule.IsModified());
  }
}

TEST(ConfigBackupSchedule, BaseHourDependsOnTheZone) {
  const struct {
    int32_t offset;  // hours east of UTC
    int32_t baseHour;
  } cases[] = {{-5, 22}, {-6, 23}, {-7, 24}, {-8, 25}, {-4, 0}, {-9, 0}, {0, 0}, {1, 0}, {5, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.baseHour, ConfigBackupSchedule::GetDefaultBaseHour(c.offset)) << c.offset;
}

}  // namespace
