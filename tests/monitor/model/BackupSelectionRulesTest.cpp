// The backup selection dialog's rules without a window: the folder options
// panel's include types and enabling rules, the views' panels and sections,
// the advanced options' texts, the mount paths left out, and the paths a
// failure of the dialog's timer takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "monitor/model/BackupSelectionRules.h"

namespace {

std::vector<std::string> Strings(ZorvikStringArray& array) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < array.GetCount(); ++i) out.emplace_back(array.GetAt(i)->c_str());
  return out;
}

ZVException Failure(int32_t code, const ZVException* nested = nullptr) {
  return ZVException(code, __FILE__, __LINE__, "Test", "x", nested, CStr());
}

}  // namespace

TEST(BackupSelectionRules, IncludeTypesAndChoiceEntriesMapBothWays) {
  const struct {
    int32_t includeType;
    int32_t entry;
  } cases[] = {{0, 1}, {1, 2}, {2, 0}, {3, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.entry, ChoiceForIncludeType(c.includeType, 2)) << c.includeType;
    EXPECT_EQ(c.includeType, IncludeTypeForChoice(true, c.entry)) << c.entry;
  }
  EXPECT_EQ(2, ChoiceForIncludeType(4, 2)) << "4 keeps the entry shown";
  EXPECT_EQ(3, ChoiceForIncludeType(4, 3));
  for (int32_t entry = 0; entry < 4; ++entry) EXPECT_EQ(4, IncludeTypeForChoice(false, entry));
}

TEST(BackupSelectionRules, PanelEnablingFollowsTheRadiosAndTheChoice) {
  // A folder not backed up keeps its entry and box, everything disabled and
  // the advanced button hidden.
  SelectionPanelState s = SelectionPanelStateFor(4, true, kChoiceAllExceptTypes);
  EXPECT_FALSE(s.backupSelected);
  EXPECT_EQ(kChoiceAllExceptTypes, s.choice);
  EXPECT_TRUE(s.includeSubdirs);
  EXPECT_FALSE(s.choiceEnabled || s.subdirsEnabled || s.advancedEnabled || s.advancedShown);

  // "Only the files I select" clears and disables the box; another entry
  // enables it without changing it.
  s = SelectionPanelStateFor(2, true, 0);
  EXPECT_TRUE(s.choiceEnabled && s.subdirsEnabled && s.advancedEnabled && s.advancedShown);
  s.choice = kChoiceSelectedFiles;
  s = ApplySelectionPanelChange(s, false);
  EXPECT_FALSE(s.includeSubdirs);
  EXPECT_FALSE(s.subdirsEnabled);
  s.choice = kChoiceOnlyTypes;
  s = ApplySelectionPanelChange(s, false);
  EXPECT_FALSE(s.includeSubdirs);
  EXPECT_TRUE(s.subdirsEnabled);

  // Radios: to "Backup:" checks the box unless the entry is 3; away clears it.
  const struct {
    bool backup;
    int32_t choice;
    bool subdirs;
  } radios[] = {{true, kChoiceAllFiles, true}, {true, kChoiceSelectedFiles, false}, {false, kChoiceAllFiles, false}};
  for (const auto& r : radios) {
    SelectionPanelState state;
    state.backupSelected = r.backup;
    state.choice = r.choice;
    state.includeSubdirs = !r.subdirs;
    EXPECT_EQ(r.subdirs, ApplySelectionPanelChange(state, true).includeSubdirs) << r.backup << r.choice;
  }
}

