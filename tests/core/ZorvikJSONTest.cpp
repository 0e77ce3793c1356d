// JSON strings the program writes and the well-formedness check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZorvikJSON.h"

namespace {

TEST(ZorvikJSON, StringsEscapeWhatJSONRequires) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\r\ttab", "\"line\\nnext\\r\\ttab\""},
      {std::string("nul\0x\x1f\b\f", 8), "\"nul\\u0000x\\u001f\\b\\f\""},
      {"caf\xc3\xa9 / 100%", "\"caf\xc3\xa9 / 100%\""},
  };
  for (const auto& [text, expected] : rows) {
    const CStr encoded = JSONString(text);
    EXPECT_EQ(std::string(encoded.View()), expected);
    EXPECT_TRUE(IsValidJSON(encoded.View())) << expected;
  }
}

TEST(ZorvikJSON, WellFormednessCheck) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"{}", true},
      {" {\"a\":1,\"b\":[true,false,null,-0.5e+3,\"x\\u00e9\"],\"c\":{}} ", true},
      {"\"just a string\"", true},
      {"12", true},
      {"", false},
      {"{", false},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"{\"a\":01}", false},
      {"{\"a\":\"raw\nnewline\"}", false},
      {"{\"a\":\"bad \\q escape\"}", false},
      {"{\"a\":1} trailing", false},
      {"{\"a\":1},{\"b\":2}", false},
      {"[1,2", false},
      {"tru", false},
      {std::string(65, '[') + std::string(65, ']'), false},  // too deep
      {std::string(64, '[') + std::string(64, ']'), true},
  };
  for (const auto& [text, valid] : rows) EXPECT_EQ(IsValidJSON(text), valid) << text;
}

}  // namespace
