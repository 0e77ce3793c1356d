// A vault restore as a process of its own, for the tests that kill a
// restore part-way and for profiling the restore path without a network:
//
//   vault_restore_driver make <state> <tree>
//       stores the tree (its folder and everything below it) as backup 7 of
//       a vault kept in <state>: the backup database "vault.db" and one file
//       per chunk object in "chunks/", blocks packed into chunks of about
//       1 MiB in tree order;
//   vault_restore_driver restore <state> <out> <tree name> [moved-aside|linked]
//       restores the tree (the last component of the tree made, or a
//       folder below it: "tree/sub") as of backup 7 into out and prints
//       "<result text>\t<errors>\t<items restored>"; with a step named,
//       the process kills itself (SIGKILL) the first time a replaced file
//       reaches that step: its old file moved aside, or the new one linked
//       in its place and the old one not yet deleted.
//
// The chunk objects are read into memory before the restore starts, so a
// profile shows the restore's own costs.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "MemoryChunkStorage.h"
#include "RestoreTestSupport.h"
#include "TestVaultWriter.h"
#include "backup/BackupReports.h"
#include "backup/BlockBackupManager.h"
#include "backup/RestoreDestination.h"
#include "backup/RestoreFileList.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunkFill = 1024 * 1024;

int Make(const fs::path& state, const fs::path& tree) {
  fs::create_directories(state / "chunks");
  BackupDB db;
  db.Open(C((state / "vault.db").string()));
  MemoryChunkStorage storage;
  TestVaultWriter writer(db, &storage);
  writer.AddBackup(7, 1700000000);
  int64_t chunk = 1;
  size_t fill = 0;
  const auto add = [&](const fs::path& path, const std::string& folder, bool isFolder) {
    TestVaultWriter::Version v = TestVaultWriter::FromSource(path.string(), folder, path.filename().string(), isFolder);
    v.added = 7;
    // The file's identity on its volume, as a backup records it (the
    // restore looks hard links up by it).
    struct stat status {};
    if (!isFolder && lstat(path.c_str(), &status) == 0) {
      v.deviceid = static_cast<int64_t>(status.st_dev);
      v.devicefileid = static_cast<int64_t>(status.st_ino);
    }
    if (v.stream.size() >= TestVaultWriter::kInlineLimit) {
      if (fill > kChunkFill) {
        ++chunk;
        fill = 0;
      }
      v.chunkOfBlock = {chunk};
      fill += v.stream.size();
    }
    writer.Add(v);
  };
  add(tree, "/", true);
  for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it) {
    const std::string folder = (fs::path("/") / fs::relative(it->path().parent_path(), tree.parent_path())).string();
    if (it->is_directory() && !it->is_symlink()) {
      add(it->path(), folder, true);
    } else if (it->is_regular_file() && !it->is_symlink()) {
      add(it->path(), folder, false);
    }
  }
  writer.Flush();
  for (const auto& [id, body] : storage.Objects()) {
    std::ofstream(state / "chunks" / std::to_string(id), std::ios::binary) << body;
  }
  db.Close();
  return 0;
}

std::atomic<int> killAtStep{-1};

void KillAtStep(RestoreDestination::ReplaceStep step) {
  if (static_cast<int>(step) == killAtStep.load()) raise(SIGKILL);
}

int Restore(const fs::path& state, const fs::path& out, const std::string& treeName) {
  BackupUtil::SetEventHost(CStr("127.0.0.1:1"));
  MemoryChunkStorage storage;
  for (const auto& entry : fs::directory_iterator(state / "chunks")) {
    std::string body(fs::file_size(entry.path()), '\0');
    std::ifstream(entry.path(), std::ios::binary).read(body.data(), static_cast<std::streamsize>(body.size()));
    storage.PutObject(std::stoll(entry.path().filename().string()), body);
  }
  fs::create_directories(state / "cache");
  BlockBackupManager manager;
  manager.GetBackupDB().Open(C((state / "vault.db").string()));
  manager.searchDBPath = C((state / "search.db").string());
  manager.GetChunkManager().SetVault(&manager.GetBackupDB(), &storage, "vault-guid", C((state / "cache").string()));

  RestoreOutcome outcome;
  std::mutex lock;
  std::condition_variable signal;
  auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
  op->fileList = std::make_unique<RestoreFileList>();
  op->fileList->AddFile(("/" + treeName).c_str(), out.string().c_str(), true, false, 7, true, 0);
  manager.QueueRestore(std::move(op));
  {
    std::unique_lock<std::mutex> hold(lock);
    signal.wait_for(hold, std::chrono::minutes(30), [&] { return outcome.done; });
  }
  manager.Shutdown();
  std::printf("%s\t%d\t%d\n", outcome.resultText.c_str(), outcome.errorCount, outcome.itemsRestored);
  return outcome.resultText == "RESTORE COMPLETE" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "make") return Make(argv[2], fs::absolute(argv[3]));
  if ((argc == 5 || argc == 6) && std::string(argv[1]) == "restore") {
    if (argc == 6) {
      const std::string step = argv[5];
      if (step != "moved-aside" && step != "linked") return 2;
      killAtStep.store(static_cast<int>(step == "linked" ? RestoreDestination::ReplaceStep::linked
                                                         : RestoreDestination::ReplaceStep::movedAside));
      RestoreDestination::SetReplaceHook(KillAtStep);
    }
    return Restore(argv[2], fs::absolute(argv[3]), argv[4]);
  }
  std::fprintf(stderr,
               "usage: vault_restore_driver make <state> <tree> | restore <state> <out> <tree name> "
               "[moved-aside|linked]\n");
  return 2;
}
