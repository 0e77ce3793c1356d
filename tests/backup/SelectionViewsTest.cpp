// The selection views: the event texts of the remote view, the mirror of
// the local view and the dual view's order.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/BackupSelectionTypes.h"
#include "backup/DualBackupSelectionView.h"
#include "backup/LocalSelectionView.h"
#include "backup/RemoteSelectionView.h"
#include "backup/ZFoundBackupFileList.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "core/ZorvikFileTypes.h"
#include "core/ZorvikStringArray.h"
#include "support/CaughtException.h"
#include "support/CStrText.h"

namespace {


std::string Event(const std::string& type, const std::string& payload) {
  return "<event type=\"" + type + "\">" + payload + "</event>";
}

// Members of a struct payload read back by name, each value written again
// in its canonical form.
std::map<std::string, std::string> MembersOf(const std::string& eventText, std::string& type) {
  ZXMLDocument document;
  EXPECT_EQ(document.Parse(eventText.c_str(), false), 1) << eventText;
  const ZXMLElement* root = document.GetRoot();
  type = root->GetAttribute("type", "");
  const ZXMLElement* structElement = root->FindChild("struct");
  EXPECT_NE(structElement, nullptr) << eventText;
  std::map<std::string, std::string> members;
  if (structElement == nullptr) return members;
  ZXRStruct parsed;
  parsed.DeserializeFrom(structElement);
  for (uint32_t b = 0; b < ZXRStruct::GetBucketCount(); ++b) {
    for (ZXRStructMember* m = parsed.GetBucket(b).GetHead(); m != nullptr; m = m->next) {
      CStr value;
      m->value->SerializeTo(value);
      members[Str(m->name)] = Str(value);
    }
  }
  return members;
}

// Every view call with its event: payloads written in a fixed form are
// compared whole; structs built as ZXR structs are compared member by
// member, whatever their order.
TEST(RemoteSelectionView, EveryCallQueuesItsEventText) {
  ZFoundBackupFileList files;
  files.AddFile(CStr("a<b.txt"), 5368709120LL, 0);
  ZorvikStringArray members;
  members.Add(".jpg");
  members.Add(".png");

  struct Case {
    std::function<void(IBackupSelectionView&)> call;
    std::string type;
    std::string payload;                                // whole payload, when fixed
    std::map<std::string, std::string> structMembers;   // else the struct's members
  };
  const std::vector<Case> cases = {
      {[](IBackupSelectionView& v) { v.AddFolderTreeNode(3, 1, 7, "Docs & <x>", "/home/u/Docs", true, 4, 6, nullptr); },
       "AddFolderTreeNode",
       "<struct><member><name>nodeID</name><value><int>3</int></value></member>"
       "<member><name>parent</name><value><int>1</int></value></member>"
       "<member><name>type</name><value><int>7</int></value></member>"
       "<member><name>name</name><value><string>Docs &amp; &lt;x></string></value></member>"
       "<member><name>path</name><value><string>/home/u/Docs</string></value></member>"
       "<member><name>placeholder</name><value><boolean>1</boolean></value></member>"
       "<member><name>checkState</name><value><int>4</int></value></member>"
       "<member><name>folderType</name><value><int>6</int></value></member>"
       "<member><name>data</name><value><string></string></value></member></struct>",
       {}},
      {[](IBackupSelectionView& v) { v.AddFile("big.iso", 5368709120LL, 3); },
       "AddFile",
       "<struct><member><name>filename</name><value><string>big.iso</string></value></member>"
       "<member><name>size</name><value><string>_i8:5368709120</string></value></member>"
       "<member><name>checkState</name><value><int>3</int></value></member></struct>",
       {}},
      {[&files](IBackupSelectionView& v) { v.AddFiles(files); },
       "AddFiles",
       "<struct><member><name>files</name><value><array><data><value><struct>"
       "<member><name>filename</name><value><string>a&lt;b.txt</string></value></member>"
       "<member><name>size</name><value><string>_i8:5368709120</string></value></member>"
       "<member><name>checkState</name><value><int>0</int></value></member>"
       "</struct></value></data></array></value></member></struct>",
       {}},
      {[](IBackupSelectionView& v) { v.ExpandDefaultTreeNode(); }, "ExpandDefaultTreeNode", "", {}},
      {[](IBackupSelectionView& v) { v.SelectTreeNode(12); }, "SelectTreeNode", "", {{"nodeID", "<int>12</int>"}}},
      {[](IBackupSelectionView& v) { v.SetBackupView(6); }, "SetBackupView", "6", {}},
      {[](IBackupSelectionView& v) { v.SetBackupOptionsExcludedReason(9); }, "SetBackupOptionsExcludedReason", "9",
       {}},
      {[](IBackupSelectionView& v) { v.SetBackupOptionsIncludeType(3, false); },
       "SetBackupOptionsIncludeType",
       "",
       {{"includeType", "<int>3</int>"}, {"includeSubdirs", "<boolean>0</boolean>"}}},
      {[](IBackupSelectionView& v) { v.SetBackupOptionsExcludeFolder(true); }, "SetBackupOptionsExcludeFolder", "1",
       {}},
      // The login of a share: the user, an empty password, whether one is stored.
      {[](IBackupSelectionView& v) { v.SetBackupOptionsNetworkShareLogin("backup&ops", true); },
       "SetBackupOptionsNetworkShareLogin",
       "",
       {{"username", "<string>backup&amp;ops</string>"},
        {"password", "<string></string>"},
        {"passwordStored", "<boolean>1</boolean>"}}},
      {[](IBackupSelectionView& v) { v.CollapseToPlaceholder(-1); }, "CollapseToPlaceholder", "-1", {}},
      {[](IBackupSelectionView& v) { v.SetFolderTreeNodeCheckState(5, 9); },
       "SetFolderTreeNodeCheckState",
       "",
       {{"nodeID", "<int>5</int>"}, {"checkState", "<int>9</int>"}}},
      {[](IBackupSelectionView& v) { v.SetFileCheckState("x\"y", 2); },
       "SetFileCheckState",
       "",
       {{"filename", "<string>x&quot;y</string>"}, {"checkState", "<int>2</int>"}}},
      {[&members](IBackupSelectionView& v) { v.UpdateFileTypeCount("GROUP-5", 7, 5368709120LL, &members); },
       "UpdateFileTypeCount",
       "",
       {{"filename", "<string>GROUP-5</string>"},
        {"count", "<int>7</int>"},
        {"size", "<string>_i8:5368709120</string>"},
        {"list", "<array><data><value><string>.jpg</string></value><value><string>.png</string></value></data></array>"}}},
      {[](IBackupSelectionView& v) { v.UpdateFileTypeCount(".txt", 1, 0, nullptr); },
       "UpdateFileTypeCount",
       "",
       {{"filename", "<string>.txt</string>"},
        {"count", "<int>1</int>"},
        {"size", "<string>_i8:0</string>"},
        {"list", "<array><data></data></array>"}}},
      {[](IBackupSelectionView& v) { v.UpdateFileTypeChecked(".jpg", 2); },
       "UpdateFileTypeChecked",
       "",
       {{"filename", "<string>.jpg</string>"}, {"checkState", "<int>2</int>"}}},
      {[](IBackupSelectionView& v) { v.ClearFileList(); }, "ClearFileList", "", {}},
      {[](IBackupSelectionView& v) { v.ClearTypesList(); }, "ClearTypesList", "", {}},
      {[](IBackupSelectionView& v) { v.DisplayErrorMessage("Line one.\nLine <two>", "Unable to add"); },
       "DisplayErrorMessage",
       "",
       {{"message", "<string>Line one.&#xA;Line &lt;two></string>"}, {"name", "<string>Unable to add</string>"}}},
  };
  for (const Case& c : cases) {
    RemoteSelectionView view;
    c.call(view);
    EXPECT_EQ(view.GetQueuedCount(), 1) << c.type;
    const std::string text = Str(view.Drain());
    if (c.structMembers.empty()) {
      EXPECT_EQ(text, Event(c.type, c.payload));
    } else {
      std::string type;
      EXPECT_EQ(MembersOf(text, type), c.structMembers) << text;
      EXPECT_EQ(type, c.type);
    }
  }
}

TEST(RemoteSelectionView, EventsQueueInOrderWithoutLimitOrDuplicateSkipping) {
  RemoteSelectionView view;
  EXPECT_EQ(view.GetLimit(), 0);
  for (int i = 0; i < 3; ++i) view.ClearFileList();
  view.ExpandDefaultTreeNode();
  EXPECT_EQ(Str(view.Drain()), Event("ClearFileList", "") + Event("ClearFileList", "") +
                                   Event("ClearFileList", "") + Event("ExpandDefaultTreeNode", ""));
}

// --- the mirror ------------------------------------------------------------------------------

class LocalSelectionViewTest : public ::testing::Test {
 protected:
  // 1 "All Folders" > 2 "/" > {3 "/a" > {5 "/a/x" > 6 "/a/x/y"}, 4 "/b"}
  void BuildTree() {
    view.AddFolderTreeNode(1, 0, snkAllFolders, "All Folders", nullptr, false, 0, 0, nullptr);
    view.AddFolderTreeNode(2, 1, snkFolder, "/", "/", true, 1, sftDrive, nullptr);
    view.AddFolderTreeNode(3, 2, snkFolder, "a", "/a", true, 1, sftPlain, nullptr);
    view.AddFolderTreeNode(4, 2, snkFolder, "b", "/b", true, 2, sftPlain, nullptr);
    view.AddFolderTreeNode(5, 3, snkFolder, "x", "/a/x", true, 1, sftPlain, nullptr);
    view.AddFolderTreeNode(6, 5, snkFolder, "y", "/a/x/y", false, 5, sftPlain, "data");
  }

