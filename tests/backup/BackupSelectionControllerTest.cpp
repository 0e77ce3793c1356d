#include "backup/BackupSelectionController.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "config/BackupJobConfig.h"
#include "core/ZVException.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikFileTypes.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikPortUsers.h"
#include "core/ZorvikSystemInfo.h"
#include "support/CaughtException.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"
#include "support/TestTimeScale.h"

namespace {


bool Administrator() { return true; }

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A machine in a temporary folder T:
//   mount table: "/" and T/data (label "DATA"), T/zdisk (a mapped online
//   disk, given as mountPaths)
//   T/data: lost+found, a/lost+found, b (files f1.txt, f2.mp3), b/c
//   passwd: alice (1000) with Desktop and Documents
// The controller is registered in an in-process dispatcher, as the service
// front registers it.
class BackupSelectionControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = Str(folder_.Path());
    for (const char* made : {"data/lost+found", "data/a/lost+found", "data/b/c", "zdisk/x", "devs", "labels",
                             "home/alice/Desktop", "home/alice/Documents"}) {
      ASSERT_TRUE(CreateDirectoryPathForDir(folder_.Join(made)));
    }
    folder_.WriteFile("data/b/f1.txt", "one");
    folder_.WriteFile("data/b/f2.mp3", "two!");
    folder_.WriteFile("devs/sdb1", "");
    ASSERT_EQ(symlink("../devs/sdb1", folder_.Join("labels/DATA").c_str()), 0);
    platform_.volumes.mountInfoPath = folder_.WriteFile(
        "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                     "23 22 0:5 / /proc rw - proc proc rw\n"
                     "30 22 8:17 / " + t_ + "/data rw - ext4 " + t_ + "/devs/sdb1 rw\n"
                     "31 22 8:33 / " + t_ + "/zdisk rw - ext4 /dev/sdc1 rw\n");
    platform_.volumes.labelFolder = folder_.Join("labels");
    platform_.isAdministrator = &Administrator;
    SetPasswdFilePath(folder_.WriteFile("passwd", "alice:x:1000:1000::" + t_ + "/home/alice:/bin/sh\n"));

    controller_ = new BackupSelectionController(platform_);
    handle_ = dispatcher_.RegisterCallable(controller_);
  }
  void TearDown() override {
    dispatcher_.UnregisterHandle(handle_);
    if (!deleted_) delete controller_;
    SetPasswdFilePath(CStr());
  }

  using Params = std::function<void(ZXRMethodCall&)>;

  // The response of one "backupsel." call, parsed.
  std::unique_ptr<ZXRMethodResponse> Call(const char* method, const Params& params = nullptr) {
    ZXRMethodCall call(("backupsel." + std::string(method)).c_str());
    call.AddIntParam("objectHandle", handle_);
    if (params) params(call);
    call.Finish();
    const CStr reply = dispatcher_.HandleRequestXml(nullptr, call.GetText().c_str());
    reply_ = Str(reply);
    auto response = std::make_unique<ZXRMethodResponse>();
    response->Deserialize(reply.c_str());
    return response;
  }
  int32_t CallCode(const char* method, const Params& params = nullptr) {
    return CaughtFrom([&] { Call(method, params); }).GetCode();
  }
  void Init(const char* mountPaths = "") {
    BackupJobConfig job;
    job.backupJobGUID.SetValue(CStr("1234567890123456"));
    job.schedule.hourOfDay.SetValue(1);  // the default time is drawn at random
    job.schedule.minOfHour.SetValue(5);
    const CStr text = job.ToXMLString();
    Call("Init", [&](ZXRMethodCall& c) {
      c.AddParam("configuration", text.c_str());
      c.AddParam("systemUsername", "0");
      c.AddParam("mountPaths", mountPaths);
    });
  }
  void Node(const char* method, int32_t id) {
    Call(method, [id](ZXRMethodCall& c) { c.AddIntParam("nodeID", id); });
  }
  // The events of one "backupsel.Think" (the whole response text).
  std::string Events() {
    Call("Think");
    return reply_.find("<event ") == std::string::npos ? std::string() : reply_;
  }
  // The names of a node's children in the mirror.
  std::vector<std::string> Children(int32_t id) {
    std::vector<std::string> names;
    SelectionTreeNode* node = controller_->GetMirror().FindNode(id);
    for (SelectionTreeNode* c = node->children.GetHead(); c != nullptr; c = node->children.Next(c)) {
      names.push_back(Str(c->name));
    }
    return names;
  }
  int32_t ChildID(int32_t id, const std::string& name) {
    SelectionTreeNode* node = controller_->GetMirror().FindNode(id);
    for (SelectionTreeNode* c = node->children.GetHead(); c != nullptr; c = node->children.Next(c)) {
      if (Str(c->name) == name) return c->nodeID;
    }
    ADD_FAILURE() << "no child " << name;
    return -1;
  }

  ZorvikTempFolder folder_;
  std::string t_;
  SelectionPlatform platform_;
  ZXRDispatcher dispatcher_;
  BackupSelectionController* controller_ = nullptr;
  int32_t handle_ = -1;
  bool deleted_ = false;
  std::string reply_;  // the text of the last response
};

