// The block cutter and the vault constants: block sizes by extension, the
// constants a vault's database key selects, where blocks end, and agreement
// with a byte-at-a-time cutter written here from the cutting rules, with its
// own fingerprint arithmetic (only core's polynomial arithmetic is shared).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "backup/BlockBackupConstants.h"
#include "backup/RabinBoundaryFunction.h"
#include "core/MD5Digest.h"
#include "core/RabinPolynomial.h"
#include "support/CaughtException.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Blocks = std::vector<Bytes>;

Bytes RandomBytes(std::mt19937_64& rng, size_t n) {
  Bytes v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// --- the reference cutter ----------------------------------------------------------------

// The fingerprint step one byte at a time: f = fp ^ U[leaving byte], then
// (f * x^8 + m) mod P, reduced with a table of h * x^64 mod P for the bits
// shifted out and one final subtraction of P.
class ReferenceFingerprint {
 public:
  ReferenceFingerprint() {
    constexpr uint64_t p = RabinPolynomial::kPolynomial;
    uint64_t leaving = 1;  // x^(8 * 127) mod P
    for (int i = 0; i < 8 * 127; ++i) leaving = RabinPolynomial::MultiplyMod(leaving, 2, p);
    for (uint64_t j = 0; j < 256; ++j) {
      u_[j] = RabinPolynomial::MultiplyMod(j, leaving, p);
      high_[j] = RabinPolynomial::Mod(j, 0, p);
    }
    Clear();
  }
  void Clear() {
    fingerprint_ = 0;
    std::fill(std::begin(window_), std::end(window_), 0);
  }
  uint64_t Slide(uint8_t m) {
    position_ = (position_ + 1) % 128;
    const uint8_t old = window_[position_];
    window_[position_] = m;
    const uint64_t f = fingerprint_ ^ u_[old];
    uint64_t r = ((f << 8) | m) ^ high_[f >> 56];
    if (r >> 63) r ^= RabinPolynomial::kPolynomial;
    fingerprint_ = r;
    return r;
  }

 private:
  uint64_t u_[256];
  uint64_t high_[256];
  uint64_t fingerprint_ = 0;
  uint8_t window_[128];
  int position_ = -1;
};

// The cutting rules, literally, one byte per step.
class ReferenceCutter {
 public:
  ReferenceCutter(int32_t minimum, int32_t average, int32_t maximum)
      : min_(minimum), avg_(average), max_(std::min(maximum, 1500000)) {}

  bool Feed(const uint8_t*& data, uint32_t& length) {
    if (carry_) MoveTail();
    while (static_cast<int32_t>(block_.size()) < min_ - 128 && length > 0) {  // unhashed prefix
      block_.push_back(*data++);
      --length;
    }
    while (length > 0) {
      if (static_cast<int32_t>(block_.size()) == max_) return true;
      const uint64_t f = fingerprint_.Slide(*data);
      block_.push_back(*data++);
      --length;
      const auto filled = static_cast<int32_t>(block_.size());
      if (f % static_cast<uint64_t>(avg_) == 4 && filled >= min_) return true;
      if (f % 512 == 4 && filled >= min_) candidate_ = filled;
    }
    return false;
  }
  Bytes TakeBlock() {
    if (carry_) MoveTail();
    Bytes out;
    if (static_cast<int32_t>(block_.size()) == max_ && candidate_ > 0) {
      out.assign(block_.begin(), block_.begin() + candidate_);
      carry_ = true;
    } else {
      out.swap(block_);
      block_.clear();
      candidate_ = 0;
    }
    fingerprint_.Clear();
    return out;
  }
  bool CarryPending() const { return carry_; }

 private:
  void MoveTail() {
    block_.erase(block_.begin(), block_.begin() + candidate_);
    candidate_ = 0;
    carry_ = false;
  }

  int32_t min_, avg_, max_;
  Bytes block_;
  int32_t candidate_ = 0;
  bool carry_ = false;
  ReferenceFingerprint fingerprint_;
};

// Piece sizes from 1 byte to 1 MiB, small ones as often as large ones.
size_t RandomPieceSize(std::mt19937_64& rng) {
  const int bits = static_cast<int>(rng() % 21);  // 2^0 .. 2^20
  return 1 + rng() % (size_t{1} << bits);
}

// Feeds the stream in the given pieces the way a backup does: TakeBlock
// after each Feed that answered true, once more at the end.
template <class Cutter, class Take>
Blocks CutStream(Cutter& cutter, const Bytes& data, const std::vector<size_t>& pieces, Take take) {
  Blocks blocks;
  size_t at = 0;
  for (size_t piece : pieces) {
    const uint8_t* p = data.data() + at;
    auto length = static_cast<uint32_t>(std::min(piece, data.size() - at));
    at += length;
    while (cutter.Feed(p, length)) blocks.push_back(take(cutter));
    EXPECT_EQ(length, 0u) << "Feed answered false with input left";
  }
  blocks.push_back(take(cutter));
  blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const Bytes& b) { return b.empty(); }), blocks.end());
  return blocks;
}

