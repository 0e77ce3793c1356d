// The monitor's selection proxy and job-oracle proxy over the loopback HTTP
// transport: against the real controller and oracle (registered as the
// service host registers them), and against a scripted service for the
// replay rules of the event queue.
#include "backup/BackupSelectionProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SelectionTestSupport.h"
#include "backup/BackupJobOracle.h"
#include "backup/BackupJobOracleProxy.h"
#include "backup/BackupSelectionController.h"
#include "backup/IBackupSelectionView.h"
#include "backup/ZFoundBackupFileList.h"
#include "config/BackupJobConfig.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikStringArray.h"
#include "net/ZXRHTTPTransport.h"
#include "support/LoopbackHTTPServer.h"
#include "support/RecordingEventSink.h"
#include "support/ScopedTempFolder.h"
#include "support/ZXRTestSupport.h"
#include "support/TestTimeScale.h"

namespace {

// Every view call as one line of text, in order.
class RecordingView : public IBackupSelectionView {
 public:
  int32_t AddFolderTreeNode(int32_t nodeID, int32_t parentID, int32_t kind, const char* name, const char* path,
                            bool placeholder, int32_t checkState, int32_t folderType, const char* data) override {
    Add("AddFolderTreeNode " + std::to_string(nodeID) + " " + std::to_string(parentID) + " " + std::to_string(kind) +
        " " + name + " " + path + " " + std::to_string(placeholder) + " " + std::to_string(checkState) + " " +
        std::to_string(folderType) + " " + data);
    return nodeID;
  }
  void AddFile(const char* fileName, int64_t size, int32_t checkState) override {
    Add("AddFile " + std::string(fileName) + " " + std::to_string(size) + " " + std::to_string(checkState));
  }
  void AddFiles(const ZFoundBackupFileList& files) override {
    std::string line = "AddFiles";
    for (ZFoundBackupFile* f = files.GetHead(); f != nullptr; f = f->next) line += " " + Str(f->filename);
    Add(line);
  }
  void ExpandDefaultTreeNode() override { Add("ExpandDefaultTreeNode"); }
  void SelectTreeNode(int32_t nodeID) override { Add("SelectTreeNode " + std::to_string(nodeID)); }
  void SetBackupView(int32_t code) override { Add("SetBackupView " + std::to_string(code)); }
  void SetBackupOptionsExcludedReason(int32_t reason) override {
    Add("SetBackupOptionsExcludedReason " + std::to_string(reason));
  }
  void SetBackupOptionsIncludeType(int32_t includeType, bool includeSubdirs) override {
    Add("SetBackupOptionsIncludeType " + std::to_string(includeType) + " " + std::to_string(includeSubdirs));
  }
  void SetBackupOptionsExcludeFolder(bool excluded) override {
    Add("SetBackupOptionsExcludeFolder " + std::to_string(excluded));
  }
  void SetBackupOptionsNetworkShareLogin(const char* userName, bool passwordStored) override {
    Add("SetBackupOptionsNetworkShareLogin " + std::string(userName) + " " + std::to_string(passwordStored));
  }
  void CollapseToPlaceholder(int32_t nodeID) override { Add("CollapseToPlaceholder " + std::to_string(nodeID)); }
  void SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) override {
    Add("SetFolderTreeNodeCheckState " + std::to_string(nodeID) + " " + std::to_string(checkState));
  }
  void SetFileCheckState(const char* fileName, int32_t checkState) override {
    Add("SetFileCheckState " + std::string(fileName) + " " + std::to_string(checkState));
  }
  void UpdateFileTypeCount(const char* typeName, int32_t count, int64_t totalSize,
                           const ZorvikStringArray* extensions) override {
    Add("UpdateFileTypeCount " + std::string(typeName) + " " + std::to_string(count) + " " +
        std::to_string(totalSize) + " [" + Str(extensions->Join(",")) + "]");
  }
  void UpdateFileTypeChecked(const char* typeName, int32_t checkState) override {
    Add("UpdateFileTypeChecked " + std::string(typeName) + " " + std::to_string(checkState));
  }
  void ClearFileList() override { Add("ClearFileList"); }
  void ClearTypesList() override { Add("ClearTypesList"); }
  void DisplayErrorMessage(const char* message, const char* title) override {
    Add("DisplayErrorMessage " + std::string(message) + " / " + title);
  }

