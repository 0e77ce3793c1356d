#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "monitor/model/MonitorCommandLine.h"

namespace {

struct Parsed {
  bool started = false;
  std::string errors;
  MonitorCommandLine line;
};

Parsed Parse(const std::vector<const char*>& args) {
  ZorvikStringArray words;
  words.Add("zorvik");
  for (const char* arg : args) words.Add(arg);
  Parsed parsed;
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* errors = open_memstream(&buffer, &size);
  parsed.started = parsed.line.Parse(words, errors);
  std::fclose(errors);
  parsed.errors.assign(buffer, size);
  std::free(buffer);
  return parsed;
}

constexpr const char* kUsage =
    "Usage: zorvik [switches]\n --standalone\n --service\n --servicePort=<n>\n"
    " --startbackup <job name or GUID>\n --startbackups\n --exitdelay <minutes>\n --exit\n";

}  // namespace

TEST(MonitorCommandLine, WordsThatStopTheStartPrintTheirMessage) {
  const struct {
    std::vector<const char*> args;
    std::string errors;
  } cases[] = {
      {{"-h"}, kUsage},
      {{"--exit", "--help", "--service"}, kUsage},
      {{"--exitdelay", "0"}, "--exitdelay must be followed by a non-zero integer\n"},
      {{"--exitdelay", "soon"}, "--exitdelay must be followed by a non-zero integer\n"},
      {{"--exitdelay"}, "--exitdelay must be followed by a non-zero integer\n"},
      {{"--startbackup"}, "--startbackup must be followed by one and only one backup name.\n"},
      {{"--service"}, "--service flag mishandled\n"},
      {{"--local", "--bogus"}, "unknown option \"--bogus\"\n"},
      {{"-bypassInstanceCheck"}, "unknown option \"-bypassInstanceCheck\"\n"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    EXPECT_FALSE(parsed.started) << c.args.front();
    EXPECT_EQ(c.errors, parsed.errors) << c.args.front();
  }
}

TEST(MonitorCommandLine, SwitchesSetTheirFieldsAndProgramWordsArePassedOver) {
  Parsed none = Parse({});
  EXPECT_TRUE(none.started);
  EXPECT_EQ(0, none.line.exitDelayMinutes);
  EXPECT_EQ(10909, none.line.servicePort);
  EXPECT_FALSE(none.line.bypassInstanceCheck);

  Parsed all = Parse({"--standalone", "--settings=/etc/z.xml", "-bypassinstancecheck", "--startbackup", "Nightly", "--startbackup",
                      "--exit", "--servicePort=12345x", "--startbackups", "--local", "--test", "-d"});
  EXPECT_TRUE(all.started);
  EXPECT_EQ("", all.errors);
  EXPECT_TRUE(all.line.bypassInstanceCheck);
  EXPECT_TRUE(all.line.startAllBackups);
  EXPECT_TRUE(all.line.localConnection);
  EXPECT_EQ(12345, all.line.servicePort);
  // The word after "--startbackup" is a name even when it looks like a switch.
  ASSERT_EQ(2, all.line.backupsToStart.GetCount());
  EXPECT_STREQ("Nightly", all.line.backupsToStart.GetAt(0)->c_str());
  EXPECT_STREQ("--exit", all.line.backupsToStart.GetAt(1)->c_str());
  EXPECT_EQ(0, all.line.exitDelayMinutes);

  EXPECT_EQ(1, Parse({"--exit"}).line.exitDelayMinutes);
  Parsed delay = Parse({"--exitdelay", "15", "--exitdelay"});
  EXPECT_FALSE(delay.started);  // the second one has no number
  EXPECT_EQ(15, delay.line.exitDelayMinutes);
  EXPECT_EQ(1, Parse({"--exitdelay", "5", "--exit"}).line.exitDelayMinutes);
}
