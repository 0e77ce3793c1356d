#include "config/ConfigItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/ConfigRateLimit.h"
#include "config/NetworkShareConfig.h"
#include "config/ConfigTestSupport.h"
#include "core/ZVException.h"
#include "support/RecordingManagerEvents.h"
#include "support/ScopedTempFolder.h"

namespace {

enum class Kind { String, Int, Bool };

struct ReadCase {
  const char* label;
  Kind kind;
  const char* children;  // the children of the parent element
  const char* value;     // expected value as text ("1"/"0" for a switch)
  bool modified;
};

// Defaults: "default", 7, true.
const ReadCase kReadCases[] = {
    {"string tag in capitals is read", Kind::String, "<ITEM>text</ITEM>", "text", false},
    {"string tag differing beyond case is ignored", Kind::String, "<item2 modified='1'>x</item2>", "default", false},
    {"string element without text reads empty", Kind::String, "<item modified='1'/>", "", true},
    {"first matching element wins", Kind::String, "<item>a</item><Item modified='1'>b</Item>", "a", false},
    {"string keeps inner blanks", Kind::String, "<item> a b </item>", " a b ", false},
    {"int without text keeps value and flag", Kind::Int, "<item modified='1'></item>", "7", false},
    {"int without digits reads 0", Kind::Int, "<item modified='1'>abc</item>", "0", true},
    {"int reads blanks, sign and leading digits", Kind::Int, "<item>  -42kb</item>", "-42", false},
    {"int with plus sign", Kind::Int, "<item>+15</item>", "15", false},
    {"int above the 32-bit range is held at the top", Kind::Int, "<item>99999999999</item>", "2147483647", false},
    {"int below the 32-bit range is held at the bottom", Kind::Int, "<item>-99999999999</item>", "-2147483648",
     false},
    {"bool without text keeps value and flag", Kind::Bool, "<item modified='1'></item>", "1", false},
    {"bool word true reads false", Kind::Bool, "<item modified='1'>true</item>", "0", true},
    {"bool 1 reads true", Kind::Bool, "<item modified='1'>1</item>", "1", true},
    {"bool 01 after blanks reads true", Kind::Bool, "<item> 01</item>", "1", false},
    {"bool 2 reads false", Kind::Bool, "<item>2</item>", "0", false},
    {"bool 0 reads false", Kind::Bool, "<item>0</item>", "0", false},
    {"bool number wrapping to 1 in 32 bits reads false", Kind::Bool, "<item>4294967297</item>", "0", false},
    {"modified attribute in capitals counts", Kind::String, "<item MODIFIED='1'>x</item>", "x", true},
    {"modified attribute word does not count", Kind::String, "<item modified='yes'>x</item>", "x", false},
    {"modified attribute 1 and blank does not count", Kind::String, "<item modified='1 '>x</item>", "x", false},
    {"modified attribute 01 does not count", Kind::String, "<item modified='01'>x</item>", "x", false},
    {"any modified attribute of value 1 counts", Kind::String, "<item Modified='0' modified='1'>x</item>", "x",
     true},
};

class ConfigItemRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ConfigItemRead, ReadsTheElementAsItsKindSays) {
  const ReadCase& c = GetParam();
  const std::string xml = std::string("<root>") + c.children + "</root>";
  std::unique_ptr<ConfigItem> item;
  switch (c.kind) {
    case Kind::String:
      item = std::make_unique<ConfigString>("item", "default");
      break;
    case Kind::Int:
      item = std::make_unique<ConfigInt>("item", 7);
      break;
    case Kind::Bool:
      item = std::make_unique<ConfigBool>("item", true);
      break;
  }
  LoadItemText(*item, xml);
  std::string value;
  if (auto* s = dynamic_cast<ConfigString*>(item.get())) value = s->GetValue().c_str();
  if (auto* i = dynamic_cast<ConfigInt*>(item.get())) value = std::to_string(i->GetValue());
  if (auto* b = dynamic_cast<ConfigBool*>(item.get())) value = b->GetValue() ? "1" : "0";
  EXPECT_EQ(c.value, value) << c.label;
  EXPECT_EQ(c.modified, item->IsModified()) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigItemRead, testing::ValuesIn(kReadCases));

TEST(ConfigItemWrite, ElementCarriesModifiedAttributeExactlyWhenModified) {
  ConfigInt number("number", 3);
  EXPECT_EQ(std::string::npos, SaveItemText(number).find("modified"));
  number.SetValue(-4);
  EXPECT_NE(std::string::npos, SaveItemText(number).find("<number modified=\"1\">-4</number>"));

  ConfigBool flag("flag", false);
  flag.SetValue(true);
  EXPECT_NE(std::string::npos, SaveItemText(flag).find("<flag modified=\"1\">1</flag>"));
}

