#include "core/ZorvikStringArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Items(const ZorvikStringArray& array) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < array.GetCount(); ++i) {
    const CStr* s = const_cast<ZorvikStringArray&>(array).GetAt(i);
    out.emplace_back(s->c_str(), s->Length());
  }
  return out;
}

TEST(ZorvikStringArray, AddKeepsCopiesOfItsOwn) {
  ZorvikStringArray array;
  CStr original("first");
  EXPECT_EQ(array.Add(original), 0);
  EXPECT_EQ(array.Add("second"), 1);
  EXPECT_EQ(array.Add(static_cast<const char*>(nullptr)), 2);
  original.Append("!");
  EXPECT_EQ(Items(array), (std::vector<std::string>{"first", "second", ""}));
  EXPECT_TRUE(array.OwnsElements());
  EXPECT_EQ(array.GetCapacity(), 50);
}

TEST(ZorvikStringArray, FindComparesLengthAndBytes) {
  ZorvikStringArray array;
  array.Add("ab");
  array.Add(CStr("ab\0c", 4, 0));
  array.Add("abc");
  array.Add("");
  array.Add("abc");
  const struct {
    const char* text;
    int32_t index;
  } table[] = {{"abc", 2}, {"ab", 0}, {"", 3}, {"AB", -1}, {"a", -1}, {"abcd", -1}, {nullptr, -1}};
  for (const auto& row : table) EXPECT_EQ(array.Find(row.text), row.index) << (row.text ? row.text : "null");
}

TEST(ZorvikStringArray, JoinPutsTheSeparatorBetweenNeighbours) {
  const struct {
    std::vector<const char*> items;
    const char* separator;
    const char* joined;
  } table[] = {
      {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"a", "b", "c"}, nullptr, "abc"},
      {{"a", "b", "c"}, "", "abc"},
      {{"only"}, ", ", "only"},
      {{}, ", ", ""},
      {{"", ""}, "-", "-"},
  };
  for (const auto& row : table) {
    ZorvikStringArray array;
    for (const char* item : row.items) array.Add(item);
    EXPECT_STREQ(array.Join(row.separator).c_str(), row.joined);
  }
}

TEST(CStrSplit, FieldsBetweenAnySeparator) {
  const struct {
    const char* text;
    const char* separators;
    bool keepEmpty;
    std::vector<std::string> fields;
  } table[] = {
      {"a,,b,", ",", false, {"a", "b"}},
      {"a,,b,", ",", true, {"a", "", "b", ""}},
      {"", ",", true, {""}},
      {"", ",", false, {}},
      {",a", ",", true, {"", "a"}},
      {"a;b,c", ",;", false, {"a", "b", "c"}},
      {"a b", nullptr, false, {"a b"}},
      {"a b", "", true, {"a b"}},
      {",,,", ",", false, {}},
      {",", ",", true, {"", ""}},
  };
  for (const auto& row : table) {
    std::unique_ptr<ZorvikStringArray> fields(CStr(row.text).Split(row.separators, row.keepEmpty));
    EXPECT_EQ(Items(*fields), row.fields) << "'" << row.text << "' keepEmpty " << row.keepEmpty;
    EXPECT_TRUE(fields->OwnsElements());
  }
}

TEST(CStrSplit, ANulInsideTheTextIsNotASeparator) {
  const CStr text("a\0b,c", 5, 0);
  std::unique_ptr<ZorvikStringArray> fields(text.Split(",", false));
  EXPECT_EQ(Items(*fields), (std::vector<std::string>{std::string("a\0b", 3), "c"}));
}

// The list edits of the backup selection: a name is listed once however
// often it is added, and removing takes out every copy while the order of
// the others stays.
TEST(ZorvikStringArray, AddUniqueRemoveValueAndAppendAll) {
  ZorvikStringArray array;
  EXPECT_TRUE(array.AddUnique(CStr("a")));
  EXPECT_TRUE(array.AddUnique(CStr("ab")));
  EXPECT_FALSE(array.AddUnique(CStr("a")));
  array.Add("a");  // a copy that got in another way
  array.Add("c");
  EXPECT_EQ(array.RemoveValue("a"), 2);
  EXPECT_EQ(array.RemoveValue("zz"), 0);
  EXPECT_EQ(array.RemoveValue(nullptr), 0);
  EXPECT_EQ(Items(array), (std::vector<std::string>{"ab", "c"}));
  EXPECT_EQ(array.GetAt(2), nullptr);  // emptied slots are null again

  ZorvikStringArray other;
  other.Add("x");
  other.Add("ab");
  array.AppendAll(other);
  other.RemoveAll();
  EXPECT_EQ(Items(array), (std::vector<std::string>{"ab", "c", "x", "ab"}));
}

TEST(ZorvikStringArray, RemoveFrontDeletesAndMovesOnce) {
  ZorvikStringArray array;
  for (const char* text : {"0", "1", "2", "3"}) array.Add(text);
  array.RemoveFront(3);
  EXPECT_EQ(Items(array), (std::vector<std::string>{"3"}));
  EXPECT_EQ(array.GetAt(1), nullptr);
  array.RemoveFront(5);  // more than there are: all
  EXPECT_EQ(array.GetCount(), 0);
  array.RemoveFront(-1);
  EXPECT_EQ(array.GetCount(), 0);
}

}  // namespace