Bytes TakeFrom(RabinBoundaryFunction& cutter) {
  int32_t length = -1;
  const uint8_t* block = cutter.TakeBlock(length);
  return Bytes(block, block + length);
}

Blocks Cut(RabinBoundaryFunction& cutter, const Bytes& data, const std::vector<size_t>& pieces) {
  return CutStream(cutter, data, pieces, TakeFrom);
}

Blocks CutWhole(int32_t minimum, int32_t average, int32_t maximum, const Bytes& data) {
  auto cutter = std::make_unique<RabinBoundaryFunction>();
  cutter->SetParameters(minimum, average, maximum);
  cutter->Reset();
  return Cut(*cutter, data, {data.size()});
}

std::vector<size_t> Lengths(const Blocks& blocks) {
  std::vector<size_t> out;
  for (const Bytes& b : blocks) out.push_back(b.size());
  return out;
}

Bytes Joined(const Blocks& blocks) {
  Bytes out;
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// --- constants ---------------------------------------------------------------------------------

TEST(BlockBackupConstants, MediaExtensionsGetLargeBlocksIgnoringCase) {
  const BlockBackupConstantsV3 constants;
  const char* media[] = {"jpg", "jpeg", "gif", "png", "dng", "crw", "cr2", "tif", "tiff", "mos", "raf",
                         "k25", "kdc",  "dcr", "pxn", "mef", "mrw", "nef", "orf", "raw",  "pef", "srf",
                         "sr2", "arw",  "mp3", "m4a", "wma", "flac", "ogg", "wav", "mpg", "mpeg", "mp4",
                         "m4v", "wmv",  "avi", "mov", "zip", "7z",  "gz",  "bz2", "dmg", "rar"};
  ASSERT_EQ(std::size(media), 43u);
  for (const char* extension : media) {
    std::string upper(extension);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(constants.IsMediaExtension(extension)) << extension;
    EXPECT_TRUE(constants.IsMediaExtension(upper.c_str())) << upper;
  }
  for (const char* other : {"", "jp", "jpgx", "7", "txt", "tar", "a", "zzz", "000"}) {
    EXPECT_FALSE(constants.IsMediaExtension(other)) << other;
  }

  struct Case {
    const char* fileName;
    int32_t minimum, average, maximum;
  };
  const Case cases[] = {
      {"PHOTO.JPG", 231936, 272384, 1412608}, {"archive.tar.GZ", 231936, 272384, 1412608},
      {"name.", 14843, 17432, 90406},         {"README", 14843, 17432, 90406},
      {"notes.txt", 14843, 17432, 90406},     {"jpg", 14843, 17432, 90406},
  };
  const BlockBackupConstantsV1 v1;
  for (const Case& c : cases) {
    for (const BlockBackupConstants* k : {static_cast<const BlockBackupConstants*>(&v1),
                                          static_cast<const BlockBackupConstants*>(&constants)}) {
      const BlockParameters p = k->GetBlockParameters(GetBlockExtension(c.fileName));
      EXPECT_EQ(p.minimum, c.minimum) << c.fileName;
      EXPECT_EQ(p.average, c.average) << c.fileName;
      EXPECT_EQ(p.maximum, c.maximum) << c.fileName;
    }
  }
}

TEST(BlockBackupConstants, DatabaseKeyAndSizeChooseTheVersion) {
  const BlockBackupConstantsV1 v1;
  const BlockBackupConstantsV2 v2;
  const BlockBackupConstantsV3 v3;
  constexpr int64_t kTwoGiB = int64_t{2147483648};
  constexpr int64_t kTwoTiB = int64_t{2199023255552};
  struct Case {
    const char* what;
    int32_t stored;
    int64_t size;
    int32_t keyValue;
    bool store;
    int32_t version;  // GetVersion of the chosen constants
  };
  const Case cases[] = {
      {"missing key", 0, 0, 2, true, 1},
      {"missing key, large database", 0, kTwoGiB * 4, 2, true, 1},
      {"1, small database", 1, 1000, 1, false, 0},
      {"1, just below 2 GiB", 1, kTwoGiB - 1, 1, false, 0},
      {"1, 3,000,000,000 bytes", 1, 3000000000, 3, true, 2},
      {"2, small database", 2, 1000, 2, false, 1},
      {"2, at 2 TiB less one", 2, kTwoTiB - 1, 2, false, 1},
      {"3", 3, 1000, 3, false, 2},
      {"unknown value", 7, 1000, 7, false, 2},
      {"negative value", -1, 1000, -1, false, 2},
  };
  for (const Case& c : cases) {
    const BlockBackupConstantsChoice choice = ChooseBlockBackupConstants(c.stored, c.size, v1, v2, v3);
    EXPECT_EQ(choice.keyValue, c.keyValue) << c.what;
    EXPECT_EQ(choice.storeKey, c.store) << c.what;
    ASSERT_NE(choice.constants, nullptr) << c.what;
    EXPECT_EQ(choice.constants->GetVersion(), c.version) << c.what;
  }
  EXPECT_EQ(ChooseBlockBackupConstants(1, 1000, v1, v2, v3).constants, &v1);
  EXPECT_EQ(ChooseBlockBackupConstants(0, 1000, v1, v2, v3).constants, &v2);

  // Moving to V3 needs a database V3 still supports.
  for (int32_t stored : {1, 2}) {
    const ZVException e = CaughtFrom([&] { ChooseBlockBackupConstants(stored, kTwoTiB, v1, v2, v3); });
    EXPECT_EQ(e.GetCode(), 89);
    EXPECT_STREQ(e.GetErrorDetails().c_str(), "dbSize < backupConstantsV3.GetMaxDbSizeSupported()");
  }
}

// --- where blocks end ------------------------------------------------------------------------

TEST(RabinBoundaryFunction, SetParametersCapsTheMaximumAndRefusesAZeroModulus) {
  RabinBoundaryFunction cutter;
  EXPECT_EQ(cutter.GetMinSize(), 1);
  EXPECT_EQ(cutter.GetAvgSize(), 1024);
  EXPECT_EQ(cutter.GetMaxSize(), 2048);
  EXPECT_EQ(cutter.SetParameters(14843, 17432, 2000000), 1500000);
  EXPECT_EQ(cutter.GetMaxSize(), 1500000);
  EXPECT_EQ(cutter.SetParameters(231936, 272384, 1412608), 1412608);
  EXPECT_EQ(CaughtFrom([&] { cutter.SetParameters(10, 0, 100); }).GetCode(), 89);
}

TEST(RabinBoundaryFunction, BlockEndsFollowTheRules) {
  std::mt19937_64 rng(11);
  // Shorter than minSize: one block, taken at the end.
  const Bytes shortStream = RandomBytes(rng, 14000);
  EXPECT_EQ(Lengths(CutWhole(14843, 17432, 90406, shortStream)), std::vector<size_t>{14000});

  // No boundary and no fallback position (zeros fingerprint to 0): cuts at
  // exactly maxSize.
  const Bytes zeros(90406 * 2 + 5, 0);
  EXPECT_EQ(Lengths(CutWhole(14843, 17432, 90406, zeros)), (std::vector<size_t>{90406, 90406, 5}));

  // No boundary (the modulus is far too large) but fallback positions: each
  // block ends at the last one at or after minSize, and what follows it
  // starts the next block.
  const Bytes data = RandomBytes(rng, 6000);
  const Blocks blocks = CutWhole(300, 1 << 30, 2000, data);
  ReferenceFingerprint fingerprint;
  size_t lastCandidate = 0;
  for (size_t i = 0; i < 2000; ++i) {
    const uint64_t f = fingerprint.Slide(data[i]);
    if (i + 1 >= 300 && f % 512 == 4) lastCandidate = i + 1;
  }
  ASSERT_GT(lastCandidate, 300u);
  ASSERT_LT(lastCandidate, 2000u);
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].size(), lastCandidate);
  EXPECT_TRUE(std::equal(blocks[1].begin(), blocks[1].end(), data.begin() + static_cast<ptrdiff_t>(lastCandidate)));
  EXPECT_EQ(Joined(blocks), data);
}

