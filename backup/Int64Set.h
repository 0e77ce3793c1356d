// Int64Set: an ordered set of signed 64-bit ids (chunk, block, version or
// validation ids), ascending and without duplicates.
//
// The chunk-validation operations of BackupDB hand such sets out and take
// them back. An operation that takes one consumes it: it is passed as a
// std::unique_ptr by value, so it is freed when the operation returns,
// whether the operation succeeded or threw.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

class Int64Set {
 public:
  using const_iterator = std::set<int64_t>::const_iterator;

  // False when id was already there.
  bool Add(int64_t id) { return ids_.insert(id).second; }
  bool Contains(int64_t id) const { return ids_.count(id) != 0; }
  int64_t GetCount() const { return static_cast<int64_t>(ids_.size()); }
  bool IsEmpty() const { return ids_.empty(); }
  // The smallest id; only on a set that is not empty.
  int64_t First() const { return *ids_.begin(); }

  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }

 private:
  std::set<int64_t> ids_;
};