TEST_F(BackupSelectionControllerTest, DrivesShowLabelsAndHideMappedDisksAndRepairFolders) {
  Init((t_ + "/zdisk|").c_str());
  // One profile only: no "Other Users", and "All Folders" is node 1.
  EXPECT_EQ(Children(0), std::vector<std::string>{"All Folders"});
  EXPECT_EQ(controller_->GetMirror().FindNode(1)->nodeType, snkAllFolders);

  Node("ExpandPlaceholderParent", 1);
  EXPECT_EQ(Children(1), (std::vector<std::string>{"Local Drive (/)", "DATA (" + t_ + "/data)", "Network Shares"}));
  const int32_t data = ChildID(1, "DATA (" + t_ + "/data)");
  EXPECT_TRUE(controller_->GetMirror().FindNode(data)->isDrive);

  Node("ExpandPlaceholderParent", data);
  EXPECT_EQ(Children(data), (std::vector<std::string>{"a", "b"}));  // lost+found hidden below the drive
  const int32_t a = ChildID(data, "a");
  Node("ExpandPlaceholderParent", a);
  EXPECT_EQ(Children(a), std::vector<std::string>{"lost+found"});  // but not below a folder
  EXPECT_EQ(Str(controller_->GetMirror().FindNode(ChildID(a, "lost+found"))->path), t_ + "/data/a/lost+found");

  // Each node the mirror holds was sent once, in id order.
  const std::string events = Events();
  EXPECT_EQ(CountOf(events, "<event type=\"AddFolderTreeNode\">"), 7u);
  EXPECT_EQ(CountOf(events, "zdisk"), 0u);
}

TEST_F(BackupSelectionControllerTest, ExpandPathSelectsTheFolderWithoutDuplicatingOpenedNodes) {
  Init((t_ + "/zdisk").c_str());
  Node("ExpandPlaceholderParent", 1);
  const CStr target((t_ + "/data/b/c").c_str());
  Call("ExpandPath", [&](ZXRMethodCall& c) { c.AddParam("path", target.c_str()); });
  Call("ExpandPath", [&](ZXRMethodCall& c) { c.AddParam("path", target.c_str()); });
  EXPECT_EQ(Children(1), (std::vector<std::string>{"Local Drive (/)", "DATA (" + t_ + "/data)", "Network Shares"}));
  // The last selection names the folder below the drive it lies on.
  const std::string events = Events();
  const std::regex selection("<event type=\"SelectTreeNode\"><struct><member><name>nodeID</name><value><int>(\\d+)");
  int32_t last = -1;
  for (auto it = std::sregex_iterator(events.begin(), events.end(), selection); it != std::sregex_iterator(); ++it) {
    last = std::stoi((*it)[1]);
  }
  const SelectionTreeNode* selected = controller_->GetMirror().FindNode(last);
  ASSERT_NE(selected, nullptr) << events;
  EXPECT_EQ(Str(selected->path), t_ + "/data/b/c");
  EXPECT_EQ(selected->parent->parent->nodeID, ChildID(1, "DATA (" + t_ + "/data)"));
}

