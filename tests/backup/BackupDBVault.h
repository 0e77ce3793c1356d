// A small vault for the backup database tests: rows put in with plain SQL
// (chunks, blocks, versions with their block lists), so that each test
// states exactly the index it starts from, then runs BackupDB's operations.
// VaultRows writes them into any open BackupDB (the vault engine's tests use
// it on the engine's own database); BackupDBVaultTest is the fixture of the
// database tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "BackupDBTestSupport.h"

class VaultRows {
 public:
  explicit VaultRows(BackupDB& target) : target_(target) {}

  static std::string N(int64_t value) { return std::to_string(value); }

  // A chunk; md5 "" stands for a chunk written by repacking (no digest).
  void AddChunk(int64_t chunkID, int64_t totalSize, const std::string& md5 = "d41d8cd98f00b204e9800998ecf8427e") {
    target_.Exec(("INSERT INTO chunks (chunkid, md5, totalsize, garbagesize, deleteflag) VALUES (" + N(chunkID) +
                  ", " + (md5.empty() ? "NULL" : "'" + md5 + "'") + ", " + N(totalSize) + ", 0, 0);")
                     .c_str());
  }

  // A block whose digest halves are (blockID, hash2) unless given.
  void AddBlock(int64_t blockID, int64_t chunkID, int64_t offset, int64_t size, int64_t cleanupIndex,
                int64_t hash1 = -1, int64_t hash2 = 7) {
    target_.Exec(("INSERT INTO blocks (blockid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset) VALUES (" +
                  N(blockID) + ", " + N(hash1 == -1 ? blockID : hash1) + ", " + N(hash2) + ", " + N(cleanupIndex) +
                  ", " + N(size) + ", " + N(chunkID) + ", " + N(offset) + ");")
                     .c_str());
  }

  struct Version {
    int64_t fileid;
    std::string path = "/data";
    std::string name = "f";
    int64_t added = 1;
    int64_t last = BackupDB::kCurrent;
    int64_t cleanup = BackupDB::kCurrent;
    int64_t job = 1;
    std::vector<int64_t> blocks = {};
    int64_t size = 100;
    int64_t dataoffset = 10;
    int64_t type = 0;
    int64_t lastmodified = 1700000000;
  };

  void AddVersion(const Version& v) {
    const int64_t directoryID = target_.GetDirectoryID(C(v.path), true);
    target_.Exec(("INSERT INTO files (fileid, directoryid, filename, metadata, size, dataoffset, type, lastmodified, "
                  "addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid, blockdata) "
                  "VALUES (" +
                  N(v.fileid) + ", " + N(directoryID) + ", '" + v.name + "', NULL, " + N(v.size) + ", " +
                  N(v.dataoffset) + ", " + N(v.type) + ", " + N(v.lastmodified) + ", " + N(v.added) + ", " +
                  N(v.last) + ", " + N(v.cleanup) + ", " + N(v.job) + ", 5, " + N(v.fileid) + ", NULL);")
                     .c_str());
    for (size_t i = 0; i < v.blocks.size(); ++i) {
      target_.Exec(("INSERT INTO fileblocks (fileid, blockid, idx) VALUES (" + N(v.fileid) + ", " + N(v.blocks[i]) +
                    ", " + N(static_cast<int64_t>(i)) + ");")
                       .c_str());
    }
  }

 private:
  BackupDB& target_;
};

class BackupDBVaultTest : public ::testing::Test, public VaultRows {
 protected:
  using Rows = std::vector<std::string>;

  BackupDBVaultTest() : VaultRows(db) {}

  ScopedTempFolder folder;
  TracedBackupDB db;

  void SetUp() override { db.Open(C(folder / "vault-backup.db")); }

  void AttachSearch() { db.AttachBackupSearchDB(C(folder / "vault-search.db")); }

  std::string CleanupOf(int64_t blockID) {
    return db.QueryOne("SELECT cleanupindex FROM blocks WHERE blockid = " + N(blockID));
  }
};