  void Add(const std::string& line) { lines.push_back(line); }
  std::vector<std::string> lines;
};

// What the service host does for "backupsel.Create" and "bjo.Create": a
// new object registered with the dispatcher, its handle answered.
class TestHost : public ZXRCallable {
 public:
  explicit TestHost(SelectionPlatform platform) : platform_(std::move(platform)) {}
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    ZXRCallable* made = nullptr;
    if (call.GetMethodName() == "backupsel.Create") {
      made = new BackupSelectionController(platform_);
    } else if (call.GetMethodName() == "bjo.Create") {
      made = new BackupJobOracle(BackupJobConfig::CreateFromXML(call.GetStringParam("configuration")));
    } else {
      ZV_THROW(xMethodNotFound, "Method %! not found", call.GetMethodName());
    }
    lastHandle = dispatcher.RegisterCallable(made);
    response.AddIntParam("objectHandle", lastHandle);
  }
  int32_t lastHandle = -1;

 private:
  SelectionPlatform platform_;
};

// The loopback service with the host as the target of calls without a
// handle, installed as the process's transport for the test.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder.Path() / "data/b/c");
    std::filesystem::create_directories(folder.Path() / "labels");
    folder.WriteFile("data/b/f1.txt", "one");
    folder.WriteFile("data/b/f2.mp3", "two!");
    data = (folder.Path() / "data").string();
    platform.volumes.mountInfoPath = CStr(folder.WriteFile("mountinfo",
                                                           "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                           "30 22 8:17 / " + data + " rw - ext4 /dev/sdb1 rw\n")
                                              .c_str());
    platform.volumes.labelFolder = CStr((folder.Path() / "labels").c_str());
    host = std::make_unique<TestHost>(platform);
    server = std::make_unique<LoopbackHTTPServer>(LoopbackXmlRpcHandler(dispatcher, host.get()));
    SetTransport(new ZXRHTTPTransport("127.0.0.1", server->Port()));
  }
  void TearDown() override {
    SetTransport(nullptr);
    server.reset();
  }

  ScopedTempFolder folder;
  std::string data;
  SelectionPlatform platform;
  ZXRDispatcher dispatcher;
  std::unique_ptr<TestHost> host;
  std::unique_ptr<LoopbackHTTPServer> server;
};

BackupJobConfig* NewJob() {
  auto* job = new BackupJobConfig();
  job->backupJobGUID.SetValue(CStr("1234567890123456"));
  return job;
}

TEST_F(ProxyTest, TheControllersEventsReplayOnTheViewAsItsMirrorHoldsThem) {
  std::unique_ptr<BackupSelectionProxy> proxy(BackupSelectionProxy::Create());
  auto* controller = dynamic_cast<BackupSelectionController*>(dispatcher.LookupCallable(proxy->GetObjectHandle()));
  ASSERT_NE(controller, nullptr);
  RecordingView view;
  proxy->Init(&view, NewJob(), {}, CStr("0"));
  proxy->ExpandPath(CStr((data + "/b").c_str()));
  proxy->ThinkBackground();
  EXPECT_TRUE(view.lines.empty()) << "nothing is shown before ThinkForeground";
  proxy->ThinkForeground();
  ASSERT_FALSE(view.lines.empty());
  ASSERT_EQ(view.lines.back().rfind("SelectTreeNode ", 0), 0u) << view.lines.back();
  const int32_t b = std::stoi(view.lines.back().substr(15));

  // Every node the view was given is the mirror's node of that id.
  int nodes = 0;
  for (const std::string& line : view.lines) {
    if (line.rfind("AddFolderTreeNode ", 0) != 0) continue;
    ++nodes;
    const int32_t id = std::stoi(line.substr(18));
    SelectionTreeNode* node = controller->GetMirror().FindNode(id);
    ASSERT_NE(node, nullptr) << line;
    EXPECT_NE(line.find(" " + Str(node->name) + " "), std::string::npos) << line;
  }
  EXPECT_EQ(nodes, 5);  // the tree's top, two drives, the shares, b
  EXPECT_EQ(Str(controller->GetMirror().FindNode(b)->path), data + "/b");

  // Two replies fetched before one replay: all of the first, then the second.
  view.lines.clear();
  proxy->OnSelectedNodeChanged(b, true);
  proxy->ThinkBackground();
  proxy->OnNodeChecked(b);
  proxy->ThinkBackground();
  EXPECT_EQ(proxy->GetQueuedReplyCount(), 2u);
  proxy->ThinkForeground();
  EXPECT_EQ(proxy->GetQueuedReplyCount(), 0u);
  const auto filesAt = std::find(view.lines.begin(), view.lines.end(), std::string("AddFiles f1.txt f2.mp3"));
  ASSERT_NE(filesAt, view.lines.end()) << testing::PrintToString(view.lines);
  const auto checkedAt = std::find_if(view.lines.begin(), view.lines.end(), [&](const std::string& line) {
    return line.rfind("SetFolderTreeNodeCheckState " + std::to_string(b) + " ", 0) == 0;
  });
  ASSERT_NE(checkedAt, view.lines.end()) << testing::PrintToString(view.lines);
  EXPECT_LT(filesAt, checkedAt);

  // The edited job comes back through CreateBackupJobConfig.
  std::unique_ptr<BackupJobConfig> job(proxy->CreateBackupJobConfig());
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->backupJobGUID.GetValue(), CStr("1234567890123456"));

  // Destroying the proxy deletes the controller in the service.
  const int32_t handle = proxy->GetObjectHandle();
  proxy.reset();
  EXPECT_EQ(dispatcher.LookupCallable(handle), nullptr);
}