// The scripted exchange of a dialog session; the resulting job is compared
// with the golden after the temporary folder, the host name and the folder
// numbers are replaced by fixed marks.
TEST_F(BackupSelectionControllerTest, ScriptedSessionGivesTheGoldenJob) {
  Init();
  Node("ExpandPlaceholderParent", 1);
  const int32_t data = ChildID(1, "DATA (" + t_ + "/data)");
  Node("ExpandPlaceholderParent", data);
  const int32_t a = ChildID(data, "a");
  const int32_t b = ChildID(data, "b");

  Node("OnNodeChecked", a);  // state 1: a with its subfolders
  EXPECT_EQ(controller_->GetMirror().FindNode(a)->checkState, fsConfiguredWhole);
  EXPECT_EQ(controller_->GetMirror().FindNode(data)->checkState, fsConfiguredBelow);
  Node("OnNodeChecked", data);  // state 2: the drive folder without subfolders
  EXPECT_EQ(controller_->GetMirror().FindNode(data)->checkState, fsConfiguredCustom);

  Call("OnSelectedNodeChanged", [&](ZXRMethodCall& c) {
    c.AddIntParam("nodeID", b);
    c.AddBoolParam("resfreshFileList", true);
  });
  ASSERT_NE(controller_->GetMirror().FindFile("f1.txt"), nullptr);
  EXPECT_EQ(controller_->GetMirror().FindFile("f1.txt")->checkState, erFolderNotBackedUp);
  Call("OnFileChecked", [](ZXRMethodCall& c) { c.AddParam("filename", "f1.txt"); });  // b lists f1.txt
  EXPECT_EQ(controller_->GetMirror().FindFile("f1.txt")->checkState, erIncluded);

  Call("OnBackupOptionsChanged", [&](ZXRMethodCall& c) {
    c.AddIntParam("nodeID", a);
    c.AddIntParam("includeType", onlyFileTypes);
    c.AddBoolParam("includeSubdirs", true);
  });
  Call("OnFileTypeChecked", [](ZXRMethodCall& c) { c.AddParam("filename", ".mp4"); });
  Call("OnFileTypeChecked", [](ZXRMethodCall& c) { c.AddParam("filename", "GROUP-5"); });
  Call("OnBackupAdvancedOptionsChanged", [&](ZXRMethodCall& c) {
    ZorvikStringArray folders;
    folders.Add("tmp*");
    c.AddIntParam("nodeID", a);
    c.AddParam("path", "/remote/a/");
    c.AddValueParam("folderWildcards", ZXRValue(folders));
    c.AddValueParam("fileWildcards", ZXRValue(ZorvikStringArray()));
    c.AddBoolParam("backupUnchanged", true);
  });

  std::string job = Str(Call("CreateBackupJobConfig")->GetStringParam("configuration"));
  const std::string host = Str(GetComputerNameUTF8());
  job = std::regex_replace(job, std::regex(t_), "@T@");
  job = std::regex_replace(job, std::regex("/backups/" + host + "@T@"), "/backups/@HOST@@T@");
  job = std::regex_replace(job, std::regex("<backupDirectoryID>\\d+</backupDirectoryID>"),
                           "<backupDirectoryID>N</backupDirectoryID>");
  job = std::regex_replace(job, std::regex("<backupJobID>\\d+</backupJobID>"), "<backupJobID>N</backupJobID>");
  const std::string golden = ReadWholeFile(CStr(BACKUP_TEST_DATA "/selection-session-job.xml"));
  EXPECT_EQ(job, golden);

  // A picture extension is now checked through "GROUP-5": unchecking it
  // alone names the group and changes nothing.
  const std::string before = Str(Call("CreateBackupJobConfig")->GetStringParam("configuration"));
  ASSERT_NE(controller_->GetMirror().FindFileType(".jpg"), nullptr);
  EXPECT_EQ(controller_->GetMirror().FindFileType(".jpg")->checkState, ftcCheckedByGroup);
  Events();
  Call("OnFileTypeChecked", [](ZXRMethodCall& c) { c.AddParam("filename", ".jpg"); });
  EXPECT_NE(Events().find("This file type is selected because you have selected " +
                          std::string(GetFileTypeGroupName(5)) + ", it cannot be unchecked by itself"),
            std::string::npos);
  EXPECT_EQ(Str(Call("CreateBackupJobConfig")->GetStringParam("configuration")), before);
}

