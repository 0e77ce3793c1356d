// The block-level update encoder against a reference decoder written from
// the record format: whatever the edits, decoding the stored blocks with the
// body must give the new file exactly. The block table is built here the way
// the managed-storage server builds it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ZXMLDocument.h"
#include "net/UpdateFileInfo.h"
#include "net/UpdateInfo.h"

namespace {

uint32_t ReadBE(const std::string& s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

void AppendBE(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 24);
  s += static_cast<char>(v >> 16);
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}

// The checksum by its definition: s1 = sum x[i], s2 = sum (L - i) x[i].
uint32_t WeakByDefinition(const std::string& data) {
  int64_t s1 = 0;
  int64_t s2 = 0;
  const auto length = static_cast<int64_t>(data.size());
  for (int64_t i = 0; i < length; ++i) {
    const int64_t x = static_cast<int8_t>(data[static_cast<size_t>(i)]);
    s1 += x;
    s2 += (length - i) * x;
  }
  return (static_cast<uint32_t>(s2 & 0xFFFF) << 16) | static_cast<uint32_t>(s1 & 0xFFFF);
}

std::string Md5(const std::string& data) {
  unsigned char out[16];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(out), 16);
}

struct Stored {
  std::string xml;
  std::string table;
};

// What "startupdate" answers for a stored file.
Stored DescribeStored(const std::string& old, int32_t blockSize, int32_t hashSize, uint32_t seed) {
  Stored stored;
  std::string seedBytes;
  AppendBE(seedBytes, seed);
  int32_t blocks = 0;
  for (size_t at = 0; at < old.size(); at += static_cast<size_t>(blockSize), ++blocks) {
    const std::string block = old.substr(at, static_cast<size_t>(blockSize));
    AppendBE(stored.table, WeakByDefinition(block));
    stored.table += Md5(seedBytes + block).substr(0, static_cast<size_t>(hashSize));
  }
  stored.xml = "<updateinfo><crypttype>aes</crypttype><cryptsalt>s</cryptsalt><filesize>" +
               std::to_string(old.size()) + "</filesize><blocksize>" + std::to_string(blockSize) +
               "</blocksize><numblocks>" + std::to_string(blocks) + "</numblocks><hashsize>" +
               std::to_string(hashSize) + "</hashsize><hashseed>" + std::to_string(seed) +
               "</hashseed><updatekey>k1</updatekey></updateinfo>";
  return stored;
}

bool Parse(UpdateInfo& info, const std::string& xml, const std::string& table) {
  ZXMLDocument document;
  if (document.Parse(xml.c_str(), false) != 1) return false;
  return ParseUpdateInfo(info, document, CStr(table));
}

struct Decoded {
  std::string descriptor;
  std::string file;
  std::vector<char> types;
  bool valid = true;
};

// Rebuilds the new file from the stored one and an update body.
Decoded ReferenceDecode(const std::string& old, int32_t blockSize, const std::string& body) {
  Decoded out;
  size_t at = 0;
  const size_t blocks = (old.size() + static_cast<size_t>(blockSize) - 1) / static_cast<size_t>(blockSize);
  while (at < body.size() && out.valid) {
    const char type = body[at];
    out.types.push_back(type);
    if (at + 5 > body.size()) {
      out.valid = false;
      break;
    }
    if (type == 1) {
      if (at + 9 > body.size()) {
        out.valid = false;
        break;
      }
      const uint32_t first = ReadBE(body, at + 1);
      const uint32_t last = ReadBE(body, at + 5);
      if (first > last || last >= blocks) out.valid = false;
      for (uint32_t b = first; out.valid && b <= last; ++b) {
        out.file += old.substr(static_cast<size_t>(b) * static_cast<size_t>(blockSize), static_cast<size_t>(blockSize));
      }
      at += 9;
    } else {
      const uint32_t length = ReadBE(body, at + 1);
      if (at + 5 + length > body.size() || (type == 2) != (at == 0)) {
        out.valid = false;
        break;
      }
      (type == 2 ? out.descriptor : out.file) += body.substr(at + 5, length);
      at += 5 + length;
    }
  }
  return out;
}

struct MemorySource {
  const std::string* data;
  size_t at = 0;
  std::mt19937* random = nullptr;  // short reads when set
};