TEST_F(ProxyTest, FailuresPropagateOrAreReportedAsTheOperationSays) {
  std::unique_ptr<BackupSelectionProxy> proxy(BackupSelectionProxy::Create());
  RecordingEventSink sink;
  TraceLevelScope level(2);
  // Before Init the controller refuses everything (89): a user action
  // reports it, CreateBackupJobConfig throws it with its frame.
  proxy->ExpandPath(CStr("/"));
  ASSERT_EQ(sink.reports().size(), 1u);
  EXPECT_EQ(sink.reports()[0].message, "Error");
  EXPECT_EQ(sink.reports()[0].frames.back(), "BackupSelectionProxy::ExpandPath");
  const ZVException refused = CaughtFrom([&] { proxy->CreateBackupJobConfig(); });
  EXPECT_EQ(refused.FindCode(ZVCode::xAssertFailed) != nullptr, true);
  // GetBackupAdvancedOptions reports the call and then fails reading.
  CStr path("kept");
  ZorvikStringArray folders;
  ZorvikStringArray files;
  bool unchanged = true;
  const ZVException reading = CaughtFrom([&] { proxy->GetBackupAdvancedOptions(3, path, folders, files, unchanged); });
  EXPECT_EQ(reading.GetCode(), ZVCode::xXMLParseFailed);
  // Another user's common folders: the service refuses, the call throws.
  EXPECT_EQ(CaughtFrom([&] { proxy->GetPlatformCommonFoldersList("no-such-profile"); }).FindCode(97) != nullptr,
            true);
  // root (an account without a profile) has no common folders: an empty
  // list, no failure.
  EXPECT_TRUE(proxy->GetPlatformCommonFoldersList("0").empty());
  bool abort = false;
  ZFoundFile file;
  const ZVException onFile = CaughtFrom([&] { proxy->OnFile("/", file, erIncluded, abort); });
  EXPECT_EQ(onFile.GetCode(), 87);
  EXPECT_EQ(onFile.GetErrorDetails(), CStr("Should not be called in the proxy."));
  EXPECT_EQ(CaughtFrom([&] { proxy->OnDirectory("/", file, erIncluded, abort); }).GetCode(), 87);
}

TEST_F(ProxyTest, TheOracleProxyCountsWhatTheOracleCountsInProcess) {
  BackupJobConfig reference;
  BackupDirectoryConfig* folder = AddFolder(reference, data.c_str());
  BackupJobOracle local(NewJob());
  local.StartBackupEnumeration(*folder, true);
  for (const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(20));
       local.BackupEnumerationActive() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int32_t localFiles = -1;
  int64_t localBytes = -1;
  local.GetEnumerationCounts(localFiles, localBytes);
  ASSERT_EQ(localFiles, 2);

  auto proxy = std::make_unique<BackupJobOracleProxy>(NewJob());
  proxy->StartBackupEnumeration(*folder, true);
  for (const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(20));
       proxy->BackupEnumerationActive() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int32_t files = -1;
  int64_t bytes = -1;
  proxy->GetEnumerationCounts(files, bytes);
  EXPECT_EQ(files, localFiles);
  EXPECT_EQ(bytes, localBytes);
  proxy->CancelBackupEnumeration();
  const int32_t handle = proxy->GetObjectHandle();
  proxy.reset();
  EXPECT_EQ(dispatcher.LookupCallable(handle), nullptr);
}