TEST_F(BackupSelectionControllerTest, CheckingAFolderFollowsItsState) {
  Init();
  Node("ExpandPlaceholderParent", 1);
  const int32_t data = ChildID(1, "DATA (" + t_ + "/data)");
  Node("ExpandPlaceholderParent", data);
  const int32_t a = ChildID(data, "a");
  const int32_t b = ChildID(data, "b");
  Node("ExpandPlaceholderParent", a);
  const int32_t inner = ChildID(a, "lost+found");
  const auto state = [&](int32_t id) { return controller_->GetMirror().FindNode(id)->checkState; };
  const auto excluded = [&] {
    BackupDirectoryConfig* folder = controller_->GetOracle()->FindBackupDirectory(CStr((t_ + "/data").c_str()));
    return folder == nullptr ? -1 : folder->excludeDirectories.GetCount();
  };

  Node("OnNodeChecked", b);  // 1: included with subfolders
  EXPECT_EQ(state(b), fsConfiguredWhole);
  Node("OnNodeChecked", b);  // 3: no longer configured
  EXPECT_EQ(state(b), fsNotBackedUp);
  EXPECT_EQ(controller_->GetOracle()->GetJobConfig().backupDirectories.GetCount(), 0);

  Call("OnSelectedNodeChanged", [&](ZXRMethodCall& c) {
    c.AddIntParam("nodeID", data);
    c.AddBoolParam("resfreshFileList", false);
  });
  Events();
  Node("OnNodeChecked", data);  // the whole drive: the user is warned
  EXPECT_EQ(state(data), fsConfiguredWhole);
  EXPECT_EQ(state(a), fsInsideWhole);
  EXPECT_NE(Events().find("Backup Entire Drive"), std::string::npos);

  Node("OnNodeChecked", a);  // 5: excluded from the enclosing folder
  EXPECT_EQ(state(a), fsInsideExcluded);
  EXPECT_EQ(state(inner), fsInsideParentExcluded);
  EXPECT_EQ(state(data), fsConfiguredCustom);
  EXPECT_EQ(excluded(), 1);
  Node("OnNodeChecked", inner);  // 9: refused with a message
  EXPECT_NE(Events().find("because a parent folder is excluded"), std::string::npos);
  Node("OnNodeChecked", a);  // 7: the exclusion goes
  EXPECT_EQ(state(a), fsInsideWhole);
  EXPECT_EQ(excluded(), 0);

  Call("OnFolderExcludedChanged", [&](ZXRMethodCall& c) {
    c.AddIntParam("nodeID", b);
    c.AddBoolParam("excluded", true);
  });
  EXPECT_EQ(state(b), fsInsideExcluded);
  Call("OnFolderExcludedChanged", [&](ZXRMethodCall& c) {
    c.AddIntParam("nodeID", b);
    c.AddBoolParam("excluded", false);
  });
  EXPECT_EQ(state(b), fsInsideWhole);

  Call("OnBackupAdvancedOptionsChanged", [&](ZXRMethodCall& c) {
    ZorvikStringArray folders;
    folders.Add("b");
    c.AddIntParam("nodeID", data);
    c.AddParam("path", "/remote/data/");
    c.AddValueParam("folderWildcards", ZXRValue(folders));
    c.AddValueParam("fileWildcards", ZXRValue(ZorvikStringArray()));
    c.AddBoolParam("backupUnchanged", false);
  });
  EXPECT_EQ(state(b), fsInsideExcludedByWildcard);
  Events();
  Node("OnNodeChecked", b);  // 8: refused with a message
  EXPECT_NE(Events().find("excluded by a wildcard filter on the parent folder"), std::string::npos);
  EXPECT_EQ(state(b), fsInsideExcludedByWildcard);
}

TEST_F(BackupSelectionControllerTest, ThinkReportsTheTypeCountsOfATypeListFolder) {
  Init();
  Node("ExpandPlaceholderParent", 1);
  const int32_t data = ChildID(1, "DATA (" + t_ + "/data)");
  Node("ExpandPlaceholderParent", data);
  const int32_t b = ChildID(data, "b");
  Call("OnBackupOptionsChanged", [&](ZXRMethodCall& c) {  // selects b, starts its count
    c.AddIntParam("nodeID", b);
    c.AddIntParam("includeType", allExceptFileTypes);
    c.AddBoolParam("includeSubdirs", true);
  });
  ASSERT_NE(controller_->GetOracle()->GetEnumerator(), nullptr);
  for (const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(20));
       controller_->GetOracle()->BackupEnumerationActive() && std::chrono::steady_clock::now() < end;) {
    usleep(1000);
  }
  ASSERT_FALSE(controller_->GetOracle()->BackupEnumerationActive());

  // The first Think after the count reports every type, the group with its
  // member extension; the next one has nothing new to report.
  const std::string report = Events();
  EXPECT_EQ(CountOf(Events(), "UpdateFileTypeCount"), 0u);
  const FileTypeEntry* mp3 = LookupFileType("f2.mp3");
  ASSERT_NE(mp3, nullptr);
  EXPECT_NE(report.find("<name>filename</name><value><string>.mp3</string>"), std::string::npos) << report;
  const std::string group = "GROUP-" + std::to_string(mp3->group);
  EXPECT_NE(report.find("<name>filename</name><value><string>" + group + "</string>"), std::string::npos);
  EXPECT_NE(report.find("<string>.mp3</string></value></data></array>"), std::string::npos);
}

