// The chunk manager's restore reads for the threads that write a restore's
// files: chunk bodies shared between them, records decoded with each
// thread's own codec, and the pins that keep the chunk files they still
// read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "backup/ChunkManager.h"
#include "core/ZorvikPort.h"

struct ChunkManager::MappedChunk {
  const char* bytes = nullptr;
  size_t size = 0;
  MappedChunk() = default;
  MappedChunk(const MappedChunk&) = delete;
  MappedChunk& operator=(const MappedChunk&) = delete;
  ~MappedChunk() {
    if (size > 0) munmap(const_cast<char*>(bytes), size);
  }
};

// Maps the chunk file at path; throws what reading it would.
std::shared_ptr<const ChunkManager::MappedChunk> ChunkManager::MapChunkFile(const CStr& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    ZV_THROW(xFileOpenFailed, "Failed to open Chunk file during restoration: %!.  Error = %! (%d)", path,
             FormatSystemError(error), error);
  }
  auto chunk = std::make_shared<MappedChunk>();
  struct stat status {};
  int error = 0;
  if (fstat(fd, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode) || status.st_size > static_cast<off_t>(UINT32_MAX - 1)) {
    error = EINVAL;
  } else if (status.st_size > 0) {
    // Populated at once: one call instead of a fault per page.
    void* at = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) {
      error = errno;
    } else {
      chunk->bytes = static_cast<const char*>(at);
      chunk->size = static_cast<size_t>(status.st_size);
    }
  }
  close(fd);
  if (error != 0) {
    ZV_THROW(xFileReadFailed, "Failed to read entire chunk file during restoration.  Error = %! (%d)",
             FormatSystemError(error), error);
  }
  return chunk;
}

CStr ChunkManager::ReadLocalChunkFile(int64_t chunkID) const {
  const std::shared_ptr<const MappedChunk> chunk = MapChunkFile(GetLocalChunkPath(chunkID));
  return chunk->size > 0 ? CStr(chunk->bytes, chunk->size, 0) : CStr();
}

std::shared_ptr<const ChunkManager::MappedChunk> ChunkManager::LoadSharedChunk(int64_t chunkID) {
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
  hold.unlock();
  std::shared_ptr<const MappedChunk> body;
  try {
    body = MapChunkFile(GetLocalChunkPath(chunkID));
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

CStr ChunkManager::ReadBlockShared(int64_t chunkID, int64_t offset, int32_t length, ChunkRecordCodec& codec) {
  try {
    const std::shared_ptr<const MappedChunk> body = LoadSharedChunk(chunkID);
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
