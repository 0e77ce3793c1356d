#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/model/TextConversion.h"
#include "tests/support/CaughtException.h"

TEST(KeyTextConversion, UsesWindows1252WhateverTheLocale) {
  EXPECT_STREQ("caf\xE9 \x80", Utf16ToKeyText(u"café €").c_str());
  EXPECT_EQ(u"café €", KeyTextToUtf16(CStr("caf\xE9 \x80")));
  // A character the code page lacks becomes its default character.
  EXPECT_STREQ("a?b", Utf16ToKeyText(u"a\u4E2Db").c_str());
  EXPECT_STREQ("", Utf16ToKeyText(u"").c_str());
}

TEST(KeyTextConversion, RefusesATextLongerThanTheKeyLimit) {
  EXPECT_EQ(1023u, Utf16ToKeyText(std::u16string(1023, u'k')).Length());
  EXPECT_EQ(ZVCode::xInvalidSettingsData, CaughtFrom([] { Utf16ToKeyText(std::u16string(1500, u'k')); }).GetCode());
  EXPECT_EQ(ZVCode::xInvalidSettingsData,
            CaughtFrom([] { KeyTextToUtf16(CStr(std::string(1500, 'k'))); }).GetCode());
}

TEST(KeyTextConversion, SplitsKeyLinesAtLineFeedsWithOrWithoutCarriageReturns) {
  const auto split = [](const char* text) {
    std::vector<std::string> keys;
    for (const CStr& key : SplitKeyLines(CStr(text))) keys.emplace_back(key.c_str());
    return keys;
  };
  EXPECT_EQ((std::vector<std::string>{"k1", "k2", "k3"}), split("k1\r\nk2\nk3"));
  EXPECT_EQ((std::vector<std::string>{"a b", "c\rd"}), split("a b\r\n\r\n\nc\rd\n"));
  EXPECT_TRUE(split("").empty());
}
