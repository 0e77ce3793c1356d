// A restore killed (SIGKILL) part-way, several times at points drawn from a
// seeded generator, into the same destination: after every kill no file
// under a name of the backup differs from the backup (only a temporary
// "<name>.<digits>" may be left), and a last complete run leaves exactly the
// backup's tree, with no temporary behind. The restore runs in
// vault_restore_driver (tests/tools), a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RestoreTestSupport.h"
#include "support/ScopedTempFolder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> RegularFilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && !it->is_symlink()) files[fs::relative(it->path(), folder).string()] = ReadAll(it->path());
  }
  return files;
}

size_t CountFilesBelow(const fs::path& folder) {
  std::error_code error;
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    ++n;
  }
  return n;
}

// "<name>.<1 to 10 digits>" where name is a file of the backup.
bool IsTemporaryOf(const std::string& path, const std::map<std::string, std::string>& backup) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot + 1 == path.size() || path.size() - dot - 1 > 10) return false;
  for (size_t i = dot + 1; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
  }
  return backup.count(path.substr(0, dot)) == 1;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(VaultRestoreCrash, KilledRestoresNeverLeaveAWrongFileAndTheNextCompletesTheTree) {
  ScopedTempFolder folder;
  const fs::path tree = folder.Path() / "tree";
  std::mt19937 random(95);
  for (int i = 0; i < 100; ++i) {
    const fs::path sub = tree / ("d" + std::to_string(i % 6)) / (i % 4 == 0 ? "deeper" : "");
    std::string content(i % 10 == 0 ? 40000 + random() % 40000 : random() % 9000, '\0');
    for (char& c : content) c = static_cast<char>(random() % 26 + 'a');
    WriteFile(sub / ("f" + std::to_string(i)), content);
  }
  const auto backup = RegularFilesBelow(tree);
  const fs::path state = folder.Path() / "state";
  const fs::path out = folder.Path() / "out";
  const std::string driver = VAULT_RESTORE_DRIVER;
  ASSERT_EQ(WaitFor(Spawn({driver, "make", state.string(), tree.string()})), 0);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Killed once the destination holds `at` entries (or when the run ends
    // first): the point depends on the state reached, not on the clock.
    const size_t at = CountFilesBelow(out) + 1 + random() % 70;
    const pid_t pid = Spawn({driver, "restore", state.string(), out.string(), "tree"});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      if (CountFilesBelow(out) >= at) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      WaitFor(pid);
    }
    for (const auto& [path, content] : RegularFilesBelow(out)) {
      const auto found = backup.find(path);
      if (found == backup.end()) {
        EXPECT_TRUE(IsTemporaryOf(path, backup)) << path;
      } else {
        EXPECT_EQ(content, found->second) << path;
      }
    }
  }
  ASSERT_EQ(WaitFor(Spawn({driver, "restore", state.string(), out.string(), "tree"})), 0);
  EXPECT_EQ(RegularFilesBelow(out), backup);
}

// A run killed at a step of replacing an existing file (the process stops
// itself there), then a restore of another folder of the vault into another
// place: the replaced names end with their old file or the new one whole,
// never empty; an old file moved aside is deleted only once the new file
// took its name, and stays aside when something else took the name.
TEST(VaultRestoreCrash, AnOldFileMovedAsideIsPutBackOrDeletedOnlyForItsNewFile) {
  ScopedTempFolder folder;
  const fs::path tree = folder.Path() / "tree";
  std::map<std::string, std::string> newer, older;
  for (const char* name : {"a", "b", "c", "d"}) {
    newer[name] = std::string(3000, name[0]) + " as the backup has it";
    older[name] = std::string("the user's earlier ") + name;
    WriteFile(tree / "one" / name, newer[name]);
  }
  WriteFile(tree / "two" / "g", "another folder");
  const fs::path state = folder.Path() / "state";
  const std::string driver = VAULT_RESTORE_DRIVER;
  ASSERT_EQ(WaitFor(Spawn({driver, "make", state.string(), tree.string()})), 0);

  const struct {
    const char* step;
    bool nameTaken;  // a new file of the user's own in the empty name before the next run
  } cases[] = {{"moved-aside", false}, {"linked", false}, {"moved-aside", true}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.nameTaken ? ", name taken" : ""));
    const fs::path out = folder.Path() / ("out" + std::to_string(index));
    const fs::path other = folder.Path() / ("other" + std::to_string(index++));
    for (const auto& [name, content] : older) WriteFile(out / name, content);
    const int status = WaitFor(Spawn({driver, "restore", state.string(), out.string(), "tree/one", c.step}));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // After the kill: each name holds its old or its new file whole, or
    // nothing with the old file under a temporary name.
    std::string emptied;
    std::map<std::string, std::string> asides;
    for (const auto& [path, content] : RegularFilesBelow(out)) {
      if (older.count(path) == 0) {
        ASSERT_TRUE(IsTemporaryOf(path, older)) << path;
        asides[path] = content;
      } else {
        EXPECT_TRUE(content == older[path] || content == newer[path]) << path;
      }
    }
    for (const auto& [name, content] : older) {
      if (fs::exists(out / name)) continue;
      emptied = name;
      bool aside = false;
      for (const auto& [path, held] : asides) aside = aside || (path.rfind(name + ".", 0) == 0 && held == content);
      EXPECT_TRUE(aside) << name;
    }
    if (std::string(c.step) == "moved-aside") {
      ASSERT_FALSE(emptied.empty());
    }
    if (c.nameTaken) WriteFile(out / emptied, "the user's new file");

    ASSERT_EQ(WaitFor(Spawn({driver, "restore", state.string(), other.string(), "tree/two"})), 0);
    EXPECT_EQ(ReadAll(other / "g"), "another folder");
    std::map<std::string, std::string> left;
    bool anyNew = false;
    for (const auto& [path, content] : RegularFilesBelow(out)) {
      if (older.count(path) == 0) {
        left[path] = content;
      } else if (c.nameTaken && path == emptied) {
        EXPECT_EQ(content, "the user's new file");
      } else {
        EXPECT_TRUE(content == older[path] || content == newer[path]) << path;
        anyNew = anyNew || content == newer[path];
      }
    }
    for (const auto& [name, content] : older) EXPECT_TRUE(fs::exists(out / name)) << name;
    if (!emptied.empty() && !c.nameTaken) {
      EXPECT_EQ(ReadAll(out / emptied), older[emptied]);
    }
    if (std::string(c.step) == "linked") {
      EXPECT_TRUE(anyNew);
    }
    if (c.nameTaken) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left.begin()->first.rfind(emptied + ".", 0), 0u);
      EXPECT_EQ(left.begin()->second, older[emptied]);
    } else {
      EXPECT_TRUE(left.empty()) << left.size() << " temporaries left, the first " << left.begin()->first;
    }
  }
}

}  // namespace
