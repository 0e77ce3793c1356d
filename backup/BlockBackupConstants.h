// The versioned constants of a block-backup vault: which block sizes a file
// gets, the largest backup database a version supports, and the version
// number that picks the database archive format (0 zip, 1 gzip, 2 bzip2).
//
// Every version cuts blocks alike: already-compressed media (43 extensions,
// looked up ignoring case) get large blocks, everything else small ones. The
// vault's database stores the version plus one under "constantsversion";
// ChooseBlockBackupConstants is the one rule that turns that key and the
// size of the local database into the constants a vault uses.
//
// The objects are immutable after construction and may be read from any
// thread.
#pragma once

#include <array>
#include <cstdint>

struct BlockParameters {
  int32_t minimum = 0;
  int32_t average = 0;  // modulus of the boundary test
  int32_t maximum = 0;
};

class BlockBackupConstants {
 public:
  virtual ~BlockBackupConstants() = default;
  // The block sizes for a file whose name ends in this extension (the text
  // after the last dot, without it; empty or null for none).
  virtual BlockParameters GetBlockParameters(const char* extension) const = 0;
  virtual int32_t GetVersion() const = 0;
  // A backup database of this many bytes or more needs a newer version.
  virtual int64_t GetMaxDbSizeSupported() const = 0;
};

class BlockBackupConstantsV1 : public BlockBackupConstants {
 public:
  static constexpr int32_t kMediaExtensionCount = 43;
  static constexpr BlockParameters kMediaBlocks{231936, 272384, 1412608};
  static constexpr BlockParameters kOtherBlocks{14843, 17432, 90406};

  // Sorts the media table once, ignoring case.
  BlockBackupConstantsV1();

  BlockParameters GetBlockParameters(const char* extension) const override;
  int32_t GetVersion() const override { return 0; }
  int64_t GetMaxDbSizeSupported() const override { return int64_t{2147483648}; }

  // True when the extension is one of the media table's (ignoring case).
  bool IsMediaExtension(const char* extension) const;

 private:
  std::array<const char*, kMediaExtensionCount> mediaExtensions_;
};

class BlockBackupConstantsV2 : public BlockBackupConstantsV1 {
 public:
  int32_t GetVersion() const override { return 1; }
  int64_t GetMaxDbSizeSupported() const override { return int64_t{2199023255552}; }
};

class BlockBackupConstantsV3 : public BlockBackupConstantsV1 {
 public:
  int32_t GetVersion() const override { return 2; }
  int64_t GetMaxDbSizeSupported() const override { return int64_t{2199023255552}; }
};

// The extension of a file name as the cutter sees it: the text after the
// last '.', or "" when there is none (a name ending in '.' too).
const char* GetBlockExtension(const char* fileName);

// What a vault's "constantsversion" key and database size come to.
struct BlockBackupConstantsChoice {
  const BlockBackupConstants* constants = nullptr;
  int32_t keyValue = 0;     // the key's value from now on
  bool storeKey = false;    // keyValue differs from the stored one: write it
};

// The rule applied when a vault's database is opened. storedKey is the
// "constantsversion" value (0 when missing), databaseSize the size of the
// local database file. 0 stores 2 (V2); 1 and 2 keep their version while the
// database is smaller than its limit, else move to V3 (stores 3), which
// needs the database below V3's limit (89 "dbSize <
// backupConstantsV3.GetMaxDbSizeSupported()" otherwise); 1 is V1, 2 V2, any
// other value V3.
BlockBackupConstantsChoice ChooseBlockBackupConstants(int32_t storedKey, int64_t databaseSize,
                                                      const BlockBackupConstantsV1& v1,
                                                      const BlockBackupConstantsV2& v2,
                                                      const BlockBackupConstantsV3& v3);
