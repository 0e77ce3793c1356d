#include "onlinedisk/types/NetworkTransfer.h"

#include <cerrno>
#include <cstring>

#include "core/ZVException.h"
#include "onlinedisk/types/ActiveOperation.h"

void OnNetworkReadData(char* data, uint32_t length, const ZorvikReadProgress& storage) {
  auto* context = static_cast<NetworkReadContext*>(storage.context);
  ZV_ASSERT(context != nullptr && context->operation != nullptr);
  ActiveOperation* operation = context->operation;
  operation->DecryptData(data, length);
  if (operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
  if (context->consumer != nullptr) {
    ZorvikReadProgress record;
    record.transferSize = storage.transferSize;
    record.totalSize = storage.totalSize;
    record.context = context->consumerData;
    try {
      context->consumer(data, length, record);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }
  context->bytesReceived += length;
  context->length = storage.totalSize;
  operation->progress += length;
  if (storage.totalSize != -1) operation->maxProgress = storage.totalSize;
  if (context->cacheFile != nullptr && length > 0 && std::fwrite(data, length, 1, context->cacheFile) != 1) {
    const int error = errno;
    ZV_THROW(xFileWriteFailed, "Failed to write to cache file (%d): %s", error, std::strerror(error));
  }
}

bool OnNetworkWriteFileGetData(char* buffer, uint32_t& length, uint32_t capacity, void* contextData) {
  auto* context = static_cast<NetworkWriteContext*>(contextData);
  ZV_ASSERT(context != nullptr && context->operation != nullptr && context->source != nullptr);
  ActiveOperation* operation = context->operation;
  if (operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
  uint32_t count = 0;
  try {
    if (!context->source(buffer, count, capacity, context->sourceData)) return false;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  ZV_ASSERT(count <= capacity);
  if (context->cacheFile != nullptr && count > 0) {
    const size_t written = std::fwrite(buffer, count, 1, context->cacheFile);
    if (written != 1) {
      const int error = errno;
      ZV_THROW(xFileWriteFailed, "Failed to write to cache file (%d, %d, %d, %d)", count,
               static_cast<int32_t>(written), capacity, error);
    }
  }
  if (count > 0) operation->digest.Update(buffer, count);
  operation->progress += count;
  operation->EncryptData(buffer, count);
  context->bytesSent += count;
  length = count;
  return true;
}