TEST_F(BackupSelectionControllerTest, OtherUsersForAnAdministratorWhenEveryOtherProfileHasFolders) {
  for (const char* made : {"home/bob/Desktop", "home/bob/Music/Live"}) {
    ASSERT_TRUE(CreateDirectoryPathForDir(folder_.Join(made)));
  }
  SetPasswdFilePath(folder_.WriteFile("passwd", "alice:x:1000:1000::" + t_ + "/home/alice:/bin/sh\n"
                                                "bob:x:1001:1001::" + t_ + "/home/bob:/bin/sh\n"));
  Init();
  EXPECT_EQ(Children(0), (std::vector<std::string>{"Other Users", "All Folders"}));
  Node("ExpandPlaceholderParent", 1);
  EXPECT_EQ(Children(1), (std::vector<std::string>{"Alice", "Bob"}));
  const int32_t alice = ChildID(1, "Alice");
  EXPECT_EQ(Str(controller_->GetMirror().FindNode(alice)->data), "1000");
  Node("ExpandPlaceholderParent", alice);
  EXPECT_EQ(Children(alice), (std::vector<std::string>{"Desktop", "Documents"}));

  Events();
  const CStr target((t_ + "/home/bob/Music/Live").c_str());
  Call("ExpandPath", [&](ZXRMethodCall& c) { c.AddParam("path", target.c_str()); });
  const std::string events = Events();
  EXPECT_NE(events.find("<event type=\"CollapseToPlaceholder\">"), std::string::npos);  // Alice had no hit
  const int32_t bob = ChildID(1, "Bob");
  const int32_t music = ChildID(bob, "Music");
  EXPECT_NE(events.find("<event type=\"SelectTreeNode\"><struct><member><name>nodeID</name><value><int>" +
                        std::to_string(ChildID(music, "Live")) + "<"),
            std::string::npos);

  // Not the administrator, or a profile with fewer than two folders (fonts
  // do not count): no "Other Users".
  const auto topLevel = [&](bool (*administrator)()) {
    SelectionPlatform platform = platform_;
    platform.isAdministrator = administrator;
    BackupSelectionController controller(platform);
    RemoteSelectionView view;
    controller.Init(&view, new BackupJobConfig(), {}, CStr("0"));
    return controller.GetMirror().GetNodeCount();
  };
  EXPECT_EQ(topLevel(&Administrator), 2);
  EXPECT_EQ(topLevel([] { return false; }), 1);
  ASSERT_TRUE(DeleteDirectoryTree(folder_.Join("home/bob/Music")));
  ASSERT_TRUE(CreateDirectoryPathForDir(folder_.Join("home/bob/.local/share/fonts")));
  EXPECT_EQ(topLevel(&Administrator), 1);
}

TEST_F(BackupSelectionControllerTest, CommonFoldersOnlyForTheMachinesProfiles) {
  Init();
  for (const char* unknown : {"4242", "0", "../1000", ""}) {
    EXPECT_EQ(CallCode("GetPlatformCommonFoldersList",
                       [&](ZXRMethodCall& c) { c.AddParam("username", unknown); }),
              ZVCode::xAccessDenied)
        << unknown;
  }
  Call("GetPlatformCommonFoldersList", [](ZXRMethodCall& c) { c.AddParam("username", "1000"); });
  const std::string text = reply_;
  EXPECT_NE(text.find(t_ + "/home/alice/Desktop"), std::string::npos);
  EXPECT_NE(text.find(t_ + "/home/alice/Documents"), std::string::npos);
  EXPECT_NE(text.find("<name>ftype</name><value><int>8</int>"), std::string::npos);
}

