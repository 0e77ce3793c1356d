#include "monitor/model/ZVMExceptionList.h"

#include <algorithm>

#include "core/ZorvikTrace.h"

CStr ExceptionSecondLine(const ZVException& e) {
  if (e.GetCodeString().IsEmpty() && e.GetErrorDetails().IsEmpty()) return CStr();
  if (e.GetCode() == ZVCode::xConsistencyCheck) return e.GetErrorDetails();
  return CStrFormat("%s - %s", e.GetCodeString(), e.GetErrorDetails());
}

bool ZVMExceptionList::Add(std::unique_ptr<ZVMExceptionData> entry) {
  const int32_t activity = entry->exception.GetActivityID();
  bool dropped = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_front(std::move(entry));
    if (activity > 0) {
      auto older = std::find_if(entries_.begin() + 1, entries_.end(),
                                [&](const auto& e) { return e->exception.GetActivityID() == activity; });
      if (older != entries_.end()) entries_.erase(older);
    }
    if (entries_.size() > kMaxEntries) {
      entries_.pop_back();
      dropped = true;
    }
  }
  if (dropped) ZTRACE(4, "Error list full: the oldest entry was dropped");
  added_.store(true);
  return !changePending_.exchange(true);
}

bool ZVMExceptionList::Clear(int32_t activityID) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const auto& e) { return e->exception.GetActivityID() == activityID; });
    if (found == entries_.end()) return false;
    entries_.erase(found);
  }
  return !changePending_.exchange(true);
}

void ZVMExceptionList::ClearAll() {
  std::deque<std::unique_ptr<ZVMExceptionData>> gone;
  std::lock_guard<std::mutex> hold(lock_);
  gone.swap(entries_);
}

size_t ZVMExceptionList::TakeChange() {
  changePending_.store(false);
  return Count();
}

size_t ZVMExceptionList::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

bool ZVMExceptionList::WithEntry(size_t row, const std::function<void(const ZVMExceptionData&)>& visit) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (row >= entries_.size()) return false;
  visit(*entries_[row]);
  return true;
}

CStr ZVMExceptionList::Describe(int64_t index) const {
  CStr text;
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t row = 0; row < entries_.size(); ++row) {
    if (index >= 0 && static_cast<size_t>(index) != row) continue;
    const ZVMExceptionData& entry = *entries_[row];
    text.Append(ZVException::GetDescription(entry.severity, &entry.exception, entry.text.c_str()));
    text.Append("\r\n");
  }
  return text;
}
