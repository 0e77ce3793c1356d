// The archivers and ZorvikArk: every archive is checked with the format's own
// command-line tool (gzip, bzip2, unzip), which read it independently of our
// code, and unpacked again through UnArchive.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sqlite3.h>
#include <zlib.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "backup/ZBz2Archiver.h"
#include "backup/ZGzArchiver.h"
#include "backup/ZZipArchiver.h"
#include "backup/ZorvikArkImp.h"
#include "support/CaughtException.h"
#include "support/RunCommand.h"
#include "support/ScopedTempFolder.h"

namespace {

CStr ArchiveBytes(const std::string& s) { return CStr(s.data(), s.size(), 0); }

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Text that compresses to a few bytes a part, so that many bzip2 streams
// end inside one read of the archive file.
std::string RepeatedText(size_t n) {
  std::string text;
  while (text.size() < n) text += "backup database page ";
  text.resize(n);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

enum class Format { Zip, Gz, Bz2 };

struct FormatInfo {
  Format format;
  const char* name;
  int32_t partSize;
};

const FormatInfo kFormats[] = {{Format::Zip, "zip", 4096}, {Format::Gz, "gzip", 4096}, {Format::Bz2, "bzip2", 32768}};

void ArchiveAs(Format format, const std::string& source, const std::string& archive, int64_t& progress) {
  switch (format) {
    case Format::Zip:
      ZorvikArk::Archive<ZZipArchiver>(ArchiveBytes(source), ArchiveBytes(archive), progress);
      break;
    case Format::Gz:
      ZorvikArk::Archive<ZGzArchiver>(ArchiveBytes(source), ArchiveBytes(archive), progress);
      break;
    case Format::Bz2:
      ZorvikArk::Archive<ZBz2Archiver>(ArchiveBytes(source), ArchiveBytes(archive), progress);
      break;
  }
}

// The tool's integrity test and its unpacked output; "exit N" on failure.
std::string ToolTest(Format format, const std::string& archive) {
  switch (format) {
    case Format::Zip:
      return RunCommand({"/usr/bin/unzip", "-tqq", archive});
    case Format::Gz:
      return RunCommand({"/usr/bin/gzip", "-t", archive});
    case Format::Bz2:
      return RunCommand({"/usr/bin/bzip2", "-t", archive});
  }
  return "";
}

std::string ToolUnpack(Format format, const std::string& archive) {
  switch (format) {
    case Format::Zip:
      return RunCommand({"/usr/bin/unzip", "-p", archive});
    case Format::Gz:
      return RunCommand({"/usr/bin/gzip", "-dc", archive});
    case Format::Bz2:
      return RunCommand({"/usr/bin/bzip2", "-dc", archive});
  }
  return "";
}

}  // namespace

TEST(Archiver, EveryFormatRoundTripsThroughItsToolAndUnArchive) {
  ScopedTempFolder folder;
  struct Content {
    const char* name;
    std::string (*make)(size_t n);
    int64_t size;  // -1: one part, -2: one part + 1
  };
  const Content contents[] = {
      {"empty", [](size_t n) { return RandomBytes(n, 1); }, 0},
      {"one part", [](size_t n) { return RandomBytes(n, 2); }, -1},
      {"one part and a byte", [](size_t n) { return RandomBytes(n, 3); }, -2},
      {"3 MB random", [](size_t n) { return RandomBytes(n, 4); }, 3000000},
      {"3 MB of small streams", RepeatedText, 3000000},
  };
  for (const FormatInfo& info : kFormats) {
    for (const Content& content : contents) {
      SCOPED_TRACE(std::string(info.name) + ": " + content.name);
      const int64_t size =
          content.size == -1 ? info.partSize : content.size == -2 ? info.partSize + 1 : content.size;
      const std::string data = content.make(static_cast<size_t>(size));
      const std::string source = folder.WriteFile("source", data);
      const std::string archive = folder / "archive";
      const std::string unpacked = folder / "unpacked";
      int64_t progress = 7;
      ArchiveAs(info.format, source, archive, progress);
      EXPECT_EQ(progress, 7 + size);
      EXPECT_EQ(ToolTest(info.format, archive).rfind("exit", 0), std::string::npos);
      EXPECT_TRUE(ToolUnpack(info.format, archive) == data);
      ZorvikArk::UnArchive(ArchiveBytes(archive), ArchiveBytes(unpacked));
      EXPECT_TRUE(ReadFile(unpacked) == data);
      struct stat status {};
      ASSERT_EQ(stat(archive.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
  }
}

// A real database of some megabytes: rows of names, numbers and small
// blobs as a backup database holds them.
std::string DatabaseOfSomeMegabytes(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db,
               "CREATE TABLE files (fileid INTEGER PRIMARY KEY, filename TEXT, size INTEGER, blockdata BLOB);"
               "CREATE INDEX byname ON files (filename);",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO files (filename, size, blockdata) VALUES (?, ?, ?)", -1, &insert, nullptr);
  std::mt19937 random(17);
  for (int i = 0; i < 40000; ++i) {
    const std::string name = "folder" + std::to_string(i % 97) + "/file" + std::to_string(random() % 100000) + ".txt";
    const std::string blob = RandomBytes(random() % 96, static_cast<uint32_t>(i));
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(random() % 10000000));
    sqlite3_bind_blob(insert, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ReadFile(path);
}

// The gzip archive is the file zlib's gz functions write for the same parts
// (gzwrite of each part, a full flush after it, gzclose), byte for byte,
// though the parts are compressed on several threads: with the empty block
// those functions add when a flush fills their output buffer (the larger
// cases meet it), and zlib reads it back equal.
TEST(Archiver, GzipArchivesAreTheBytesZlibsGzFunctionsWrite) {
  ScopedTempFolder folder;
  std::string mixed;
  for (int i = 0; mixed.size() < 2500000; ++i) {
    mixed += i % 3 == 0 ? RandomBytes(3000 + i % 2000, static_cast<uint32_t>(i)) : RepeatedText(5000 + i % 7000);
  }
  const std::string database = DatabaseOfSomeMegabytes(folder / "vault.db");
  ASSERT_GT(database.size(), 3000000u);
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"one part", RandomBytes(4096, 5)},
      {"one part and a byte", RepeatedText(4097)},
      {"several batches of mixed parts", mixed},
      {"a database of some megabytes", database},
  };
  // A full flush's empty stored block, then the one more the gz functions
  // add (byte-aligned, not the last block).
  const std::string extraBlock("\x00\x00\xff\xff\x00\x00\x00\xff\xff", 9);
  size_t extraBlocks = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = folder.WriteFile("source", c.data);
    const std::string ours = folder / "ours.gz";
    int64_t progress = 0;
    ArchiveAs(Format::Gz, source, ours, progress);

    const std::string theirs = folder / "theirs.gz";
    gzFile gz = gzopen(theirs.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    size_t at = 0;
    do {
      const size_t n = std::min<size_t>(ZArchiverBase::kDefaultPartSize, c.data.size() - at);
      if (n > 0) {
        ASSERT_EQ(gzwrite(gz, c.data.data() + at, static_cast<unsigned>(n)), static_cast<int>(n));
      }
      ASSERT_EQ(gzflush(gz, Z_FULL_FLUSH), Z_OK);
      at += n;
    } while (at < c.data.size());
    ASSERT_EQ(gzclose(gz), Z_OK);
    const std::string theirBytes = ReadFile(theirs);
    EXPECT_TRUE(ReadFile(ours) == theirBytes) << ReadFile(ours).size() << " bytes, zlib's " << theirBytes.size();
    for (size_t at = 0; (at = theirBytes.find(extraBlock, at)) != std::string::npos; ++at) ++extraBlocks;

    gz = gzopen(ours.c_str(), "rb");
    ASSERT_NE(gz, nullptr);
    std::string back(c.data.size() + 1, '\0');
    EXPECT_EQ(gzread(gz, back.data(), static_cast<unsigned>(back.size())), static_cast<int>(c.data.size()));
    gzclose(gz);
    back.resize(c.data.size());
    EXPECT_TRUE(back == c.data);
  }
  EXPECT_GT(extraBlocks, 0u);
}

TEST(Archiver, ZipEntriesAreNamedByTheirOffsetAndCarryTheComment) {
  ScopedTempFolder folder;
  const std::string source = folder.WriteFile("source", RandomBytes(10000, 5));
  int64_t progress = 0;
  ZorvikArk::Archive<ZZipArchiver>(ArchiveBytes(source), ArchiveBytes(folder / "a.zip"), progress);
  EXPECT_EQ(RunCommand({"/usr/bin/unzip", "-Z1", folder / "a.zip"}), "0000000000\n0000004096\n0000008192\n");
  EXPECT_EQ(RunCommand({"/usr/bin/unzip", "-zq", folder / "a.zip"}), "DB\n");
}

TEST(Archiver, PartSizesFollowTheSourceSize) {
  ZZipArchiver zip;
  ZGzArchiver gz;
  ZBz2Archiver bz2;
  const struct {
    ZArchiverBase* archiver;
    int64_t fileSize;
    int32_t partSize;
  } cases[] = {
      {&zip, 0, 4096},
      {&zip, 65535LL * 4096 - 1, 4096},
      {&zip, 65535LL * 4096, 8192},
      {&zip, 65535LL * 131072 - 1, 131072},
      {&zip, 65535LL * 131072, 262144},
      {&gz, 1LL << 40, 4096},
      {&bz2, 10, 32768},
  };
  for (const auto& c : cases) EXPECT_EQ(c.archiver->GetPartSize(c.fileSize), c.partSize) << c.fileSize;
}

TEST(Archiver, UnknownOrShortArchivesFailAndLeaveNoDestination) {
  ScopedTempFolder folder;
  for (const std::string& header : {std::string("BZx..."), std::string("B"), std::string(), std::string("PX12")}) {
    SCOPED_TRACE(header);
    const std::string archive = folder.WriteFile("archive", header);
    const ZVException e = CaughtFrom([&] { ZorvikArk::UnArchive(ArchiveBytes(archive), ArchiveBytes(folder / "db")); });
    EXPECT_EQ(e.GetCode(), ZVCode::xFileDecompressFailed);
    EXPECT_NE(std::string(e.GetErrorDetails().c_str()).find("unknown compression type"), std::string::npos);
    EXPECT_FALSE(Exists(folder / "db"));
  }
}

namespace {

// Damages the finished archive just before the verification read, inside
// its second part (found by the format's own marks), so that only a reader
// that reads every part notices.
template <class Base>
class DamagingArchiver : public Base {
 protected:
  std::unique_ptr<ZArchiverBase> NewReader() const override {
    const std::string path = this->fileName.c_str();
    std::string bytes = ReadFile(path);
    size_t at = std::string::npos;
    if constexpr (std::is_same_v<Base, ZBz2Archiver>) {
      at = bytes.find("BZh1", bytes.find("BZh1") + 4) + 30;
    } else if constexpr (std::is_same_v<Base, ZZipArchiver>) {
      at = bytes.find("PK\x03\x04", 4) + 30 + 10 + 100;  // header, name, then data
    } else {
      at = bytes.size() * 3 / 4;
    }
    if (at < bytes.size()) {
      bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    return Base::NewReader();
  }
};

}  // namespace

TEST(Archiver, ADamagedLaterPartFailsVerificationAndRemovesTheArchive) {
  ScopedTempFolder folder;
  const std::string source = folder.WriteFile("source", RandomBytes(3 * 32768, 6));
  const std::string archive = folder / "archive";
  int64_t progress = 0;
  const ZVException e[] = {
      CaughtFrom([&] { ZorvikArk::Archive<DamagingArchiver<ZBz2Archiver>>(ArchiveBytes(source), ArchiveBytes(archive), progress); }),
      CaughtFrom([&] { ZorvikArk::Archive<DamagingArchiver<ZZipArchiver>>(ArchiveBytes(source), ArchiveBytes(archive), progress); }),
      CaughtFrom([&] { ZorvikArk::Archive<DamagingArchiver<ZGzArchiver>>(ArchiveBytes(source), ArchiveBytes(archive), progress); }),
  };
  for (const ZVException& caught : e) {
    EXPECT_EQ(caught.GetCode(), ZVCode::xFileDecompressFailed);
    EXPECT_NE(std::string(caught.GetErrorDetails().c_str()).find("Failed to verify newly created archive"),
              std::string::npos);
  }
  EXPECT_FALSE(Exists(archive));
}

TEST(Archiver, FailuresRemoveTheDestination) {
  ScopedTempFolder folder;
  int64_t progress = 0;
  // A missing source.
  folder.WriteFile("archive", "old");
  ZVException e = CaughtFrom([&] { ZorvikArk::Archive<ZGzArchiver>(ArchiveBytes(folder / "none"), ArchiveBytes(folder / "archive"), progress); });
  EXPECT_EQ(e.GetCode(), ZVCode::xFileOpenFailed);
  EXPECT_FALSE(Exists(folder / "archive"));
  // A damaged archive while unpacking.
  const std::string source = folder.WriteFile("source", RandomBytes(100000, 7));
  ZorvikArk::Archive<ZBz2Archiver>(ArchiveBytes(source), ArchiveBytes(folder / "good"), progress);
  std::string bytes = ReadFile(folder / "good");
  bytes.resize(bytes.size() / 2);
  const std::string cut = folder.WriteFile("cut", bytes);
  e = CaughtFrom([&] { ZorvikArk::UnArchive(ArchiveBytes(cut), ArchiveBytes(folder / "db")); });
  EXPECT_EQ(e.GetCode(), ZVCode::xFileDecompressFailed);
  EXPECT_FALSE(Exists(folder / "db"));
}

// A gzip database archive that cannot be read names zlib's reason, not the
// "Success" of an errno no call set.
TEST(Archiver, AnUnreadableGzipArchiveNamesZlibsReason) {
  ScopedTempFolder folder;
  const std::string source = folder.WriteFile("source", RandomBytes(200000, 8));
  int64_t progress = 0;
  ZorvikArk::Archive<ZGzArchiver>(ArchiveBytes(source), ArchiveBytes(folder / "good"), progress);
  const std::string good = ReadFile(folder / "good");
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x55);
  // Random bytes are stored, not deflated: a flipped byte there shows at
  // the check sum; one in a block header as an "invalid" block.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> reasons;
  } cases[] = {
      {"cut in half", good.substr(0, good.size() / 2), {"unexpected end of file"}},
      {"a byte flipped", flipped, {"incorrect data check", "invalid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = folder.WriteFile("damaged", c.bytes);
    const ZVException e = CaughtFrom([&] { ZorvikArk::UnArchive(ArchiveBytes(archive), ArchiveBytes(folder / "db")); });
    const std::string text = e.GetErrorDetails().c_str();
    EXPECT_EQ(e.GetCode(), ZVCode::xFileDecompressFailed);
    EXPECT_NE(text.find("Failed to read archive"), std::string::npos) << text;
    EXPECT_EQ(text.find("Success"), std::string::npos) << text;
    EXPECT_EQ(text.find("<fd:"), std::string::npos) << text;
    EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(),
                            [&](const std::string& reason) { return text.find(reason) != std::string::npos; }))
        << text;
    EXPECT_FALSE(Exists(folder / "db"));
  }
}

// A full disk, as the archive file size limit of this process stands for it:
// every format fails with a write error, leaves no archive and frees its
// compression state (the sanitizer build reports a leak otherwise).
TEST(Archiver, AFullDiskFailsEveryFormatAndLeaksNothing) {
  ScopedTempFolder folder;
  const std::string source = folder.WriteFile("source", RandomBytes(3000000, 11));
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 200000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int64_t progress = 0;
  const ZVException gz = CaughtFrom([&] { ZorvikArk::Archive<ZGzArchiver>(ArchiveBytes(source), ArchiveBytes(folder / "a.gz"), progress); });
  const ZVException bz = CaughtFrom([&] { ZorvikArk::Archive<ZBz2Archiver>(ArchiveBytes(source), ArchiveBytes(folder / "a.bz2"), progress); });
  const ZVException zip = CaughtFrom([&] { ZorvikArk::Archive<ZZipArchiver>(ArchiveBytes(source), ArchiveBytes(folder / "a.zip"), progress); });
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  for (const ZVException* e : {&gz, &bz, &zip}) EXPECT_NE(e->GetCode(), 0);
  EXPECT_FALSE(Exists(folder / "a.gz"));
  EXPECT_FALSE(Exists(folder / "a.bz2"));
  EXPECT_FALSE(Exists(folder / "a.zip"));
}

TEST(Archiver, ClosingWithAPartOpenClosesThePartFirst) {
  ScopedTempFolder folder;
  ZBz2Archiver archiver;
  archiver.OpenArchive(ArchiveBytes(folder / "a.bz2"), static_cast<int>(ArchiveMode::Write));
  archiver.OpenPart();
  archiver.Write("abc", 3);
  archiver.CloseArchive();  // closes the part, then verifies
  archiver.CloseArchive();  // closing twice is harmless
  EXPECT_EQ(RunCommand({"/usr/bin/bzip2", "-dc", folder / "a.bz2"}), "abc");
  // Parts only in write mode, one at a time.
  EXPECT_EQ(CaughtFrom([&] { archiver.OpenPart(); }).GetCode(), ZVCode::xAssertFailed);
}