TEST_F(BackupSelectionControllerTest, ShareLoginsStayInTheService) {
  Init();
  Node("ExpandPlaceholderParent", 1);
  const auto share = [&](const char* method, const char* password) {
    Call(method, [&](ZXRMethodCall& c) {
      c.AddParam("path", "\\\\nas\\share");
      c.AddParam("username", "backup");
      c.AddParam("password", password);
    });
  };
  share("AddNetworkShare", "s3cret-pw");
  share("UpdateNetworkShare", "");  // an empty password keeps the stored one
  const int32_t shares = ChildID(1, "Network Shares");
  const int32_t node = ChildID(shares, "\\\\nas\\share");
  Node("ExpandPlaceholderParent", node);  // cannot be reached here: no children
  EXPECT_TRUE(Children(node).empty());
  Call("OnSelectedNodeChanged", [&](ZXRMethodCall& c) {
    c.AddIntParam("nodeID", node);
    c.AddBoolParam("resfreshFileList", true);
  });
  const std::string events = Events();
  EXPECT_EQ(events.find("s3cret-pw"), std::string::npos);
  EXPECT_NE(events.find("<name>username</name><value><string>backup</string>"), std::string::npos);
  EXPECT_NE(events.find("<name>passwordStored</name><value><boolean>1</boolean>"), std::string::npos);
  const NetworkShareConfig* stored = controller_->GetOracle()->GetJobConfig().FindNetworkShare("\\\\nas\\share");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(Str(stored->password.GetValue()), "s3cret-pw");
}

TEST_F(BackupSelectionControllerTest, WireErrorsAndTheEndOfTheController) {
  EXPECT_EQ(CallCode("OnNodeChecked", [](ZXRMethodCall& c) { c.AddIntParam("nodeID", 1); }),
            ZVCode::xAssertFailed);  // before Init
  Init();
  EXPECT_EQ(CaughtFrom([&] { Init(); }).GetCode(), ZVCode::xAssertFailed);  // set up once only
  const auto options = Call("GetBackupAdvancedOptions", [](ZXRMethodCall& c) { c.AddIntParam("nodeID", 1); });
  EXPECT_EQ(Str(options->GetStringParam("path")), "");
  const std::string text = reply_;
  EXPECT_EQ(CountOf(text, "<array><data></data></array>"), 2u) << text;
  EXPECT_NE(text.find("name=\"backupUnchanged\"><value><boolean>0</boolean>"), std::string::npos) << text;
  EXPECT_EQ(CallCode("Frobnicate"), ZVCode::xMethodNotFound);
  EXPECT_EQ(CallCode("resfreshFileList"), ZVCode::xMethodNotFound);
  Call("Delete");
  deleted_ = true;
  EXPECT_EQ(CallCode("Think"), ZVCode::xBadObjectHandle);
}

// Slow-ish by design (a few seconds): the folder really holds 250,000 files.
TEST_F(BackupSelectionControllerTest, QuarterMillionFilesReachTheViewInThreeBatches) {
  Init();
  const CStr big = folder_.Join("data/big");
  ASSERT_TRUE(CreateDirectoryPathForDir(big));
  const int dir = open(big.c_str(), O_DIRECTORY | O_RDONLY);
  ASSERT_GE(dir, 0);
  for (int i = 0; i < 250000; ++i) {
    const std::string name = std::to_string(i);
    const int fd = openat(dir, name.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  close(dir);
  Node("ExpandPlaceholderParent", 1);
  const int32_t data = ChildID(1, "DATA (" + t_ + "/data)");
  Node("ExpandPlaceholderParent", data);
  Events();
  Call("OnSelectedNodeChanged", [&](ZXRMethodCall& c) {
    c.AddIntParam("nodeID", ChildID(data, "big"));
    c.AddBoolParam("resfreshFileList", true);
  });
  EXPECT_EQ(controller_->GetMirror().GetFileCount(), 250000);
  std::vector<size_t> batches;
  for (int round = 0; round < 10; ++round) {
    const std::string events = Events();
    if (events.empty()) break;
    for (size_t at = events.find("<event type=\"AddFiles\">"); at != std::string::npos;
         at = events.find("<event type=\"AddFiles\">", at + 1)) {
      const size_t end = events.find("</event>", at);
      batches.push_back(CountOf(events.substr(at, end - at), "<name>filename</name>"));
    }
  }
  EXPECT_EQ(batches, (std::vector<size_t>{100000, 100000, 50000}));
}

}  // namespace