TEST(RabinBoundaryFunction, EveryByteComesOutAlsoWhenAStreamEndsAtAFullBlock) {
  // A stream that ends exactly at maxSize with a fallback position: the
  // tail after it must still be handed out by the one TakeBlock at the end.
  std::mt19937_64 rng(12);
  const Bytes data = RandomBytes(rng, 8000);
  for (size_t length : {1999u, 2000u, 2001u, 3999u, 4000u, 6000u}) {
    const Bytes stream(data.begin(), data.begin() + static_cast<ptrdiff_t>(length));
    for (size_t piece : {length, size_t{1}, size_t{7}, size_t{1000}}) {
      RabinBoundaryFunction cutter;
      cutter.SetParameters(300, 1 << 30, 2000);
      cutter.Reset();
      std::vector<size_t> pieces((length + piece - 1) / piece, piece);
      const Blocks blocks = Cut(cutter, stream, pieces);
      EXPECT_EQ(Joined(blocks), stream) << length << " in pieces of " << piece;
      for (const Bytes& b : blocks) EXPECT_LE(b.size(), 2000u);
    }
  }
}

TEST(RabinBoundaryFunction, MinimumAboveTheMaximumStaysInsideTheBuffer) {
  // The unhashed prefix would run past the block buffer if it followed
  // minSize alone.
  RabinBoundaryFunction cutter;
  EXPECT_EQ(cutter.SetParameters(2000000, 17432, 2000000), 1500000);
  cutter.Reset();
  const Bytes zeros(3100000, 0);
  EXPECT_EQ(Lengths(Cut(cutter, zeros, {zeros.size()})), (std::vector<size_t>{1500000, 1500000, 100000}));
}

