// The network-drive restore window against the real program as a
// configured service with an advanced online disk on the storage peer,
// version archiving on. The disk is seeded with zvdisk, its clock setting
// the archive times: one file written three times (its two earlier
// versions archived an hour apart), a file deleted (archived), a file in a
// folder with blanks. One restore list made in the three modes brings back
// the current folder byte for byte, the folder as it was between the two
// archive times, and an archived version and the deleted file under their
// own names.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZorvikUtil.h"
#include "monitor/selection/ZVMNetworkDriveRestoreDialog.h"
#include "support/ConfiguredService.h"
#include "support/RunCommand.h"
#include "support/ZorvikTempFolder.h"
#include "support/monitor/ScriptedPrompter.h"
#include "support/monitor/WxTestApp.h"
#include "tests/monitor/service/PeerServiceFixture.h"
#include "tests/net/SwiftPeer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRestoreBucket = "zv2-84848484848484848484848484848484-us";
constexpr const char* kReport = "/docs/Bericht über Ålesund.txt";
constexpr const char* kNote = "/docs/alte Notiz.txt";
constexpr const char* kTable = "/docs/Unterordner mit Leerzeichen/Tabelle ÄÖÜ.csv";

class QuietFolderPulse : public IFolderAddProgress {
 public:
  bool Pulse(const CStr&) override { return true; }
};

std::string FileText(const fs::path& path) { return ReadWholeFile(CStr(path.string().c_str())); }

wxTreeItemId LabelledChild(wxTreeCtrl* tree, const wxTreeItemId& parent, const wxString& label) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
       child = tree->GetNextChild(parent, cookie)) {
    if (tree->GetItemText(child) == label) return child;
  }
  return wxTreeItemId();
}

class NetworkDriveRestoreOnTheService : public MonitorOnPeerService {
 protected:
  void SetUp() override {
    MonitorOnPeerService::SetUp();
    if (IsSkipped()) return;
    EnsureBucket(kRestoreBucket);
    MakeService("p");
  }

  std::unique_ptr<GlobalConfig> DiskSettings(const char* cacheFolder) const {
    return AdvancedDiskSettings(kRestoreBucket, cacheFolder);
  }

  // One zvdisk command on the disk; now: its clock (0: the real one).
  void Zvdisk(std::vector<std::string> words, int64_t now = 0) {
    std::vector<std::string> argv = {ZVDISK_PROGRAM, "--settings", seedSettings, "--endpoints", seedEndpoints,
                                     "--layout", "adv"};
    if (now != 0) argv.insert(argv.end(), {"--now", std::to_string(now)});
    argv.insert(argv.end(), words.begin(), words.end());
    const std::string output = RunCommand(argv);
    ASSERT_EQ(output.rfind("exit ", 0), std::string::npos) << words[0] << ": " << output;
  }

  fs::path Local(const std::string& name, const std::string& text) {
    const fs::path path = fs::path(service->Join("seed").c_str()) / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string seedSettings;
  std::string seedEndpoints;
};

}  // namespace

