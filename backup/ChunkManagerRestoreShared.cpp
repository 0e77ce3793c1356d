// The chunk manager's restore reads for the threads that write a restore's
// files: chunk bodies shared between them, records decoded with each
// thread's own codec, and the pins that keep the chunk files they still
// read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "backup/ChunkManager.h"
#include "core/ZorvikPort.h"

// Spare buffers of chunk bodies, largest kept first come; any thread.
struct ChunkManager::BodyPool {
  static constexpr size_t kSpare = 8;
  static constexpr size_t kRounding = 256 * 1024;
  using Buffer = std::pair<std::unique_ptr<char[]>, size_t>;  // bytes, capacity

  std::mutex lock;
  std::vector<Buffer> spare;

  Buffer Take(size_t size) {
    {
      std::lock_guard<std::mutex> hold(lock);
      for (auto it = spare.begin(); it != spare.end(); ++it) {
        if (it->second >= size) {
          Buffer found = std::move(*it);
          spare.erase(it);
          return found;
        }
      }
    }
    const size_t capacity = (size + kRounding - 1) / kRounding * kRounding;
    return {std::unique_ptr<char[]>(new char[capacity]), capacity};
  }
  void Give(Buffer buffer) {
    std::lock_guard<std::mutex> hold(lock);
    if (spare.size() < kSpare) spare.push_back(std::move(buffer));
  }
};

struct ChunkManager::ChunkBody {
  BodyPool::Buffer buffer;
  std::shared_ptr<BodyPool> pool;
  const char* bytes = nullptr;
  size_t size = 0;
  ChunkBody() = default;
  ChunkBody(const ChunkBody&) = delete;
  ChunkBody& operator=(const ChunkBody&) = delete;
  ~ChunkBody() {
    if (pool != nullptr && buffer.first != nullptr) pool->Give(std::move(buffer));
  }
};

// Reads the chunk file at path whole; throws what reading it would.
std::shared_ptr<const ChunkManager::ChunkBody> ChunkManager::ReadChunkBody(const CStr& path,
                                                                           const std::shared_ptr<BodyPool>& pool) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    ZV_THROW(xFileOpenFailed, "Failed to open Chunk file during restoration: %!.  Error = %! (%d)", path,
             FormatSystemError(error), error);
  }
  auto chunk = std::make_shared<ChunkBody>();
  struct stat status {};
  int error = 0;
  if (fstat(fd, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode) || status.st_size > static_cast<off_t>(UINT32_MAX - 1)) {
    error = EINVAL;
  } else if (status.st_size > 0) {
    const size_t size = static_cast<size_t>(status.st_size);
    chunk->buffer = pool->Take(size);
    chunk->pool = pool;
    size_t done = 0;
    while (done < size) {
      const ssize_t got = read(fd, chunk->buffer.first.get() + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error = got < 0 ? errno : EIO;  // shorter than it was a moment ago
        break;
      }
      done += static_cast<size_t>(got);
    }
    chunk->bytes = chunk->buffer.first.get();
    chunk->size = size;
  }
  close(fd);
  if (error != 0) {
    ZV_THROW(xFileReadFailed, "Failed to read entire chunk file during restoration.  Error = %! (%d)",
             FormatSystemError(error), error);
  }
  return chunk;
}

CStr ChunkManager::ReadLocalChunkFile(int64_t chunkID) const {
  const std::shared_ptr<const ChunkBody> chunk =
      ReadChunkBody(GetLocalChunkPath(chunkID), std::make_shared<BodyPool>());
  return chunk->size > 0 ? CStr(chunk->bytes, chunk->size, 0) : CStr();
}

std::shared_ptr<const ChunkManager::ChunkBody> ChunkManager::LoadSharedChunk(int64_t chunkID) {
  std::unique_lock<std::mutex> hold(shared_.lock);
  for (;;) {
    auto found = std::find_if(shared_.bodies.begin(), shared_.bodies.end(),
                              [chunkID](const auto& entry) { return entry.first == chunkID; });
    if (found != shared_.bodies.end()) {
      shared_.bodies.splice(shared_.bodies.begin(), shared_.bodies, found);
      return found->second;
    }
    // One thread reads a chunk; the others wanting it wait for its body.
    if (std::find(shared_.loading.begin(), shared_.loading.end(), chunkID) == shared_.loading.end()) break;
    shared_.changed.wait(hold);
  }
  shared_.loading.push_back(chunkID);
  if (bodyPool_ == nullptr) bodyPool_ = std::make_shared<BodyPool>();
  const std::shared_ptr<BodyPool> pool = bodyPool_;
  hold.unlock();
  std::shared_ptr<const ChunkBody> body;
  try {
    body = ReadChunkBody(GetLocalChunkPath(chunkID), pool);
    if (hooks_.chunkFileLoaded) hooks_.chunkFileLoaded(chunkID);
  } catch (ZVException&) {
    hold.lock();
    shared_.loading.erase(std::find(shared_.loading.begin(), shared_.loading.end(), chunkID));
    hold.unlock();
    shared_.changed.notify_all();
    throw;
  }
  hold.lock();
  shared_.loading.erase(std::find(shared_.loading.begin(), shared_.loading.end(), chunkID));
  shared_.bodies.emplace_front(chunkID, body);
  if (shared_.bodies.size() > kSharedRestoreChunks) shared_.bodies.pop_back();
  hold.unlock();
  shared_.changed.notify_all();
  return body;
}

std::string_view ChunkManager::ReadBlockShared(int64_t chunkID, int64_t offset, int32_t length,
                                               ChunkRecordCodec& codec) {
  try {
    const std::shared_ptr<const ChunkBody> body = LoadSharedChunk(chunkID);
    return DecodeRecordOfChunk(chunkID, body->bytes, static_cast<int64_t>(body->size), offset, length, codec);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ChunkManager::ClearSharedChunks() {
  std::lock_guard<std::mutex> hold(shared_.lock);
  shared_.bodies.clear();
}

void ChunkManager::PinRestorationChunks(const std::vector<int64_t>& chunks) {
  for (int64_t id : chunks) ++pinned_[id];
}

void ChunkManager::UnpinRestorationChunks(const std::vector<int64_t>& chunks) {
  for (int64_t id : chunks) {
    const auto found = pinned_.find(id);
    if (found != pinned_.end() && --found->second <= 0) pinned_.erase(found);
  }
}