TEST(ConfigItemWrite, ValuesSurviveAWriteAndReadWithTheirFlags) {
  ConfigString text("text", "a");
  text.SetValue(CStr("<&> \"quoted\" \t tab"));
  ConfigInt number("number", 0);
  number.SetValue(INT32_MIN);
  ConfigBool flag("flag", true);

  ConfigString textBack("text");
  ConfigInt numberBack("number", 1);
  ConfigBool flagBack("flag", false);
  LoadItemText(textBack, SaveItemText(text));
  EXPECT_EQ(text.GetValue(), textBack.GetValue());
  EXPECT_TRUE(textBack.IsModified());

  const std::string numberXml = SaveItemText(number);
  LoadItemText(numberBack, numberXml);
  EXPECT_EQ(INT32_MIN, numberBack.GetValue());
  EXPECT_TRUE(numberBack.IsModified());

  LoadItemText(flagBack, SaveItemText(flag));
  EXPECT_TRUE(flagBack.GetValue());
  EXPECT_FALSE(flagBack.IsModified());
}

TEST(ConfigStringArray, ReadsEveryChildWhateverItsTagAndWritesValueChildren) {
  ConfigStringArray array("list");
  ZorvikStringArray old;
  old.Add("stale");
  array.SetValues(old);
  LoadItemText(array, "<root><list modified='1'><value>a</value><value/><other>c</other></list></root>");
  ASSERT_EQ(3, array.GetCount());
  EXPECT_EQ(CStr("a"), array.GetAt(0));
  EXPECT_EQ(CStr(""), array.GetAt(1));
  EXPECT_EQ(CStr("c"), array.GetAt(2));
  EXPECT_TRUE(array.IsModified());

  ConfigStringArray back("list");
  LoadItemText(back, SaveItemText(array));
  ASSERT_EQ(3, back.GetCount());
  EXPECT_EQ(CStr("c"), back.GetAt(2));
  EXPECT_NE(std::string::npos, SaveItemText(array).find("<value>a</value>"));
}

TEST(ConfigSetter, MarksModifiedOnlyWhenTheValueChanges) {
  ConfigString text("text", "Value");
  text.SetValue(CStr("Value"));
  EXPECT_FALSE(text.IsModified());
  text.SetValue(CStr("value"));
  EXPECT_TRUE(text.IsModified());

  ConfigInt number("number", 5);
  number.SetValue(5);
  EXPECT_FALSE(number.IsModified());
  number.SetValue(6);
  EXPECT_TRUE(number.IsModified());

  ConfigBool flag("flag", true);
  flag.SetValue(true);
  EXPECT_FALSE(flag.IsModified());
  flag.ForceValue(false);
  EXPECT_FALSE(flag.IsModified());
  flag.SetValue(true);
  EXPECT_TRUE(flag.IsModified());

  ConfigStringArray array("array");
  ZorvikStringArray strings;
  strings.Add("a");
  strings.Add("b");
  array.SetValues(strings);
  EXPECT_TRUE(array.IsModified());
  ConfigStringArray same(array, false);
  same.SetValues(strings);
  EXPECT_FALSE(same.IsModified());
  same.SetValues(same.GetValues());
  EXPECT_FALSE(same.IsModified());
  ZorvikStringArray shorter;
  shorter.Add("a");
  same.SetValues(shorter);
  EXPECT_TRUE(same.IsModified());
  EXPECT_EQ(1, same.GetCount());
}

TEST(ConfigCopy, KeepsFlagsOnlyWhenAskedAndSharesStringText) {
  ConfigString text("text");
  text.SetValue(CStr("shared text"));
  ConfigString kept(text, true);
  ConfigString clean(text, false);
  EXPECT_TRUE(kept.IsModified());
  EXPECT_FALSE(clean.IsModified());
  EXPECT_TRUE(clean.GetValue().SharesRepWith(text.GetValue()));

  ConfigStringArray array("array");
  ZorvikStringArray strings;
  strings.Add("x");
  array.SetValues(strings);
  ConfigStringArray copy(array, true);
  ZorvikStringArray other;
  other.Add("y");
  array.SetValues(other);
  EXPECT_EQ(CStr("x"), copy.GetAt(0));
  EXPECT_TRUE(copy.IsModified());
}

TEST(ConfigAggregate, MissingElementKeepsEveryChildValueAndFlag) {
  ConfigRateLimit limit("uploadLimit");
  limit.rateLimit.SetValue(55);
  LoadItemText(limit, "<root><downloadLimit><rateLimit>1</rateLimit></downloadLimit></root>");
  EXPECT_EQ(55, limit.rateLimit.GetValue());
  EXPECT_TRUE(limit.IsModified());
  EXPECT_TRUE(limit.enableLimit.GetValue() == false);
}