  LocalSelectionView view;
};

TEST_F(LocalSelectionViewTest, NodesKeepTheirFieldsAndOrder) {
  BuildTree();
  EXPECT_EQ(view.GetNodeCount(), 6);
  SelectionTreeNode* drive = view.FindNode(2);
  ASSERT_NE(drive, nullptr);
  EXPECT_TRUE(drive->isDrive);
  EXPECT_EQ(drive->parent, view.FindNode(1));
  EXPECT_EQ(drive->children.GetCount(), 2);
  EXPECT_EQ(drive->children.GetHead(), view.FindNode(3));
  EXPECT_EQ(drive->children.GetTail(), view.FindNode(4));
  SelectionTreeNode* leaf = view.FindNode(6);
  EXPECT_EQ(Str(leaf->path), "/a/x/y");
  EXPECT_EQ(Str(leaf->data), "data");
  EXPECT_EQ(leaf->checkState, 5);
  EXPECT_FALSE(leaf->isDrive);
  EXPECT_EQ(view.FindNode(7), nullptr);
  EXPECT_EQ(view.FindNode(0), &view.GetRoot());
}

TEST_F(LocalSelectionViewTest, RefusedNodesLeaveTheMirrorUnchanged) {
  BuildTree();
  ZVException e = CaughtFrom([&] { view.AddFolderTreeNode(9, 42, snkFolder, "n", "/n", false, 1, 0, nullptr); });
  EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(Str(e.GetErrorDetails()), "NULL != parentNode");
  e = CaughtFrom([&] { view.AddFolderTreeNode(4, 2, snkFolder, "again", "/again", false, 1, 0, nullptr); });
  EXPECT_EQ(Str(e.GetErrorDetails()), "folderTreeHash.Lookup(nodeID) == NULL");
  e = CaughtFrom([&] { view.SetFolderTreeNodeCheckState(99, 3); });
  EXPECT_EQ(Str(e.GetErrorDetails()), "NULL != node");
  EXPECT_EQ(view.GetNodeCount(), 6);
  EXPECT_EQ(view.FindNode(2)->children.GetCount(), 2);
  EXPECT_EQ(Str(view.FindNode(4)->name), "b");
}

TEST_F(LocalSelectionViewTest, CollapseRemovesEveryDescendantAndKeepsTheNode) {
  BuildTree();
  view.CollapseToPlaceholder(3);
  EXPECT_NE(view.FindNode(3), nullptr);
  EXPECT_EQ(view.FindNode(3)->children.GetCount(), 0);
  EXPECT_EQ(view.FindNode(5), nullptr);
  EXPECT_EQ(view.FindNode(6), nullptr);
  EXPECT_EQ(view.GetNodeCount(), 4);
  view.CollapseToPlaceholder(3);  // nothing left to remove
  view.CollapseToPlaceholder(77);
  EXPECT_EQ(view.GetNodeCount(), 4);
  // The ids are free again, and the node can be expanded anew.
  view.AddFolderTreeNode(5, 3, snkFolder, "x", "/a/x", true, 1, 0, nullptr);
  EXPECT_EQ(view.FindNode(5)->parent, view.FindNode(3));
  view.SetFolderTreeNodeCheckState(5, 7);
  EXPECT_EQ(view.FindNode(5)->checkState, 7);
}

TEST_F(LocalSelectionViewTest, FileListKeepsStatesAndEmptiesForReuse) {
  ZFoundBackupFileList files;
  for (int i = 0; i < 250; ++i) files.AddFile(CStrFormat("f%d", i), i, i % 7);
  view.AddFiles(files);
  view.AddFile("f3", 1, 6);  // duplicates are not looked for
  EXPECT_EQ(view.GetFileCount(), 251);
  EXPECT_EQ(view.FindFile("f10")->checkState, 3);
  view.SetFileCheckState("f10", 0);
  view.SetFileCheckState("missing", 0);
  EXPECT_EQ(view.FindFile("f10")->checkState, 0);
  EXPECT_EQ(view.FindFile("f3")->checkState, 3);  // the first record of a name
  EXPECT_EQ(view.FindFile("F10"), nullptr);        // names are exact
  view.ClearFileList();
  EXPECT_EQ(view.GetFileCount(), 0);
  EXPECT_EQ(view.FindFile("f10"), nullptr);
  view.AddFile("again", 0, 1);
  EXPECT_EQ(Str(view.FindFile("again")->name), "again");
}

// The placeholder of a group checked (0) lists every extension of the group
// as checked through it (2); unchecked (1) takes them all out again.
TEST_F(LocalSelectionViewTest, GroupPlaceholderChecksAndUnchecksItsExtensions) {
  std::unique_ptr<ZorvikStringArray> pictures(GetFileTypeExtensions(kFileTypeGroupPictures));
  ASSERT_GT(pictures->GetCount(), 3);
  view.UpdateFileTypeChecked(".txt", ftcChecked);
  view.UpdateFileTypeChecked("GROUP-5", ftcChecked);
  EXPECT_EQ(view.GetTypeCount(), pictures->GetCount() + 2);
  EXPECT_EQ(view.FindFileType("GROUP-5")->checkState, ftcChecked);
  for (int32_t i = 0; i < pictures->GetCount(); ++i) {
    const FileTypeCounts* type = view.FindFileType(pictures->GetAt(i)->c_str());
    ASSERT_NE(type, nullptr) << pictures->GetAt(i)->c_str();
    EXPECT_EQ(type->checkState, ftcCheckedByGroup);
  }
  EXPECT_NE(view.FindFileType(".JPG"), nullptr);  // type names ignore case

  view.UpdateFileTypeChecked("GROUP-5", ftcUnchecked);
  EXPECT_EQ(view.GetTypeCount(), 1);
  EXPECT_NE(view.FindFileType(".txt"), nullptr);
}

TEST_F(LocalSelectionViewTest, SingleTypeStates) {
  view.UpdateFileTypeChecked(".doc", ftcUnchecked);  // not listed: nothing
  EXPECT_EQ(view.GetTypeCount(), 0);
  view.UpdateFileTypeChecked(".doc", ftcChecked);
  view.UpdateFileTypeChecked(".doc", ftcCheckedByGroup);
  EXPECT_EQ(view.FindFileType(".doc")->checkState, ftcCheckedByGroup);
  view.UpdateFileTypeChecked(".doc", ftcChecked);  // a listed type keeps its state
  EXPECT_EQ(view.FindFileType(".doc")->checkState, ftcCheckedByGroup);
  view.UpdateFileTypeChecked(".doc", 7);  // no such state: nothing
  view.UpdateFileTypeChecked(".DOC", ftcUnchecked);
  EXPECT_EQ(view.GetTypeCount(), 0);

  // Long names are cut to 19 bytes, never inside a character, and found again.
  const char* longName = ".abcdefghijklmnopq\xc3\xa9xyz";  // the "é" straddles byte 19
  view.UpdateFileTypeChecked(longName, ftcChecked);
  const FileTypeCounts* type = view.FindFileType(longName);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(std::string(type->name), ".abcdefghijklmnopq");
  view.ClearTypesList();
  EXPECT_EQ(view.GetTypeCount(), 0);
  EXPECT_EQ(view.FindFileType(longName), nullptr);
}

// A call the mirror refuses never reaches the monitor's queue.
TEST(DualBackupSelectionView, MirrorFirstAndNothingQueuedWhenItRefuses) {
  LocalSelectionView local;
  RemoteSelectionView remote;
  DualBackupSelectionView dual(&local, &remote);
  EXPECT_EQ(dual.AddFolderTreeNode(1, 0, snkAllFolders, "All Folders", nullptr, false, 0, 0, nullptr), 1);
  EXPECT_EQ(remote.GetQueuedCount(), 1);
  remote.Drain();

  EXPECT_EQ(CaughtFrom([&] { dual.AddFolderTreeNode(2, 9, snkFolder, "x", "/x", false, 1, 0, nullptr); }).GetCode(),
            ZVCode::xAssertFailed);
  EXPECT_EQ(CaughtFrom([&] { dual.SetFolderTreeNodeCheckState(8, 1); }).GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(remote.GetQueuedCount(), 0);

  dual.UpdateFileTypeChecked("GROUP-2", ftcChecked);
  EXPECT_NE(local.FindFileType(".mp3"), nullptr);
  // The monitor expands the group itself: one event.
  EXPECT_EQ(remote.GetQueuedCount(), 1);
}

}  // namespace
