#include "core/SimpleEventQueue.h"

#include <cstring>

namespace {

constexpr const char* kEventHead = "<event type=\"";
constexpr const char* kEventMiddle = "\">";
constexpr const char* kEventTail = "</event>";

}  // namespace

void SimpleEventQueue::Append(const char* type, const char* content, bool skipDuplicate) {
  if (type == nullptr) type = "";
  if (content == nullptr) content = "";
  CStr text;
  const size_t typeLength = std::strlen(type);
  const size_t contentLength = std::strlen(content);
  text.Reserve(static_cast<uint32_t>(typeLength + contentLength + 24));
  text.Append(kEventHead);
  text.Append(type, typeLength);
  text.Append(kEventMiddle);
  text.Append(content, contentLength);
  text.Append(kEventTail);

  ZFastMutexLock hold(lock_);
  if (skipDuplicate) {
    for (int32_t i = head_; i < texts_.GetCount(); ++i) {
      if (*texts_.GetAt(i) == text) return;
    }
  }
  Queue(text);
}

CStr SimpleEventQueue::BeginEvent(const char* type) {
  CStr text(kEventHead);
  text.Append(type == nullptr ? "" : type);
  text.Append(kEventMiddle);
  return text;
}

void SimpleEventQueue::AppendBegun(CStr& text) {
  text.Append(kEventTail);
  ZFastMutexLock hold(lock_);
  Queue(text);
}

void SimpleEventQueue::Queue(const CStr& text) {
  texts_.Add(text);
  total_ += text.Length();
  while (limit_ > 0 && total_ > limit_ && head_ < texts_.GetCount()) DropOldest();
  Compact();
}

CStr SimpleEventQueue::Drain() {
  CStr result;
  ZFastMutexLock hold(lock_);
  if (head_ < texts_.GetCount() && texts_.GetAt(head_)->Length() > static_cast<size_t>(kDrainLimit)) {
    result = *texts_.GetAt(head_);
    DropOldest();
    Compact();
    return result;
  }
  result.Reserve(kDrainLimit + 1);
  while (head_ < texts_.GetCount()) {
    CStr* oldest = texts_.GetAt(head_);
    if (!result.IsEmpty() && result.Length() + oldest->Length() > static_cast<size_t>(kDrainLimit)) break;
    result.Append(*oldest);
    DropOldest();
  }
  Compact();
  return result;
}

void SimpleEventQueue::DropOldest() {
  CStr* oldest = texts_.GetAt(head_);
  total_ -= oldest->Length();
  delete oldest;
  texts_.SetAt(head_, nullptr);
  ++head_;
}

void SimpleEventQueue::Compact() {
  if (head_ == 0) return;
  if (head_ == texts_.GetCount()) {
    texts_.RemoveAll();  // every slot is empty already
    head_ = 0;
  } else if (head_ * 2 >= texts_.GetCount()) {
    texts_.RemoveFront(head_);  // deletes nothing: the slots are null
    head_ = 0;
  }
}

int32_t SimpleEventQueue::GetQueuedCount() {
  ZFastMutexLock hold(lock_);
  return texts_.GetCount() - head_;
}

int64_t SimpleEventQueue::GetQueuedBytes() {
  ZFastMutexLock hold(lock_);
  return total_;
}
