#include "core/ZorvikZipUtil.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <random>
#include <string>

#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "support/CStrText.h"

namespace {

CStr Bytes(const std::string& s) { return CStr(s.data(), s.size(), 0); }

// Text that deflates poorly: random letters, so several output buffers fill.
std::string RandomText(size_t length, unsigned seed) {
  std::mt19937 generator(seed);
  std::string text(length, ' ');
  for (char& c : text) c = static_cast<char>('A' + generator() % 58);
  return text;
}

TEST(ZorvikZipUtil, InflateOfDeflateGivesTheTextBack) {
  std::string repeated;
  while (repeated.size() < 400000) repeated += "file chunk of the backup set\n";
  const std::string binary("\0\x01\xff\0text\0", 9);
  for (const std::string& text : {std::string(), std::string("a"), binary, repeated, RandomText(300000, 7)}) {
    const CStr packed = DeflateCStr(Bytes(text));
    ASSERT_GE(packed.Length(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x78) << "a zlib header";
    EXPECT_EQ(Str(InflateCStr(packed)), text) << text.size();
  }
}

TEST(ZorvikZipUtil, DeflateUsesTheDefaultLevelAndMatchesZlib) {
  const std::string text = RandomText(5000, 3) + std::string(5000, 'x');
  uLongf length = compressBound(text.size());
  std::string expected(length, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(expected.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
                      text.size(), Z_DEFAULT_COMPRESSION),
            Z_OK);
  expected.resize(length);
  EXPECT_EQ(Str(DeflateCStr(Bytes(text))), expected);
}

// Nothing but the whole text: every damaged stream is refused.
TEST(ZorvikZipUtil, DamagedStreamsAreRefused) {
  const std::string text = RandomText(200000, 11);
  const std::string packed = Str(DeflateCStr(Bytes(text)));
  std::string flipped = packed;
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
  std::string badChecksum = packed;
  badChecksum[packed.size() - 1] = static_cast<char>(badChecksum[packed.size() - 1] ^ 1);
  const struct {
    const char* what;
    std::string stream;
  } cases[] = {
      {"not a zlib stream", "hello, this is plain text"},
      {"empty", ""},
      {"truncated by one byte", packed.substr(0, packed.size() - 1)},
      {"truncated in the middle", packed.substr(0, packed.size() / 2)},
      {"header only", packed.substr(0, 2)},
      {"a flipped byte", flipped},
      {"a wrong checksum", badChecksum},
      {"bytes after the stream", packed + "tail"},
  };
  for (const auto& c : cases) {
    const ZVException e = CaughtFrom([&] { InflateCStr(Bytes(c.stream)); });
    EXPECT_EQ(e.GetCode(), ZVCode::xDeflateError) << c.what;
    EXPECT_EQ(Str(e.GetOrigin().function), "InflateCStr") << c.what;
    EXPECT_EQ(Str(e.GetErrorDetails()).rfind("Error deflating string: ", 0), 0u) << c.what;
  }
}

TEST(ZorvikZipUtil, InflateStopsAtTheLengthLimit) {
  const CStr packed = DeflateCStr(Bytes(std::string(1000000, 'z')));
  EXPECT_EQ(InflateCStr(packed, 1000000).Length(), 1000000u);
  const ZVException e = CaughtFrom([&] { InflateCStr(packed, 999999); });
  EXPECT_EQ(e.GetCode(), ZVCode::xDeflateError);
  EXPECT_EQ(Str(e.GetErrorDetails()), "Inflated text longer than 999999 bytes");
}

// The single entry of an archive: its name, contents and the archive comment.
struct ZipContents {
  bool opened = false;
  int entries = 0;
  std::string name;
  std::string data;
  std::string comment;
};

ZipContents ReadZip(const std::string& path) {
  ZipContents z;
  unzFile file = unzOpen(path.c_str());
  if (file == nullptr) return z;
  z.opened = true;
  unz_global_info global;
  unzGetGlobalInfo(file, &global);
  z.entries = static_cast<int>(global.number_entry);
  char comment[256] = {};
  unzGetGlobalComment(file, comment, sizeof comment);
  z.comment = comment;
  if (unzGoToFirstFile(file) == UNZ_OK) {
    char name[256] = {};
    unz_file_info info;
    unzGetCurrentFileInfo(file, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    z.name = name;
    unzOpenCurrentFile(file);
    char piece[4096];
    int n;
    while ((n = unzReadCurrentFile(file, piece, sizeof piece)) > 0) z.data.append(piece, n);
    unzCloseCurrentFile(file);
  }
  unzClose(file);
  return z;
}

bool Exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

TEST(ZorvikZipUtil, ZipSingleFilePacksTheFileAsBackupCsv) {
  ScopedTempFolder folder;
  const std::string log = "Time,File,Result\n" + RandomText(5000, 5) + "\n";
  for (const std::string& content : {std::string(), log}) {
    const std::string source = folder.WriteFile("log.csv", content);
    const std::string zip = folder / "report.zip";
    folder.WriteFile("report.zip", "an older archive that is replaced");
    EXPECT_EQ(ZipSingleFile(source.c_str(), zip.c_str()), 0);
    const ZipContents z = ReadZip(zip);
    ASSERT_TRUE(z.opened);
    EXPECT_EQ(z.entries, 1);
    EXPECT_EQ(z.name, "backup.csv");
    EXPECT_EQ(z.data, content);
    EXPECT_EQ(z.comment, "No Comment");
  }
}

TEST(ZorvikZipUtil, FailedZipLeavesNoArchive) {
  ScopedTempFolder folder;
  const std::string zip = folder / "report.zip";
  const ZVException missing = CaughtFrom([&] { ZipSingleFile((folder / "absent.csv").c_str(), zip.c_str()); });
  EXPECT_EQ(missing.GetCode(), ZVCode::xFileOpenFailed);
  EXPECT_EQ(Str(missing.GetErrorDetails()), "Error opening backup log file for reporting");
  ASSERT_NE(missing.GetOrigin().next, nullptr);
  EXPECT_EQ(Str(missing.GetOrigin().next->function), "ZipSingleFile");
  EXPECT_FALSE(Exists(zip));

  const std::string source = folder.WriteFile("log.csv", "a,b\n");
  const std::string unreachable = folder / "no-such-folder/report.zip";
  const ZVException create = CaughtFrom([&] { ZipSingleFile(source.c_str(), unreachable.c_str()); });
  EXPECT_EQ(create.GetCode(), ZVCode::xFileOpenFailed);
  EXPECT_EQ(Str(create.GetErrorDetails()), "Error creating compressed backup log file for reporting: " + unreachable);

  // A source that cannot be read (a folder) is not packed as an empty file.
  const ZVException unreadable = CaughtFrom([&] { ZipSingleFile(folder.Path().c_str(), zip.c_str()); });
  EXPECT_EQ(unreadable.GetCode(), ZVCode::xFileReadFailed);
  EXPECT_FALSE(Exists(zip));
}

}  // namespace
