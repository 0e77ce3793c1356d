// The entries of the main window's error list: every failure, warning and
// message reported in the monitor process, newest first, with the text it
// was reported with. The list box (monitor/ZVMErrorBox) shows them.
//
// Reports come from any thread (the trace log's exception report runs on
// the thread that reported), so adding and clearing only change the locked
// entries and tell the caller whether an errors-changed event must be
// posted; the GUI thread takes that event with TakeChange and repaints.
//
// Invariants:
//   1. At most one entry per positive activity id (a newer entry replaces
//      the older one of its activity); ids of 0 or less accumulate.
//   2. At most kMaxEntries entries: the oldest goes when one more arrives.
//   3. At most one errors-changed event is pending: Add and Clear answer
//      true only when none was, and TakeChange marks it taken before it
//      reads the count, so a change after that posts again.
//   4. Every access to the entries holds the list's lock; the lock is never
//      held while a dialog is shown or an event is handled.
#ifndef ZORVIK_MONITOR_MODEL_ZVMEXCEPTIONLIST_H
#define ZORVIK_MONITOR_MODEL_ZVMEXCEPTIONLIST_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/CStr.h"
#include "core/ZVException.h"

// One entry: severity 0 information, 1 warning, 2 error.
struct ZVMExceptionData {
  ZVMExceptionData(int32_t entrySeverity, const ZVException& reported, const CStr& leadingText)
      : severity(entrySeverity), exception(reported), text(leadingText) {}

  int32_t severity;
  ZVException exception;  // a deep copy of the report
  CStr text;              // UTF-8
};

// The second line a selected entry shows: empty without a code string and
// details; the details alone for a consistency check's result (71).
CStr ExceptionSecondLine(const ZVException& e);

class ZVMExceptionList {
 public:
  static constexpr size_t kMaxEntries = 10000;

  // Inserts entry at the front (row 0) and drops the older entry of its
  // activity (invariant 1) or the oldest entry (invariant 2). True: post an
  // errors-changed event.
  bool Add(std::unique_ptr<ZVMExceptionData> entry);
  // Removes the first entry of the activity (any id, 0 included). False
  // when none has it: nothing changed and nothing is to be posted.
  bool Clear(int32_t activityID);
  void ClearAll();

  // The GUI thread's side of the errors-changed event: marks it taken and
  // answers the number of entries.
  size_t TakeChange();
  // Whether an entry was added since the last call (a clear adds nothing).
  bool TakeAdded() { return added_.exchange(false); }
  size_t Count() const;
  // Calls visit with the entry of row under the lock; false past the end.
  bool WithEntry(size_t row, const std::function<void(const ZVMExceptionData&)>& visit) const;
  // Full descriptions, each followed by CR LF: of every entry (index -1) or
  // of the entry at index (nothing past the end).
  CStr Describe(int64_t index) const;

 private:
  mutable std::mutex lock_;  // guards entries_
  std::deque<std::unique_ptr<ZVMExceptionData>> entries_;
  std::atomic<bool> changePending_{false};
  std::atomic<bool> added_{false};
};

#endif  // ZORVIK_MONITOR_MODEL_ZVMEXCEPTIONLIST_H