bool ReadMemory(char* buffer, uint32_t& count, uint32_t maximum, void* context) {
  auto& source = *static_cast<MemorySource*>(context);
  size_t n = std::min<size_t>(maximum, source.data->size() - source.at);
  if (source.random != nullptr && n > 1) n = 1 + (*source.random)() % n;
  std::memcpy(buffer, source.data->data() + source.at, n);
  source.at += n;
  count = static_cast<uint32_t>(n);
  return n > 0 || maximum == 0;
}

// Runs the encoder as "updatefile" does, draining with pieces of random size.
std::string EncodeBody(UpdateInfo& info, const std::string& file, std::mt19937& random, bool shortReads = false,
                       std::string* digest = nullptr) {
  MemorySource source{&file, 0, shortReads ? &random : nullptr};
  UpdateFileInfo state(nullptr, info, static_cast<int64_t>(file.size()), ReadMemory, &source);
  state.WriteDescriptorRecord(CStr("desc"));
  bool flushed = false;
  state.Encode(true, flushed);
  EXPECT_FALSE(flushed);
  std::string body;
  std::vector<char> piece(70000);
  for (int i = 0; i < 10000000; ++i) {
    const uint32_t wanted = 1 + random() % 65536;
    uint32_t count = 0;
    EXPECT_TRUE(GetUpdateFileData(piece.data(), count, wanted, &state));
    if (count == 0) break;
    body.append(piece.data(), count);
  }
  if (digest != nullptr) {
    CStr hex;
    *digest = state.fileDigest.Finish(hex).c_str();
  }
  return body;
}

std::string RandomBytes(std::mt19937& random, size_t n) {
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Random inserts, deletes and edits of random length.
std::string Mutate(const std::string& old, std::mt19937& random, int edits) {
  std::string s = old;
  for (int i = 0; i < edits; ++i) {
    const size_t at = s.empty() ? 0 : random() % s.size();
    const size_t length = 1 + random() % 300;
    switch (random() % 3) {
      case 0: s.insert(at, RandomBytes(random, length)); break;
      case 1: s.erase(at, length); break;
      default: s.replace(at, std::min(length, s.size() - at), RandomBytes(random, length)); break;
    }
  }
  return s;
}

TEST(UpdateEncoder, DecodingTheBodyGivesTheNewFileAcrossBlockAndHashSizes) {
  std::mt19937 random(20240611);
  const int32_t blockSizes[] = {1, 7, 64, 700, 4096};
  const int32_t hashSizes[] = {1, 2, 5, 16};
  for (int round = 0; round < 60; ++round) {
    const int32_t blockSize = blockSizes[round % 5];
    const int32_t hashSize = hashSizes[(round / 5) % 4];
    // Small hashes and a low-entropy alphabet make false weak matches likely.
    std::string old = RandomBytes(random, random() % (blockSize * 40 + 3000));
    if (round % 3 == 0) {
      for (char& c : old) c = static_cast<char>('a' + static_cast<uint8_t>(c) % 3);
    }
    const std::string fresh = Mutate(old, random, static_cast<int>(random() % 12));
    const uint32_t seed = static_cast<uint32_t>(random());
    const Stored stored = DescribeStored(old, blockSize, hashSize, seed);
    UpdateInfo info;
    ASSERT_TRUE(Parse(info, stored.xml, stored.table));
    std::string digest;
    const std::string body = EncodeBody(info, fresh, random, round % 2 == 0, &digest);
    const Decoded decoded = ReferenceDecode(old, blockSize, body);
    SCOPED_TRACE("round " + std::to_string(round) + " block " + std::to_string(blockSize));
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.descriptor, "desc");
    ASSERT_EQ(decoded.file.size(), fresh.size());
    EXPECT_TRUE(decoded.file == fresh);
    CStr hex;
    MD5Digest expected;
    expected.Update(fresh.data(), fresh.size());
    EXPECT_EQ(digest, expected.Finish(hex).c_str());
  }
}