TEST(BackupSelectionRules, EachViewChoosesItsPanelAndSections) {
  const struct {
    int32_t view;
    bool changes;
    SelectionOptionPanel panel;
    bool text;
    bool folder;
    bool keepsTypes;
  } cases[] = {
      {0, true, SelectionOptionPanel::Information, true, false, false},
      {1, true, SelectionOptionPanel::Backup, false, true, true},
      {2, true, SelectionOptionPanel::Information, false, false, false},
      {3, true, SelectionOptionPanel::Information, true, false, false},
      {4, true, SelectionOptionPanel::AddNetworkShare, false, false, false},
      {5, true, SelectionOptionPanel::ChildFolder, false, true, false},
      {6, true, SelectionOptionPanel::ExcludedFolder, false, true, false},
      {7, false, SelectionOptionPanel::Information, false, false, false},
      {-1, false, SelectionOptionPanel::Information, false, false, false},
  };
  for (const auto& c : cases) {
    const BackupViewLayout layout = BackupViewLayoutFor(c.view);
    EXPECT_EQ(c.changes, layout.changesPanel) << c.view;
    if (c.changes) {
      EXPECT_EQ(c.panel, layout.panel) << c.view;
    }
    EXPECT_EQ(c.text, layout.informationText != nullptr) << c.view;
    EXPECT_EQ(c.folder, layout.folderSections) << c.view;
    EXPECT_EQ(c.keepsTypes, layout.keepsFileTypes) << c.view;
  }
  EXPECT_STREQ("File types to backup", FileTypesTitleFor(0));
  EXPECT_STREQ("File types to exclude", FileTypesTitleFor(1));
  for (int32_t type : {2, 3, 4}) {
    EXPECT_FALSE(FileTypesShownFor(type));
    EXPECT_EQ(nullptr, FileTypesTitleFor(type)) << "the title stays";
  }
  EXPECT_EQ(std::string(ExcludedReasonText(0)), ExcludedReasonText(7));
  EXPECT_NE(std::string(ExcludedReasonText(8)), ExcludedReasonText(7));
}

TEST(BackupSelectionRules, WildcardLinesAndRemotePaths) {
  EXPECT_EQ((std::vector<std::string>{"temp", "cache"}), Strings(*ParseWildcardLines("temp\r\n\r\ncache", 2)));
  EXPECT_EQ((std::vector<std::string>{"logs\\old"}), Strings(*ParseWildcardLines("logs/old", 0)));
  EXPECT_EQ((std::vector<std::string>{"logs/old"}), Strings(*ParseWildcardLines("logs/old", 2)));
  EXPECT_EQ((std::vector<std::string>{" a b "}), Strings(*ParseWildcardLines(" a b \n", 2))) << "kept as typed";
  EXPECT_EQ(0, ParseWildcardLines("", 0)->GetCount());

  const struct {
    const char* typed;
    const char* sent;
  } paths[] = {{"backups\\2018", "/backups/2018/"}, {"//a///b", "/a/b/"}, {"", "/"}, {"/x/", "/x/"}, {"\\\\", "/"}};
  for (const auto& p : paths) EXPECT_STREQ(p.sent, NormaliseRemoteBackupPath(p.typed).c_str()) << p.typed;
}

TEST(BackupSelectionRules, MountPathsFollowTheServicesPlatform) {
  GlobalConfig global;
  for (const char* value : {"X", ""}) {
    auto* bucket = new BucketConfig();
    bucket->networkDrive.mapDrive.SetValue(CStr(value));
    bucket->networkDrive.mountPath.SetValue(CStr(*value != 0 ? "/mnt/disk" : ""));
    global.AddBucket(bucket);
  }
  BackupJobConfig job;
  EXPECT_TRUE(CollectMountPaths(job, 2).empty()) << "a job without its disk";
  job.bucketConfig = global.buckets.GetHead();
  ASSERT_EQ(1u, CollectMountPaths(job, 0).size());
  EXPECT_STREQ("X", CollectMountPaths(job, 0)[0].c_str());
  ASSERT_EQ(1u, CollectMountPaths(job, 2).size());
  EXPECT_STREQ("/mnt/disk", CollectMountPaths(job, 2)[0].c_str());
}

TEST(BackupSelectionRules, StoredExpandedNodeAndTimerFailurePaths) {
  for (int32_t type : {2, 3, 4}) EXPECT_EQ(type, DefaultNodeTypeForStoredValue(StoredValueForDefaultNodeType(type)));
  EXPECT_EQ(1, DefaultNodeTypeForStoredValue(0));
  EXPECT_EQ(1, DefaultNodeTypeForStoredValue(9));
  EXPECT_EQ(0, StoredValueForDefaultNodeType(1));

  const ZVException another = Failure(110);
  EXPECT_EQ(SelectionFailurePath::AnotherClient, ClassifySelectionFailure(Failure(109, &another)));
  EXPECT_EQ(SelectionFailurePath::AnotherClient, ClassifySelectionFailure(another));
  EXPECT_EQ(SelectionFailurePath::ServiceLost, ClassifySelectionFailure(Failure(134)));
  const ZVException lost = Failure(109);
  EXPECT_EQ(SelectionFailurePath::CloseOnly, ClassifySelectionFailure(Failure(89, &lost))) << "only its own code";
}
