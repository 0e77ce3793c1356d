#include "core/ZorvikStringDict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Value {
  explicit Value(int v, int* deletions) : value(v), deleted(deletions) {}
  ~Value() { ++*deleted; }
  int value;
  int* deleted;
};

std::vector<std::string> Sorted(const ZorvikStringArray& keys) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < keys.GetCount(); ++i)
    out.emplace_back(const_cast<ZorvikStringArray&>(keys).GetAt(i)->c_str());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ZorvikStringDict, SetTwiceKeepsOnePairAndDeletesTheFirstValue) {
  int deletions = 0;
  ZorvikStringDict<Value> dict;
  dict.Set("key", new Value(1, &deletions));
  DictPair<Value>* pair = dict.Lookup("key");
  dict.Set("key", new Value(2, &deletions));
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(dict.GetCount(), 1);
  EXPECT_EQ(dict.Lookup("key"), pair);
  EXPECT_EQ(pair->GetValue()->value, 2);
  EXPECT_STREQ(pair->GetKey().c_str(), "key");
  // Setting the value a key already has must not delete it.
  dict.Set("key", pair->GetValue());
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(pair->GetValue()->value, 2);
}

TEST(ZorvikStringDict, KeysAreCaseSensitiveAndCopied) {
  int deletions = 0;
  ZorvikStringDict<Value, ZFastMutex> dict;
  CStr key("Name");
  dict.Set(key, new Value(1, &deletions));
  dict.Set("name", new Value(2, &deletions));
  key.Append("changed");
  EXPECT_EQ(dict.Lookup("Name")->GetValue()->value, 1);
  EXPECT_EQ(dict.Lookup(CStr("name"))->GetValue()->value, 2);
  EXPECT_EQ(dict.Lookup("NAME"), nullptr);
  EXPECT_EQ(dict.Lookup("Namechanged"), nullptr);
  std::unique_ptr<ZorvikStringArray> keys(dict.Keys());
  EXPECT_EQ(Sorted(*keys), (std::vector<std::string>{"Name", "name"}));
}

TEST(ZorvikStringDict, KeysOfAnEmptyDictionaryIsAnEmptyArray) {
  ZorvikStringDict<Value> dict;
  std::unique_ptr<ZorvikStringArray> keys(dict.Keys());
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->GetCount(), 0);
}

TEST(ZorvikStringDict, ClearAndDestructionDeleteOnlyOwnedValues) {
  const struct {
    bool owns;
    int deletedByClear;
  } table[] = {{true, 3}, {false, 0}};
  for (const auto& row : table) {
    int deletions = 0;
    std::vector<std::unique_ptr<Value>> kept;
    {
      ZorvikStringDict<Value> dict(row.owns);
      for (int i = 0; i < 3; ++i) {
        auto* v = new Value(i, &deletions);
        if (!row.owns) kept.emplace_back(v);
        dict.Set(CStrFormat("k%d", i), v);
      }
      dict.Clear();
      EXPECT_EQ(dict.GetCount(), 0);
      EXPECT_EQ(dict.Lookup("k1"), nullptr);
      EXPECT_EQ(deletions, row.deletedByClear);
      auto* last = new Value(9, &deletions);
      if (!row.owns) kept.emplace_back(last);
      dict.Set("k9", last);
    }
    EXPECT_EQ(deletions, row.deletedByClear + (row.owns ? 1 : 0));
  }
}

}  // namespace