TEST(UpdateEncoder, RecordShapesOfTypicalUpdates) {
  std::mt19937 random(7);
  const int32_t blockSize = 1024;
  const std::string old = RandomBytes(random, 1024 * 3000 + 100);  // 3001 blocks, the last short
  const Stored stored = DescribeStored(old, blockSize, 6, 99);
  UpdateInfo info;
  ASSERT_TRUE(Parse(info, stored.xml, stored.table));

  // Unchanged: the first fill encodes it all as one run.
  std::string body = EncodeBody(info, old, random);
  std::string expected = std::string("\x02", 1);
  AppendBE(expected, 4);
  expected += "desc";
  expected += '\x01';
  AppendBE(expected, 0);
  AppendBE(expected, 3000);
  EXPECT_TRUE(body == expected);

  // Bytes inserted at the front: one literal record, then the old blocks in order.
  const std::string inserted = RandomBytes(random, 100) + old;
  Decoded decoded = ReferenceDecode(old, blockSize, EncodeBody(info, inserted, random));
  ASSERT_TRUE(decoded.valid);
  EXPECT_TRUE(decoded.file == inserted);
  ASSERT_GE(decoded.types.size(), 3u);
  EXPECT_EQ(decoded.types[1], 0);
  for (size_t i = 2; i < decoded.types.size(); ++i) EXPECT_EQ(decoded.types[i], 1);

  // A 0-byte file: the descriptor only.
  body = EncodeBody(info, std::string(), random);
  EXPECT_EQ(body.size(), 9u);
}

TEST(UpdateEncoder, LongUnchangedStretchesAfterTheFirstFillAreSplit) {
  std::mt19937 random(11);
  const int32_t blockSize = 512;
  const std::string old = RandomBytes(random, 512 * 8000);  // 4 MB
  const Stored stored = DescribeStored(old, blockSize, 4, 1);
  UpdateInfo info;
  ASSERT_TRUE(Parse(info, stored.xml, stored.table));
  // A literal block before the stretch ends the first fill early.
  const std::string fresh = RandomBytes(random, 3000) + old;
  MemorySource source{&fresh};
  UpdateFileInfo state(nullptr, info, static_cast<int64_t>(fresh.size()), ReadMemory, &source);
  bool flushed = false;
  state.Encode(true, flushed);
  EXPECT_LT(source.at, fresh.size());
  std::string body(state.outgoingBuffer.c_str(), state.outgoingBuffer.Length());
  state.outgoingBuffer.Empty();
  std::vector<char> piece(65536);
  int copyRecordsAtOnce = 0;
  for (int i = 0; i < 100000; ++i) {
    uint32_t count = 0;
    GetUpdateFileData(piece.data(), count, 65536, &state);
    if (count == 0) break;
    if (count == 9 && piece[0] == 1) ++copyRecordsAtOnce;
    body.append(piece.data(), count);
  }
  EXPECT_GE(copyRecordsAtOnce, 3);  // about 4 MB of blocks in pieces of 1 MiB
  const Decoded decoded = ReferenceDecode(old, blockSize, std::string("\x02\0\0\0\0", 5) + body);
  ASSERT_TRUE(decoded.valid);
  EXPECT_TRUE(decoded.file == fresh);
}

TEST(UpdateEncoder, WeakChecksumOfSignedBytes) {
  EXPECT_EQ(ComputeWeakChecksum("\x01\x02\x03\x04", 4), 1310730u);
  EXPECT_EQ(ComputeWeakChecksum("\xff", 1), 4294967295u);
}

TEST(UpdateEncoder, EqualWeakChecksumsPreferTheLowerBlockWhoseHashAgrees) {
  // Blocks 0 and 2 are identical ("xy").
  const std::string old = "xyQQxyZZ";
  const Stored stored = DescribeStored(old, 2, 16, 5);
  UpdateInfo info;
  ASSERT_TRUE(Parse(info, stored.xml, stored.table));
  std::mt19937 random(1);
  const Decoded decoded = ReferenceDecode(old, 2, EncodeBody(info, "ZZxy", random));
  ASSERT_TRUE(decoded.valid);
  EXPECT_EQ(decoded.file, "ZZxy");
  const std::string body = EncodeBody(info, "ZZxy", random);
  // ZZ is block 3; then the quick test tries block 4 (none), so "xy" takes block 0.
  EXPECT_EQ(ReadBE(body, 9 + 1), 3u);
  EXPECT_EQ(ReadBE(body, 18 + 1), 0u);
  // After block 1 the quick test takes block 2 before the chain offers block 0.
  const std::string run = EncodeBody(info, "QQxy", random);
  ASSERT_EQ(run.size(), 9u + 9u);
  EXPECT_EQ(ReadBE(run, 9 + 1), 1u);
  EXPECT_EQ(ReadBE(run, 9 + 5), 2u);
}