TEST(RabinBoundaryFunction, ResetForgetsTheBlockAndItsCarriedTail) {
  std::mt19937_64 rng(13);
  const Bytes data = RandomBytes(rng, 2000);
  RabinBoundaryFunction cutter;
  cutter.SetParameters(300, 1 << 30, 2000);
  cutter.Reset();
  const uint8_t* p = data.data();
  uint32_t length = 2000;
  ASSERT_TRUE(cutter.Feed(p, length));
  const Bytes front = TakeFrom(cutter);
  ASSERT_LT(front.size(), 2000u);  // a tail is carried
  cutter.Reset();
  EXPECT_TRUE(TakeFrom(cutter).empty());

  // After a Reset the next file cuts as a fresh cutter does.
  const Bytes next = RandomBytes(rng, 50000);
  EXPECT_EQ(Cut(cutter, next, {next.size()}), CutWhole(300, 1 << 30, 2000, next));
}

TEST(RabinBoundaryFunction, AgreesWithTheReferenceInPiecesOfAnySize) {
  struct Case {
    const char* what;
    int32_t minimum, average, maximum;
    size_t streamLength;
  };
  const Case cases[] = {
      {"small blocks", 14843, 17432, 90406, 2 << 20},
      {"media blocks", 231936, 272384, 1412608, 3 << 20},
      {"short blocks", 300, 700, 2000, 1 << 20},
      {"fallback cuts only", 300, 1 << 30, 2000, 1 << 20},
      {"minimum below the window", 100, 1000, 150, 1 << 19},
      {"modulus below the remainder", 1, 3, 700, 1 << 19},
  };
  std::mt19937_64 rng(14);
  for (const Case& c : cases) {
    Bytes data = RandomBytes(rng, c.streamLength);
    // A long zero run: forced cuts in the middle of the stream.
    std::fill(data.begin() + 1000, data.begin() + 1000 + std::min<ptrdiff_t>(c.maximum * 2 + 77, 400000), 0);

    ReferenceCutter reference(c.minimum, c.average, c.maximum);
    const Blocks expected =
        CutStream(reference, data, std::vector<size_t>(data.size(), 1), [](ReferenceCutter& r) { return r.TakeBlock(); });
    ASSERT_EQ(Joined(expected), data) << c.what;

    for (int round = 0; round < 3; ++round) {
      std::vector<size_t> pieces;
      for (size_t total = 0; total < data.size();) {
        pieces.push_back(round == 0 ? data.size() : RandomPieceSize(rng));
        total += pieces.back();
      }
      RabinBoundaryFunction cutter;
      cutter.SetParameters(c.minimum, c.average, c.maximum);
      cutter.Reset();
      const Blocks blocks = Cut(cutter, data, pieces);
      ASSERT_EQ(Lengths(blocks), Lengths(expected)) << c.what << ", round " << round;
      ASSERT_EQ(blocks, expected) << c.what << ", round " << round;
    }
  }
}

TEST(RabinBoundaryFunction, AnInsertedByteChangesAtMostTwoBlocks) {
  std::mt19937_64 rng(15);
  const Bytes data = RandomBytes(rng, 10 << 20);
  Bytes shifted = data;
  shifted.insert(shifted.begin() + 1234, 0x5a);

  const auto digests = [](const Blocks& blocks) {
    std::vector<std::string> out;
    for (const Bytes& b : blocks) {
      MD5Digest md5;
      md5.Update(b.data(), b.size());
      CStr hex;
      out.emplace_back(md5.Finish(hex).c_str());
    }
    return out;
  };
  const std::vector<std::string> before = digests(CutWhole(14843, 17432, 90406, data));
  const std::vector<std::string> after = digests(CutWhole(14843, 17432, 90406, shifted));
  ASSERT_GT(before.size(), 100u);
  const std::set<std::string> known(before.begin(), before.end());
  const auto changed = std::count_if(after.begin(), after.end(), [&](const std::string& d) { return !known.count(d); });
  EXPECT_LE(changed, 2);
  EXPECT_GE(changed, 1);
}

}  // namespace