TEST(ConfigAggregate, IgnoresUnknownChildrenAndReadsKnownOnes) {
  ConfigRateLimit limit("uploadLimit");
  LoadItemText(limit,
               "<root><uploadLimit><junk>1</junk><rateLimit>64</rateLimit><startTime>x</startTime>"
               "</uploadLimit></root>");
  EXPECT_EQ(64, limit.rateLimit.GetValue());
  EXPECT_EQ(0, limit.startTime.GetValue());
  EXPECT_FALSE(limit.IsModified());
}

TEST(ConfigList, EmptyValueWrapperGivesOneElementWithDefaults) {
  ConfigList<NetworkShareConfig> shares("networkShares");
  LoadItemText(shares, "<root><networkShares><value/><VALUE><NetworkShareConfig><uncPath>/s</uncPath>"
                       "</NetworkShareConfig></VALUE></networkShares></root>");
  ASSERT_EQ(2, shares.GetCount());
  EXPECT_TRUE(shares.GetHead()->uncPath.GetValue().IsEmpty());
  EXPECT_EQ(CStr("/s"), shares.GetTail()->uncPath.GetValue());
  EXPECT_FALSE(shares.IsModified());
}

TEST(ConfigList, FlagComesFromTheElementAndAppendMarksIt) {
  ConfigList<NetworkShareConfig> shares("networkShares");
  LoadItemText(shares, "<root><networkShares modified='1'></networkShares></root>");
  EXPECT_TRUE(shares.IsListModified());
  LoadItemText(shares, "<root><networkShares><value/></networkShares></root>");
  EXPECT_FALSE(shares.IsModified());

  shares.GetHead()->username.SetValue(CStr("user"));
  EXPECT_TRUE(shares.IsModified());
  EXPECT_FALSE(shares.IsListModified());

  shares.RemoveAll();
  EXPECT_FALSE(shares.IsModified());
  shares.Append(new NetworkShareConfig());
  EXPECT_TRUE(shares.IsListModified());
  shares.RemoveAll();
  EXPECT_TRUE(shares.IsListModified());
}

TEST(ConfigList, MissingElementKeepsTheElements) {
  ConfigList<NetworkShareConfig> shares("networkShares");
  shares.Append(new NetworkShareConfig());
  LoadItemText(shares, "<root><other/></root>");
  EXPECT_EQ(1, shares.GetCount());
  EXPECT_TRUE(shares.IsListModified());
}

// --- stored forms of secrets -----------------------------------------------------------

TEST(ConfigEncryptedString, PlainTextWithoutPrefixIsTakenAsItIs) {
  ConfigEncryptedString secret("secret");
  LoadItemText(secret, "<root><secret>plain value</secret></root>", "key");
  EXPECT_EQ(CStr("plain value"), secret.GetValue());
  LoadItemText(secret, "<root><secret>encrypted:abc</secret></root>", nullptr);
  EXPECT_EQ(CStr("encrypted:abc"), secret.GetValue());
}

TEST(ConfigEncryptedString, IsStoredUnderTheKeyAndReadBack) {
  ConfigEncryptedString secret("secret");
  secret.SetValue(CStr("s3cret value"));
  const std::string xml = SaveItemText(secret, "settings key");
  EXPECT_NE(std::string::npos, xml.find(">ENCRYPTED:"));
  EXPECT_EQ(std::string::npos, xml.find("s3cret"));

  ConfigEncryptedString back("secret");
  LoadItemText(back, xml, "settings key");
  EXPECT_EQ(CStr("s3cret value"), back.GetValue());
  EXPECT_TRUE(back.IsModified());
}

TEST(ConfigEncryptedString, IsStoredPlainWithoutKeyOrWhenEmpty) {
  EXPECT_EQ(CStr("value"), ConfigEncryptedString::GetEncryptedSettingsString(CStr("value"), nullptr));
  EXPECT_EQ(CStr(""), ConfigEncryptedString::GetEncryptedSettingsString(CStr(""), "key"));
  ConfigEncryptedString secret("secret");
  secret.SetValue(CStr("value"));
  EXPECT_NE(std::string::npos, SaveItemText(secret, nullptr).find(">value</secret>"));
}

TEST(ConfigEncryptedString, TheEmptyKeyIsAKey) {
  const CStr stored = ConfigEncryptedString::GetEncryptedSettingsString(CStr("value"), "");
  EXPECT_EQ(0u, std::string(stored.c_str()).find("ENCRYPTED:"));
  EXPECT_EQ(CStr("value"), ConfigEncryptedString::GetDecryptedSettingsString(stored, ""));
  EXPECT_TRUE(ConfigEncryptedString::GetDecryptedSettingsString(stored, "other").IsEmpty());
}

