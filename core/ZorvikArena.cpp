#include "core/ZorvikArena.h"

#include <cstdlib>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikMemoryBudget.h"

void* ZorvikArena::Alloc(int32_t n) {
  if (n < 0) return nullptr;
  if (current_ == nullptr || bytesLeft_ < n) {
    int64_t size = blockSize_ < n ? int64_t{3} * n : blockSize_;
    // A request too large to triple within the block size field or the
    // limit still gets a block of its own size.
    if (size > INT32_MAX || !WithinLimit(size)) size = n;
    // A budget shared with others may still have room for the request alone.
    // Only a block of the usual size or of the request's own size waits for
    // room; a larger one is tried only while there is room.
    if (!AddBlock(static_cast<int32_t>(size), size == n || size <= blockSize_) && (size == n || !AddBlock(n))) {
      return nullptr;
    }
  }
  char* piece = current_->fill;
  current_->fill += n;
  bytesLeft_ -= n;
  last_ = piece;
  return piece;
}

void* ZorvikArena::AllocExact(int32_t n) {
  if (n <= blockSize_ || (current_ != nullptr && bytesLeft_ >= n)) return Alloc(n);
  if (!AddBlock(n)) return nullptr;
  return Alloc(n);
}

void* ZorvikArena::AllocAligned(int32_t n, int32_t alignment) {
  if (n < 0 || alignment < 1 || alignment > 8 || (alignment & (alignment - 1)) != 0) return nullptr;
  const auto padding = [&]() {
    const uintptr_t misfit = reinterpret_cast<uintptr_t>(current_->fill) & static_cast<uintptr_t>(alignment - 1);
    return misfit == 0 ? 0 : alignment - static_cast<int32_t>(misfit);
  };
  if (current_ == nullptr || bytesLeft_ - padding() < n) {
    const int64_t padded = int64_t{n} + alignment - 1;
    if (padded > INT32_MAX) return nullptr;
    const int64_t size = blockSize_ < padded ? int64_t{3} * padded : blockSize_;
    if (!AddBlock(size > INT32_MAX ? static_cast<int32_t>(padded) : static_cast<int32_t>(size))) return nullptr;
  }
  const int32_t skip = padding();
  current_->fill += skip;
  bytesLeft_ -= skip;
  return Alloc(n);
}

const char* ZorvikArena::AddString(const char* text) {
  static const char kEmpty[1] = {0};
  if (text == nullptr) return kEmpty;
  const size_t length = std::strlen(text);
  if (length >= INT32_MAX) return nullptr;
  auto* copy = static_cast<char*>(Alloc(static_cast<int32_t>(length + 1)));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

const char* ZorvikArena::CopyString(const CStr& s) {
  const uint32_t length = s.Length();
  if (length >= INT32_MAX) return nullptr;
  auto* copy = static_cast<char*>(Alloc(static_cast<int32_t>(length + 1)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s.c_str(), length);
  copy[length] = 0;
  return copy;
}

void ZorvikArena::SetBudget(ZorvikMemoryBudget* budget) {
  ZV_ASSERT(head_ == nullptr);
  budget_ = budget;
}

void ZorvikArena::SetShare(ZorvikMemoryShare* share) {
  ZV_ASSERT(head_ == nullptr);
  share_ = share;
}

bool ZorvikArena::AddBlock(int32_t n, bool mayWait) {
  if (n < 0 || !WithinLimit(n)) return false;
  const int64_t bytes = static_cast<int64_t>(sizeof(Block)) + n;
  if (share_ != nullptr && !(mayWait ? share_->Take(bytes) : share_->TryTake(bytes))) return false;
  if (budget_ != nullptr && !budget_->TryTake(bytes)) return false;
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + static_cast<size_t>(n)));
  if (block == nullptr) {
    if (share_ != nullptr) share_->Give(bytes);
    if (budget_ != nullptr) budget_->Give(bytes);
    return false;
  }
  block->next = nullptr;
  block->fill = block->Data();
  block->size = n;
  if (current_ != nullptr) {
    current_->next = block;
  } else {
    head_ = block;
  }
  current_ = block;
  bytesLeft_ = n;
  totalBytes_ += static_cast<int64_t>(sizeof(Block)) + n;
  return true;
}

void ZorvikArena::FreeAll() {
  Block* block = head_;
  while (block != nullptr) {
    Block* next = block->next;
    std::free(block);
    block = next;
  }
  head_ = nullptr;
  current_ = nullptr;
  last_ = nullptr;
  bytesLeft_ = 0;
  if (budget_ != nullptr) budget_->Give(totalBytes_);
  if (share_ != nullptr) share_->Give(totalBytes_);
  totalBytes_ = 0;
}

int32_t ZorvikArena::GetCurrentBlockSize() const { return current_ != nullptr ? current_->size : 0; }

int32_t ZorvikArena::GetBlockCount() const {
  int32_t blocks = 0;
  for (const Block* block = head_; block != nullptr; block = block->next) ++blocks;
  return blocks;
}