// A service object that answers "backupsel.Think" with scripted event
// texts (a reply without "events" for a null entry) and records the calls.
class ScriptedController : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    CStr params;
    call.GetXmlParamSource()->WriteTo(params);
    std::string text = Str(params);
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    calls.push_back(Str(call.GetMethodName()) + " " + text);
    const CStr& method = call.GetMethodName();
    if (method == "backupsel.Think") {
      const char* events = thinks.empty() ? "" : thinks.front();
      if (!thinks.empty()) thinks.pop_front();
      if (events != nullptr) response.AddParamRaw("events", events);
    } else if (method == "backupsel.GetPlatformCommonFoldersList") {
      response.AddParamRaw("folders", folders.c_str());
    } else if (method == "backupsel.Delete") {
      dispatcher.UnregisterCallable(this);
    }
  }
  std::deque<const char*> thinks;
  std::string folders;
  std::vector<std::string> calls;
};

// Makes the host answer "backupsel.Create" with the scripted controller.
class ScriptedHost : public ZXRCallable {
 public:
  explicit ScriptedHost(ScriptedController* target) : target_(target) {}
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall&, ZXRMethodResponse& response) override {
    response.AddIntParam("objectHandle", dispatcher.RegisterCallable(target_));
  }

 private:
  ScriptedController* target_;
};

class ScriptedProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<LoopbackHTTPServer>(LoopbackXmlRpcHandler(dispatcher, &host));
    SetTransport(new ZXRHTTPTransport("127.0.0.1", server->Port()));
    proxy.reset(BackupSelectionProxy::Create());
    proxy->Init(&view, NewJob(), {CStr("/mnt/a"), CStr("/mnt/b")}, CStr("0"));
  }
  void TearDown() override {
    proxy.reset();
    SetTransport(nullptr);
    server.reset();
  }
  // Fetches one reply per script and replays them together.
  void Replay(std::initializer_list<const char*> scripts) {
    for (const char* script : scripts) {
      service.thinks.push_back(script);
      proxy->ThinkBackground();
    }
    proxy->ThinkForeground();
  }

  ScriptedController service;
  ScriptedHost host{&service};
  ZXRDispatcher dispatcher;
  std::unique_ptr<LoopbackHTTPServer> server;
  RecordingView view;
  std::unique_ptr<BackupSelectionProxy> proxy;
};

TEST_F(ScriptedProxyTest, EveryEventKindReachesTheViewWithItsArguments) {
  Replay({"<event type=\"SetBackupView\">3</event>"
          "<event type=\"SetBackupOptionsExcludeFolder\">1</event>"
          "<event type=\"SetBackupOptionsExcludeFolder\">2</event>"
          "<event type=\"SetBackupOptionsExcludeFolder\">0</event>"
          "<event type=\"DisplayErrorMessage\"><struct><member><name>name</name><value><string>Title</string>"
          "</value></member><member><name>message</name><value><string>Text</string></value></member></struct>"
          "</event>"
          "<event TYPE=\"ClearFileList\"></event>"
          "<event type=\"AddFile\"><struct><member><name>filename</name><value><string>a.txt</string></value>"
          "</member><member><name>size</name><value><string>_i8:5000000000</string></value></member>"
          "<member><name>checkState</name><value><int>1</int></value></member></struct></event>"
          "<event type=\"SetBackupOptionsNetworkShareLogin\"><struct><member><name>username</name><value>"
          "<string>bob</string></value></member><member><name>password</name><value><string></string></value>"
          "</member><member><name>passwordStored</name><value><boolean>1</boolean></value></member></struct>"
          "</event>"
          "<event type=\"UpdateFileTypeCount\"><struct><member><name>filename</name><value><string>.txt</string>"
          "</value></member><member><name>count</name><value><int>2</int></value></member><member><name>size"
          "</name><value><string>_i8:9</string></value></member><member><name>list</name><value><array><data>"
          "<value><string>.a</string></value><value><string>.b</string></value></data></array></value></member>"
          "</struct></event>"
          "<event type=\"CollapseToPlaceholder\">12</event>"});
  EXPECT_EQ(view.lines, (std::vector<std::string>{
                            "SetBackupView 3",
                            "SetBackupOptionsExcludeFolder 1",
                            "SetBackupOptionsExcludeFolder 0",
                            "SetBackupOptionsExcludeFolder 0",
                            "DisplayErrorMessage Text / Title",
                            "ClearFileList",
                            "AddFile a.txt 5000000000 1",
                            "SetBackupOptionsNetworkShareLogin bob 1",
                            "UpdateFileTypeCount .txt 2 9 [.a,.b]",
                            "CollapseToPlaceholder 12",
                        }));
}

