#include "onlinedisk/AdvKeyFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"
#include "support/CaughtException.h"

namespace {

std::vector<std::string> KeysOf(AdvKeyFile& file) {
  std::vector<std::string> keys;
  for (int32_t i = 0; i < file.decryptionKeys.GetCount(); ++i) {
    const CStr* key = file.decryptionKeys.GetAt(i);
    keys.emplace_back(key->c_str(), key->Length());
  }
  return keys;
}

TEST(AdvKeyFile, WritesTheStoredForm) {
  AdvKeyFile file;
  file.encryptionKey = "ab+/<&>";
  file.encryptFileNames = true;
  file.decryptionKeys.Add("one");
  file.decryptionKeys.Add("");
  file.decryptionKeys.Add("it's");
  EXPECT_STREQ(
      "<keyfile><encryptnewfiles>1</encryptnewfiles><encryptfilenames>1</encryptfilenames>"
      "<encryptionkey>ab+/&lt;&amp;></encryptionkey><decryptionkeys><value>one</value>"
      "<value>it&apos;s</value></decryptionkeys></keyfile>",
      file.WriteXML().c_str());
}

TEST(AdvKeyFile, AnyKeyBytesSurviveAWriteAndRead) {
  const std::vector<std::string> keys = {
      "plain key",
      "\xff\xfe not UTF-8",
      std::string("nul\0inside", 10),
      "BASE64:looks encoded",
      "caf\xc3\xa9 & <co>",
  };
  AdvKeyFile written;
  written.encryptionKey = "master";
  written.encryptNewFiles = false;
  for (const std::string& key : keys) written.decryptionKeys.Add(CStr(key.data(), key.size(), 0));
  const CStr xml = written.WriteXML();
  EXPECT_NE(nullptr, strstr(xml.c_str(), "<value>BASE64:"));

  AdvKeyFile read;
  read.ParseFromXML(xml.c_str());
  EXPECT_EQ(keys, KeysOf(read));
  EXPECT_STREQ("master", read.encryptionKey.c_str());
  EXPECT_FALSE(read.encryptNewFiles);
  EXPECT_FALSE(read.encryptFileNames);
  EXPECT_TRUE(read.HasDecryptionKey(CStr(keys[2].data(), keys[2].size(), 0)));
  EXPECT_FALSE(read.HasDecryptionKey("nul"));
}

TEST(AdvKeyFile, ReadsSwitchesOnlyFromTheNumberOne) {
  struct Case {
    const char* xml;
    bool newFiles;
    bool fileNames;
  };
  const Case cases[] = {
      {"<keyfile/>", true, false},
      {"<keyfile><encryptnewfiles>0</encryptnewfiles><encryptfilenames>1</encryptfilenames></keyfile>", false, true},
      {"<KeyFile><EncryptNewFiles>2</EncryptNewFiles><ENCRYPTFILENAMES>x</ENCRYPTFILENAMES></KeyFile>", false, false},
      {"<other><encryptnewfiles>0</encryptnewfiles></other>", true, false},
  };
  for (const Case& c : cases) {
    AdvKeyFile file;
    file.ParseFromXML(c.xml);
    EXPECT_EQ(c.newFiles, file.encryptNewFiles) << c.xml;
    EXPECT_EQ(c.fileNames, file.encryptFileNames) << c.xml;
  }
  AdvKeyFile keys;
  keys.ParseFromXML("<keyfile><decryptionkeys><a>x</a><value></value><b>BASE64:eXk=</b></decryptionkeys></keyfile>");
  EXPECT_EQ((std::vector<std::string>{"x", "yy"}), KeysOf(keys));
}

TEST(AdvKeyFile, RefusesTextThatIsNotXML) {
  AdvKeyFile file;
  const ZVException e = CaughtFrom([&] { file.ParseFromXML("<keyfile><encryptionkey>"); });
  EXPECT_EQ(ZVCode::xXMLParseFailed, e.GetCode());
  EXPECT_EQ(0, std::string(e.GetErrorDetails().c_str()).rfind("Invalid key file: ", 0));
}

TEST(AdvKeyFile, NewFilesGetFreshRandomMasterKeys) {
  ZorvikStringArray further;
  further.Add("legacy");
  AdvKeyFile first(nullptr, &further, true);
  AdvKeyFile second("first", nullptr, false);
  EXPECT_EQ(44u, first.encryptionKey.Length());
  EXPECT_EQ(32u, Base64Decode(first.encryptionKey.c_str()).Length());
  EXPECT_NE(first.encryptionKey.View(), second.encryptionKey.View());
  EXPECT_EQ((std::vector<std::string>{"legacy"}), KeysOf(first));
  EXPECT_EQ((std::vector<std::string>{"first"}), KeysOf(second));
  EXPECT_TRUE(first.encryptNewFiles && first.encryptFileNames);
  EXPECT_FALSE(second.encryptFileNames);
}

}  // namespace