TEST(ConfigEncryptedString, UndecryptableValueReadsEmptyAndIsReportedAsWarning) {
  ConfigEncryptedString secret("secret");
  secret.SetValue(CStr("right"));
  const std::string stored = SaveItemText(secret, "key one");

  struct Case {
    const char* label;
    std::string xml;
    const char* key;
  } cases[] = {
      {"no key", "<root><secret>ENCRYPTED:abcd</secret></root>", nullptr},
      {"wrong key", stored, "key two"},
      {"damaged text", "<root><secret>ENCRYPTED:%%%%</secret></root>", "key one"},
  };
  for (const Case& c : cases) {
    ScopedRecordingEvents events(3);
    ConfigEncryptedString back("secret", "default");
    LoadItemText(back, c.xml, c.key);
    EXPECT_TRUE(back.GetValue().IsEmpty()) << c.label;
    const auto reports = events.events().Reports();
    ASSERT_EQ(1u, reports.size()) << c.label;
    EXPECT_EQ(1, reports[0].severity);
    EXPECT_EQ(40, reports[0].code);
    EXPECT_EQ(0u, reports[0].message.find("Failed to decrypt configuration setting: ENCRYPTED:")) << c.label;
    ASSERT_FALSE(reports[0].frames.empty());
    EXPECT_EQ("ConfigEncryptedString::GetDecryptedSettingsString", reports[0].frames[0]);
  }
}

TEST(ConfigEncryptedString, UndecryptableValueIsNotReportedBelowLevelThree) {
  ScopedRecordingEvents events(2);
  ConfigEncryptedString back("secret");
  LoadItemText(back, "<root><secret>ENCRYPTED:abcd</secret></root>", nullptr);
  EXPECT_TRUE(events.events().Reports().empty());
}

TEST(ConfigEncryptedStringArray, EachStringIsStoredUnderTheKey) {
  ConfigEncryptedStringArray keys("keys");
  ZorvikStringArray strings;
  strings.Add("first key");
  strings.Add("");
  keys.SetValues(strings);
  const std::string xml = SaveItemText(keys, "k");
  EXPECT_EQ(std::string::npos, xml.find("first key"));

  ConfigEncryptedStringArray back("keys");
  LoadItemText(back, xml, "k");
  ASSERT_EQ(2, back.GetCount());
  EXPECT_EQ(CStr("first key"), back.GetAt(0));
  EXPECT_EQ(CStr(""), back.GetAt(1));
}

class ConfigProtectedStringTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = ConfigProtectedString::GetDataProtectionOptions();
    ZorvikDataProtectionOptions options;
    options.keyFolder = CStr(folder_.Path().string().c_str());
    ConfigProtectedString::SetDataProtectionOptions(options);
  }
  void TearDown() override { ConfigProtectedString::SetDataProtectionOptions(saved_); }

  ScopedTempFolder folder_;
  ZorvikDataProtectionOptions saved_;
};

TEST_F(ConfigProtectedStringTest, ProtectedFormIsReadBackAndPlainFormOnRequest) {
  ConfigProtectedString key("configEncryptionKey", "0123456789abcdef");
  ZXMLDocument document;
  ZXMLElement* root = document.AddElement(nullptr, "root", nullptr);
  key.SaveProtectedToXML(root, nullptr, false);
  key.SaveProtectedToXML(root, nullptr, true);
  const CStr protectedText = root->GetFirstChild()->GetText();
  EXPECT_EQ(0, std::string(protectedText.c_str()).find("PROTECTED:"));
  EXPECT_EQ(std::string::npos, std::string(protectedText.c_str()).find("0123456789abcdef"));
  EXPECT_EQ(CStr("0123456789abcdef"), root->GetFirstChild()->GetNextSibling()->GetText());

  ConfigProtectedString back("configEncryptionKey");
  back.LoadFromXML(root, nullptr, false);
  EXPECT_EQ(CStr("0123456789abcdef"), back.GetValue());
  EXPECT_NE(std::string::npos, SaveItemText(key).find(">0123456789abcdef<"));
}

TEST_F(ConfigProtectedStringTest, UnreadableProtectedValueStopsTheReadWithItsFrame) {
  ConfigProtectedString key("configEncryptionKey", "old");
  try {
    LoadItemText(key, "<root><configEncryptionKey>PROTECTED:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA</configEncryptionKey></root>");
    FAIL() << "no exception";
  } catch (const ZVException& e) {
    EXPECT_EQ(40, e.GetCode());
    bool framed = false;
    for (const ZVException::StackFrame* f = &e.GetOrigin(); f != nullptr; f = f->next.get()) {
      framed = framed || f->function == "ConfigProtectedString::LoadFromXML";
    }
    EXPECT_TRUE(framed);
  }
  EXPECT_EQ(CStr("old"), key.GetValue());
}

}  // namespace