TEST(UpdateEncoder, UnusableUpdateInformationIsRefused) {
  const Stored good = DescribeStored("0123456789", 4, 4, 3);
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"<blocksize>4</blocksize>", "<blocksize>0</blocksize>"},
      {"<blocksize>4</blocksize>", "<blocksize>-4</blocksize>"},
      {"<blocksize>4</blocksize>", "<blocksize>999999999</blocksize>"},
      {"<blocksize>4</blocksize>", "<blocksize>x</blocksize>"},
      {"<blocksize>4</blocksize>", ""},
      {"<hashsize>4</hashsize>", "<hashsize>0</hashsize>"},
      {"<hashsize>4</hashsize>", "<hashsize>17</hashsize>"},
      {"<hashsize>4</hashsize>", ""},
      {"<numblocks>3</numblocks>", "<numblocks>-1</numblocks>"},
      {"<numblocks>3</numblocks>", "<numblocks>4</numblocks>"},
      {"<numblocks>3</numblocks>", ""},
      {"<filesize>10</filesize>", "<filesize>-10</filesize>"},
      {"<filesize>10</filesize>", ""},
      {"<updateinfo>", "<updateInfo>"},
  };
  for (const Case& c : cases) {
    std::string xml = good.xml;
    const size_t at = xml.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    xml.replace(at, std::strlen(c.from), c.to);
    if (std::string(c.to) == "<updateInfo>") xml.replace(xml.rfind("updateinfo"), 10, "updateInfo");
    UpdateInfo info;
    EXPECT_FALSE(Parse(info, xml, good.table)) << c.to;
  }
  UpdateInfo info;
  EXPECT_FALSE(Parse(info, good.xml, good.table.substr(1)));
  EXPECT_TRUE(Parse(info, good.xml, good.table + "xyz"));  // a partial record past the end is dropped
  EXPECT_TRUE(info.VerifyBlock(2, "89", 2));
  EXPECT_FALSE(info.VerifyBlock(2, "88", 2));
}

// Numbers may stand on lines of their own; anything else beside them is
// still refused.
TEST(UpdateEncoder, NumbersWithWhiteSpaceAroundThemAreRead) {
  const Stored good = DescribeStored("0123456789", 4, 4, 3);
  struct Case {
    const char* from;
    const char* to;
    bool parses;
  } cases[] = {
      {"<blocksize>4</blocksize>", "<blocksize>4\n</blocksize>", true},
      {"<blocksize>4</blocksize>", "<blocksize>\n\t 4 \r\n</blocksize>", true},
      {"<filesize>10</filesize>", "<filesize>\n10\n</filesize>", true},
      {"<numblocks>3</numblocks>", "<numblocks> 3</numblocks>", true},
      {"<hashsize>4</hashsize>", "<hashsize>4 </hashsize>", true},
      {"<hashseed>", "<hashseed>\n", true},
      {"<blocksize>4</blocksize>", "<blocksize>4 4</blocksize>", false},
      {"<blocksize>4</blocksize>", "<blocksize> </blocksize>", false},
      {"<blocksize>4</blocksize>", "<blocksize>4kb</blocksize>", false},
      {"<blocksize>4</blocksize>", "<blocksize>\v4</blocksize>", false},
  };
  for (const Case& c : cases) {
    std::string xml = good.xml;
    const size_t at = xml.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    xml.replace(at, std::strlen(c.from), c.to);
    UpdateInfo info;
    EXPECT_EQ(c.parses, Parse(info, xml, good.table)) << c.to;
    if (c.parses) {
      EXPECT_EQ(info.blockSize, 4) << c.to;
      EXPECT_EQ(info.fileSize, 10) << c.to;
      EXPECT_TRUE(info.VerifyBlock(2, "89", 2)) << c.to;  // the seed was read right
    }
  }
}

}  // namespace