TEST_F(NetworkDriveRestoreOnTheService, TheThreeModesRestoreCurrentPastAndArchivedFiles) {
  // X, the as-of moment, lies between the two archive times; everything
  // written for real happened after it.
  const int64_t asOf = static_cast<int64_t>(std::time(nullptr)) / 300 * 300 - 7200;
  const int64_t firstArchive = asOf - 1800;
  const int64_t secondArchive = asOf + 1800;
  const std::string first = "erste Fassung\n", second = "zweite Fassung, länger\n", third = "dritte Fassung ✓\n";
  const std::string note = "eine Notiz, die gelöscht wurde\n";
  const std::string table = "a;b\n1;2\n";

  seedSettings = service->Join("seed-settings.xml").c_str();
  seedEndpoints = service->Join("seed-endpoints.conf").c_str();
  ZorvikConfigFile::SaveConfigToFile(seedSettings.c_str(), *DiskSettings("seed-cache/"));
  std::ofstream(seedEndpoints) << "S3Endpoint=" << peer.Endpoint().c_str() << "\nCAFile=" << peer.CAFile() << "\n";
  Zvdisk({"mkdir", "/docs/Unterordner mit Leerzeichen"});
  Zvdisk({"put", Local("v1", first).string(), kReport});
  Zvdisk({"put", Local("v2", second).string(), kReport}, firstArchive);
  Zvdisk({"put", Local("v3", third).string(), kReport}, secondArchive);
  Zvdisk({"put", Local("note", note).string(), kNote});
  Zvdisk({"rm", kNote}, firstArchive);
  Zvdisk({"put", Local("table", table).string(), kTable});
  // The second version was born when the first was archived (the storage
  // stamps it with the real time of its upload).
  const std::string secondCopy =
      std::string("/~VersionArchive/docs/") + CStrFormat("ARCHIVE%010u-", static_cast<uint32_t>(secondArchive)).c_str() +
      "Bericht über Ålesund.txt";
  Zvdisk({"attr", secondCopy, "btime=" + std::to_string(firstArchive)});
  if (HasFatalFailure()) return;

  service->WriteSettings(*DiskSettings("cache/"));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  const fs::path restored = fs::path(service->Join("restored").c_str());
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    IZVManager& manager = link->Manager();
    std::unique_ptr<GlobalConfig> active(manager.GetActiveConfiguration());
    ASSERT_NE(active->buckets.GetHead(), nullptr);
    const int32_t bucketID = active->buckets.GetHead()->bucketID.GetValue();

    ScriptedPrompter prompter;  // nothing may be asked
    RestoreWindowSeams seams;
    seams.prompter = &prompter;
    seams.reporter = [](int, const ZVException& e, const char* text) {
      ADD_FAILURE() << text << ": " << ZVException::GetDescription(2, &e, "restore").c_str();
    };
    WindowPtr<ZVMNetworkDriveRestoreDialog> dialog(new ZVMNetworkDriveRestoreDialog(
        nullptr, wxID_ANY, "Restore files", wxDefaultPosition, wxSize(864, 550), wxDEFAULT_DIALOG_STYLE, "dialogBox",
        seams));
    dialog->timeFormatter = [](int, int, int, bool) { return CStr("20:00"); };
    dialog->makeProgress = [] { return std::make_unique<QuietFolderPulse>(); };
    ASSERT_TRUE(dialog->Init(&manager, bucketID));
    wxTreeCtrl* tree = dialog->folderTree;
    wxCommandEvent none;

    // Current: the folder with everything below it.
    const wxTreeItemId docs = LabelledChild(tree, tree->GetRootItem(), "docs");
    ASSERT_TRUE(docs.IsOk());
    tree->UnselectAll();
    tree->SelectItem(docs);
    dialog->restoreToFolderRadio->SetValue(true);
    wxCommandEvent toFolder(wxEVT_RADIOBUTTON, ZVMNetworkDriveRestoreDialog::kRestoreToId);
    toFolder.SetEventObject(dialog->restoreToFolderRadio);
    dialog->OnDestinationRadio(toFolder);
    dialog->destinationText->SetValue(wxString::FromUTF8((restored / "current").string()));
    dialog->OnRestoreFolder(none);

    // As of X: date, hour and minute of X; the change of the minute makes it
    // the mode and keeps the folder.
    const time_t moment = static_cast<time_t>(asOf);
    struct tm local {};
    localtime_r(&moment, &local);
    dialog->DatePicker()->SetValue(wxDateTime(moment));
    ASSERT_TRUE(dialog->HourCombo()->SetStringSelection(wxString::Format("%02d", local.tm_hour)));
    ASSERT_TRUE(dialog->MinuteCombo()->SetStringSelection(wxString::Format("%02d", local.tm_min)));
    wxCommandEvent minute(wxEVT_COMBOBOX, ZVMNetworkDriveRestoreDialog::kMinuteId);
    minute.SetEventObject(dialog->MinuteCombo());
    dialog->OnAsOfChanged(minute);
    ASSERT_TRUE(dialog->restoreFromAsOfRadio->GetValue());
    ASSERT_EQ(dialog->GetAsOfTime(), asOf);
    wxArrayTreeItemIds selected;
    ASSERT_EQ(tree->GetSelections(selected), 1u);
    ASSERT_EQ(tree->GetItemText(selected[0]), "docs");
    dialog->destinationText->SetValue(wxString::FromUTF8((restored / "asof").string()));
    dialog->OnRestoreFolder(none);

    // The archive: the first version and the deleted file, one by one.
    dialog->SetRestoreType(kRestoreVersions);
    ASSERT_EQ(tree->GetSelections(selected), 1u);
    ASSERT_EQ(dialog->ItemPath(selected[0]).View(), "/~VersionArchive/docs");
    for (long row = 0; row < dialog->fileList->GetItemCount(); ++row) {
      const RestoreFileListData* record = dialog->fileRows.At(row);
      const bool wanted = (record->name == "Bericht über Ålesund.txt" && record->archiveTime == firstArchive) ||
                          record->name == "alte Notiz.txt";
      dialog->fileList->SetItemState(row, wanted ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
    dialog->destinationText->SetValue(wxString::FromUTF8((restored / "versions").string()));
    dialog->OnRestoreFiles(none);
    ASSERT_EQ(dialog->restoreList->GetItemCount(), 4);
    EXPECT_TRUE(prompter.asked.empty());

    manager.StartLegacyRestore(bucketID, dialog->TakeRestoreFileList().release());
    const std::vector<std::pair<fs::path, std::string>> expected = {
        {restored / "current/docs/Bericht über Ålesund.txt", third},
        {restored / "current/docs/Unterordner mit Leerzeichen/Tabelle ÄÖÜ.csv", table},
        {restored / "asof/docs/Bericht über Ålesund.txt", second},
        {restored / "versions/Bericht über Ålesund.txt", first},
        {restored / "versions/alte Notiz.txt", note}};
    const bool arrived = ServiceProcess::WaitUntil(std::chrono::seconds(60), [&] {
      for (const auto& [path, text] : expected) {
        if (!fs::exists(path) || FileText(path) != text) return false;
      }
      return true;
    });
    for (const auto& [path, text] : expected) EXPECT_EQ(FileText(path), text) << path;
    ASSERT_TRUE(arrived);
  }
  EXPECT_FALSE(fs::exists(restored / "current/docs/alte Notiz.txt"));
  size_t asOfFiles = 0;
  for (const auto& entry : fs::recursive_directory_iterator(restored / "asof")) asOfFiles += entry.is_regular_file();
  EXPECT_EQ(asOfFiles, 1u);
  EXPECT_TRUE(service->Stop());
}
