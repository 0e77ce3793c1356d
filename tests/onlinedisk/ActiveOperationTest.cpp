#include "onlinedisk/types/ActiveOperation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "onlinedisk/types/NetworkTransfer.h"
#include "onlinedisk/types/OperationTypes.h"
#include "support/CaughtException.h"

namespace {

TEST(ActiveOperation, StartRegistersAndEndRemovesOnEveryPath) {
  ActiveOperationList list;
  {
    ActiveOperation first;
    first.Start(otRead, "/a", &list, 100);
    EXPECT_GT(first.operationID.load(), 0);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(first.startTime.load(), 100);
    first.End();
    first.End();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(first.ownerList, nullptr);
  }
  // A transfer that fails leaves nothing behind in the list.
  try {
    ActiveOperation failing;
    failing.Start(otWrite, "/b", &list, 100);
    EXPECT_EQ(list.GetCount(), 1);
    ZV_THROW_PLAIN(xFileWriteFailed);
  } catch (const ZVException&) {
  }
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(ActiveOperation, RestartDrawsANewIdAndDiscardsTheDigest) {
  ActiveOperationList list;
  ActiveOperation operation;
  operation.Start(otStartUpdate, "/f", &list, 100);
  const int32_t first = operation.operationID;
  operation.digest.Update("abc", 3);
  operation.progress = 5;
  operation.Restart(otWrite, 160);
  EXPECT_GT(operation.operationID.load(), first);
  EXPECT_EQ(operation.type.load(), otWrite);
  EXPECT_EQ(operation.startTime.load(), 160);
  EXPECT_EQ(operation.digest.GetTotalBytes(), 0u);
  EXPECT_EQ(operation.progress.load(), 5);
  EXPECT_EQ(list.GetCount(), 1);
  CStr digest;
  operation.digest.Finish(digest);
  EXPECT_EQ(digest, MD5Digest::kEmptyDigest);
}

TEST(ActiveOperation, IdsAreUniqueAcrossOperations) {
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(ActiveOperation::NextOperationID());
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_LT(ids[1], ids[2]);
  EXPECT_GE(ids[0], 1);
}

TEST(ActiveOperation, CipherKindsThisBuildCannotApplyStopTheTransfer) {
  ActiveOperation operation;
  char data[4] = {'a', 'b', 'c', 'd'};
  operation.EncryptData(data, 4);
  EXPECT_EQ(std::string(data, 4), "abcd");
  operation.cipherKind = kCipherAES256CTR;
  EXPECT_EQ(CaughtFrom([&] { operation.EncryptData(data, 4); }).GetCode(), ZVCode::xNotSupported);
  EXPECT_EQ(CaughtFrom([&] { operation.DecryptData(data, 4); }).GetCode(), ZVCode::xNotSupported);
}

// An upload source over a text, in blocks of at most `block` bytes.
struct TextSource {
  std::string text;
  size_t offset = 0;
  uint32_t block = 5;
  int32_t cancelAfter = -1;  // cancels the operation after that many blocks
  ActiveOperation* operation = nullptr;
  static bool Next(char* buffer, uint32_t& length, uint32_t capacity, void* data) {
    auto* self = static_cast<TextSource*>(data);
    if (self->offset >= self->text.size()) return false;
    if (self->cancelAfter-- == 0) self->operation->cancelled = true;
    length = static_cast<uint32_t>(std::min<size_t>({capacity, self->block, self->text.size() - self->offset}));
    self->text.copy(buffer, length, self->offset);
    self->offset += length;
    return true;
  }
};

std::string ReadBack(FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string content;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  return content;
}

TEST(NetworkTransfer, UploadFeedsCacheFileAndDigestTheSourceBytes) {
  const std::string text = "The quick brown fox & the lazy dog <32 bytes>";
  ActiveOperation operation;
  TextSource source{text};
  FILE* cache = std::tmpfile();
  ASSERT_NE(cache, nullptr);
  NetworkWriteContext context{&TextSource::Next, &source, cache, &operation};
  std::string sent;
  char buffer[16];
  uint32_t length = 0;
  while (OnNetworkWriteFileGetData(buffer, length, sizeof buffer, &context)) sent.append(buffer, length);
  EXPECT_EQ(sent, text);
  EXPECT_EQ(ReadBack(cache), text);
  EXPECT_EQ(context.bytesSent, static_cast<int64_t>(text.size()));
  EXPECT_EQ(operation.progress.load(), static_cast<int64_t>(text.size()));
  MD5Digest expected;
  expected.Update(text.data(), text.size());
  CStr want;
  CStr got;
  EXPECT_EQ(operation.digest.Finish(got), expected.Finish(want));
  std::fclose(cache);
}

TEST(NetworkTransfer, UploadFailsOnAShortCacheWriteAndOnCancel) {
  ActiveOperation operation;
  TextSource source{"0123456789"};
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  NetworkWriteContext context{&TextSource::Next, &source, full, &operation};
  char buffer[8];
  uint32_t length = 0;
  EXPECT_EQ(CaughtFrom([&] { OnNetworkWriteFileGetData(buffer, length, sizeof buffer, &context); }).GetCode(),
            ZVCode::xFileWriteFailed);
  std::fclose(full);

  TextSource cancelling{"0123456789", 0, 2, 1, &operation};
  NetworkWriteContext plain{&TextSource::Next, &cancelling, nullptr, &operation};
  EXPECT_TRUE(OnNetworkWriteFileGetData(buffer, length, sizeof buffer, &plain));
  EXPECT_TRUE(OnNetworkWriteFileGetData(buffer, length, sizeof buffer, &plain));  // cancelled while serving it
  EXPECT_EQ(CaughtFrom([&] { OnNetworkWriteFileGetData(buffer, length, sizeof buffer, &plain); }).GetCode(),
            ZVCode::xOperationAborted);
  EXPECT_EQ(cancelling.offset, 4u);  // the source was not asked again
}

struct Consumer {
  std::string received;
  std::vector<int64_t> totals;
  ActiveOperation* cancelAfterFirst = nullptr;
  static void Take(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
    auto* self = static_cast<Consumer*>(progress.context);
    self->received.append(data, length);
    self->totals.push_back(progress.totalSize);
    if (self->cancelAfterFirst != nullptr) self->cancelAfterFirst->cancelled = true;
    if (self->received == "fail") ZV_THROW_PLAIN(xFileReadFailed);
  }
};

TEST(NetworkTransfer, DownloadCountsCachesAndStopsBeforeTheConsumerSeesACancelledBlock) {
  ActiveOperation operation;
  Consumer consumer;
  consumer.cancelAfterFirst = &operation;
  FILE* cache = std::tmpfile();
  ASSERT_NE(cache, nullptr);
  NetworkReadContext context;
  context.consumer = &Consumer::Take;
  context.consumerData = &consumer;
  context.cacheFile = cache;
  context.operation = &operation;
  ZorvikReadProgress storage{8, 8, &context, 0};
  char first[] = "abcd";
  char second[] = "efgh";
  OnNetworkReadData(first, 4, storage);
  EXPECT_EQ(operation.progress.load(), 4);
  EXPECT_EQ(operation.maxProgress.load(), 8);
  EXPECT_EQ(context.bytesReceived, 4);
  EXPECT_EQ(context.length, 8);
  EXPECT_EQ(CaughtFrom([&] { OnNetworkReadData(second, 4, storage); }).GetCode(), ZVCode::xOperationAborted);
  EXPECT_EQ(consumer.received, "abcd");
  EXPECT_EQ(ReadBack(cache), "abcd");
  std::fclose(cache);

  // A consumer's failure passes through with the callback's frame added;
  // an unknown total leaves the maximum alone.
  ActiveOperation other;
  Consumer failing;
  NetworkReadContext plain;
  plain.consumer = &Consumer::Take;
  plain.consumerData = &failing;
  plain.operation = &other;
  char text[] = "fail";
  const ZVException e = CaughtFrom([&] { OnNetworkReadData(text, 4, ZorvikReadProgress{4, -1, &plain, 0}); });
  EXPECT_EQ(e.GetCode(), ZVCode::xFileReadFailed);
  EXPECT_NE(e.GetOrigin().next, nullptr);
  EXPECT_EQ(other.maxProgress.load(), 0);
}

TEST(NetworkTransfer, DownloadFailsOnAShortCacheWrite) {
  ActiveOperation operation;
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  NetworkReadContext context;
  context.cacheFile = full;
  context.operation = &operation;
  char data[] = "abcd";
  EXPECT_EQ(CaughtFrom([&] { OnNetworkReadData(data, 4, ZorvikReadProgress{4, 4, &context, 0}); }).GetCode(),
            ZVCode::xFileWriteFailed);
  std::fclose(full);
}

}  // namespace