TEST_F(ScriptedProxyTest, ABadEventDropsOnlyTheRestOfItsReply) {
  RecordingEventSink sink;
  TraceLevelScope level(2);
  const char* sizeAsInt =
      "<event type=\"AddFile\"><struct><member><name>filename</name><value><string>b</string></value></member>"
      "<member><name>size</name><value><int>4</int></value></member><member><name>checkState</name><value>"
      "<int>1</int></value></member></struct></event>";
  const std::string second = std::string(sizeAsInt) + "<event type=\"SetBackupView\">8</event>";
  Replay({"<event type=\"SetBackupView\">1</event><event type=\"Bogus\">1</event>"
          "<event type=\"SetBackupView\">2</event>",
          nullptr,  // no "events": not queued
          "",       // empty "events": queued, replays nothing
          second.c_str(), "<event type=\"ExpandDefaultTreeNode\"></event>"});
  EXPECT_EQ(view.lines, (std::vector<std::string>{"SetBackupView 1", "ExpandDefaultTreeNode"}));
  ASSERT_EQ(sink.reports().size(), 2u);
  EXPECT_EQ(sink.reports()[0].code, 87);
  EXPECT_EQ(sink.reports()[0].details, "event Bogus unknown");
  EXPECT_EQ(sink.reports()[1].code, 115) << "size sent as int fails the type check";
}

TEST_F(ScriptedProxyTest, CallsCarryTheWireNamesAndCommonFoldersStopAtABadElement) {
  proxy->OnSelectedNodeChanged(5, true);
  proxy->OnFileTypeChecked("GROUP-2");
  ZorvikStringArray folderWildcards;
  folderWildcards.Add("tmp*");
  proxy->OnBackupAdvancedOptionsChanged(5, CStr("/B/"), folderWildcards, ZorvikStringArray(), false);
  const std::vector<std::string>& calls = service.calls;
  ASSERT_GE(calls.size(), 4u);
  EXPECT_NE(calls[0].find("<string>/mnt/a|/mnt/b</string>"), std::string::npos) << calls[0];
  EXPECT_NE(calls[1].find("<param name=\"resfreshFileList\"><value><boolean>1</boolean>"), std::string::npos)
      << calls[1];
  EXPECT_NE(calls[2].find("<param name=\"filename\"><value><string>GROUP-2</string>"), std::string::npos);
  EXPECT_NE(calls[3].find("<string>tmp*</string>"), std::string::npos);
  EXPECT_EQ(calls[3].find("<param name=\"objectHandle\">"), calls[3].find("<param "));

  RecordingEventSink sink;
  TraceLevelScope level(2);
  service.folders =
      "<array><data><value><struct><member><name>path</name><value><string>/home/a/Documents</string></value>"
      "</member><member><name>displayName</name><value><string>Documents</string></value></member><member>"
      "<name>ftype</name><value><int>5</int></value></member></struct></value><value><int>3</int></value>"
      "</data></array>";
  const std::vector<CommonFolderInfo> folders = proxy->GetPlatformCommonFoldersList("1000");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].path, CStr("/home/a/Documents"));
  EXPECT_EQ(folders[0].displayName, CStr("Documents"));
  EXPECT_EQ(folders[0].folderType, 5);
  EXPECT_EQ(sink.reports().size(), 1u);
}

}  // namespace
