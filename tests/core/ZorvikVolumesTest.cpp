#include "core/platform/ZorvikVolumes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/ZorvikPort.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"

namespace {


// A machine of a mount table, label links and mount points in a temporary
// folder T:
//   T/mnt/data      ext4 on T/devs/sdb1, label "DATA", over-mounted once more
//   T/mnt/my disk   xfs on T/devs/sdc1, label "My Disk" (link "My\x20Disk")
//   T/mnt/nas       nfs4
//   T/mnt/zdisk     ext4, the mapped online disk's mount path, and a mount
//                   below it
//   T/hosts         a file bound into place
//   T/mnt/gone      a mount point that does not exist
// plus the pseudo file systems of every machine and a line that does not
// parse.
class ZorvikVolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* made : {"mnt/data/cache", "mnt/my disk", "mnt/nas", "mnt/zdisk/inner", "labels", "devs"}) {
      ASSERT_TRUE(CreateDirectoryPathForDir(folder_.Join(made)));
    }
    folder_.WriteFile("devs/sdb1", "");
    folder_.WriteFile("devs/sdc1", "");
    folder_.WriteFile("hosts", "");
    ASSERT_EQ(symlink("../devs/sdb1", folder_.Join("labels/DATA").c_str()), 0);
    ASSERT_EQ(symlink("../devs/sdc1", folder_.Join("labels/My\\x20Disk").c_str()), 0);
    ASSERT_EQ(symlink("../devs/missing", folder_.Join("labels/BROKEN").c_str()), 0);
    const std::string t = Str(folder_.Path());
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw,nosuid shared:12 - proc proc rw\n"
        "24 22 0:6 / /sys rw - sysfs sysfs rw\n"
        "25 22 0:7 / /run rw - tmpfs tmpfs rw,mode=755\n"
        "26 22 0:8 / /dev rw - devtmpfs udev rw\n"
        "30 22 8:17 / " + t + "/mnt/data rw - ext4 " + t + "/devs/sdb1 rw\n"
        "31 22 8:33 / " + t + "/mnt/my\\040disk rw - xfs " + t + "/devs/sdc1 rw\n"
        "32 22 0:50 / " + t + "/mnt/nas rw - nfs4 srv:/export rw,vers=4.2\n"
        "33 22 8:49 / " + t + "/mnt/zdisk rw - ext4 /dev/sdd1 rw\n"
        "34 33 8:50 / " + t + "/mnt/zdisk/inner rw - ext4 /dev/sde1 rw\n"
        "35 30 8:17 /sub " + t + "/mnt/data rw - ext4 " + t + "/devs/sdb1 rw\n"
        "36 30 0:60 / " + t + "/mnt/data/cache rw - tmpfs tmpfs rw\n"
        "37 22 8:1 /etc/hosts " + t + "/hosts rw - ext4 /dev/sda1 rw\n"
        "38 22 8:65 / " + t + "/mnt/gone rw - ext4 /dev/sdf1 rw\n"
        "39 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "this line does not parse\n"
        "40 22 x:y / /bad rw - ext4 /dev/sdg1 rw\n";
    sources_.mountInfoPath = folder_.WriteFile("mountinfo", table);
    sources_.labelFolder = folder_.Join("labels");
  }

  ZorvikTempFolder folder_;
  VolumeSources sources_;
};

TEST_F(ZorvikVolumesTest, DrivesAreRootThenEachRealMountOnceWithItsLabel) {
  const std::vector<CStr> mountPaths = {CStr(), folder_.Join("mnt/zdisk/")};
  const std::vector<LocalDrive> drives = EnumerateLocalDrives(sources_, mountPaths);

  std::vector<std::pair<std::string, std::string>> got;
  for (const LocalDrive& drive : drives) got.emplace_back(Str(drive.mountPoint), Str(drive.label));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/", ""},
      {Str(folder_.Join("mnt/data")), "DATA"},
      {Str(folder_.Join("mnt/my disk")), "My Disk"},
      {Str(folder_.Join("mnt/nas")), ""},
  };
  EXPECT_EQ(got, expected);

  // Without excluded paths the mapped disk and what lies below it are drives.
  EXPECT_EQ(EnumerateLocalDrives(sources_, {}).size(), expected.size() + 2);
}

TEST_F(ZorvikVolumesTest, AnUnreadableTableLeavesTheRootAlone) {
  sources_.mountInfoPath = folder_.Join("no-such-table");
  const std::vector<LocalDrive> drives = EnumerateLocalDrives(sources_, {});
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(Str(drives[0].mountPoint), "/");
  std::vector<MountEntry> entries;
  EXPECT_FALSE(ReadMountTable(sources_.mountInfoPath, entries));
  EXPECT_TRUE(entries.empty());
}

TEST_F(ZorvikVolumesTest, MountLinesAreDecoded) {
  std::vector<MountEntry> entries;
  ASSERT_TRUE(ReadMountTable(sources_.mountInfoPath, entries));
  ASSERT_EQ(entries.size(), 15u);  // the two bad lines are skipped
  const MountEntry& disk = entries[6];
  EXPECT_EQ(Str(disk.mountPoint), Str(folder_.Join("mnt/my disk")));
  EXPECT_EQ(Str(disk.fsType), "xfs");
  EXPECT_EQ(disk.major, 8u);
  EXPECT_EQ(disk.minor, 33u);
  EXPECT_EQ(Str(entries[10].root), "/sub");
  EXPECT_EQ(Str(entries[7].source), "srv:/export");
}

TEST_F(ZorvikVolumesTest, RepairTrashAndPseudoFoldersAreHiddenDirectlyBelowADrive) {
  const DriveFolderFilter root(sources_, CStr("/"));
  const DriveFolderFilter data(sources_, folder_.Join("mnt/data"));
  struct Case {
    const DriveFolderFilter* filter;
    const char* name;
    CStr path;
    bool hidden;
  };
  const Case cases[] = {
      {&root, "proc", CStr("/proc"), true},
      {&root, "sys", CStr("/sys"), true},
      {&root, "run", CStr("/run"), true},
      {&root, "dev", CStr("/dev"), true},
      {&root, "lost+found", CStr("/lost+found"), true},
      {&root, ".Trash-1000", CStr("/.Trash-1000"), true},
      {&root, "home", CStr("/home"), false},
      {&root, "procs", CStr("/procs"), false},
      {&root, "snap", CStr("/snap"), false},
      {&data, "cache", folder_.Join("mnt/data/cache"), true},
      {&data, ".Trash", folder_.Join("mnt/data/.Trash"), true},
      {&data, "Trash", folder_.Join("mnt/data/Trash"), false},
      {&data, "proc", folder_.Join("mnt/data/proc"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.filter->Hides(c.name, c.path), c.hidden) << Str(c.path);
}

}  // namespace
