// Int64PairSet: an ordered set of (new block id, old block id) pairs, by the
// first and then the second value: the replacements chunk validation found
// for lost blocks. Consumed like Int64Set (passed as a std::unique_ptr by
// value).
#pragma once

#include <cstdint>
#include <set>
#include <utility>

class Int64PairSet {
 public:
  using Pair = std::pair<int64_t, int64_t>;  // (new block id, old block id)
  using const_iterator = std::set<Pair>::const_iterator;

  bool Add(int64_t newBlockID, int64_t oldBlockID) { return pairs_.emplace(newBlockID, oldBlockID).second; }
  int64_t GetCount() const { return static_cast<int64_t>(pairs_.size()); }
  bool IsEmpty() const { return pairs_.empty(); }

  const_iterator begin() const { return pairs_.begin(); }
  const_iterator end() const { return pairs_.end(); }

 private:
  std::set<Pair> pairs_;
};
