// The command-line table and the marker-file rule, in-process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZorvikTrace.h"
#include "service/ProgramOptions.h"

namespace {

TEST(ProgramOptions, CommandLineTable) {
  struct Case {
    std::vector<const char*> words;
    int32_t mode;
    bool console;
    int32_t port;
    int32_t debugLevel;  // -1: unchanged
  } cases[] = {
      {{}, kModeMonitor, false, 10909, -1},
      {{"--service"}, kModeService, false, 10909, -1},
      {{"--pseudoservice", "--service"}, kModeService, true, 10909, -1},
      {{"--service", "--pseudoservice", "--service"}, kModeService, true, 10909, -1},
      {{"--test"}, kModeTest, false, 10909, -1},
      {{"-d", "-d0"}, kModeMonitor, false, 10909, 4},
      {{"-d0", "-d"}, kModeMonitor, false, 10909, 5},
      {{"--servicePort=1"}, kModeMonitor, false, 1, -1},
      {{"--servicePort=65535"}, kModeMonitor, false, 65535, -1},
      {{"--servicePort=010910"}, kModeMonitor, false, 10910, -1},
      {{"--servicePort=10910", "--servicePort=10911"}, kModeMonitor, false, 10911, -1},
  };
  const int32_t before = zorvikDebugLevel.load();
  for (const Case& c : cases) {
    std::string label;
    for (const char* w : c.words) label += std::string(w) + " ";
    SCOPED_TRACE(label);
    zorvikDebugLevel.store(1);
    ProgramOptions options;
    SetDefaultProgramOptions(options, false, CStr("/opt/zorvik/"));
    for (const char* w : c.words) EXPECT_TRUE(ParseProgramOption(options, w));
    EXPECT_EQ(c.mode, options.mode);
    EXPECT_EQ(c.console, options.console);
    EXPECT_EQ(c.port, options.servicePort);
    EXPECT_EQ(c.debugLevel < 0 ? 1 : c.debugLevel, zorvikDebugLevel.load());
    EXPECT_TRUE(options.settingsPath.IsEmpty());
  }
  zorvikDebugLevel.store(before);
}

TEST(ProgramOptions, UnknownWordsAreRefusedAndChangeNothing) {
  for (const char* word : {"-dx", "-d00", "--Service", "--servicePort", "--test=1", "service", "", "--datadir=",
                           "--settings"}) {
    SCOPED_TRACE(word);
    ProgramOptions options;
    SetDefaultProgramOptions(options, false, CStr("/opt/zorvik/"));
    EXPECT_FALSE(ParseProgramOption(options, word));
    EXPECT_EQ(kModeMonitor, options.mode);
    EXPECT_EQ(10909, options.servicePort);
    EXPECT_TRUE(options.dataFolder.IsEmpty());
  }
}

// A port the service could not listen on as written in its status file, or
// a second way to run, is refused with its reason and changes nothing.
TEST(ProgramOptions, BadPortsAndConflictingModesAreRefusedWithAMessage) {
  struct Case {
    std::vector<const char*> words;  // the last one is refused
    const char* problem;
  } cases[] = {
      {{"--servicePort=99999"}, "--servicePort must be a number from 1 to 65535, not \"99999\""},
      {{"--servicePort=65536"}, "--servicePort must be a number from 1 to 65535, not \"65536\""},
      {{"--servicePort=-1"}, "--servicePort must be a number from 1 to 65535, not \"-1\""},
      {{"--servicePort=abc"}, "--servicePort must be a number from 1 to 65535, not \"abc\""},
      {{"--servicePort=12ab"}, "--servicePort must be a number from 1 to 65535, not \"12ab\""},
      {{"--servicePort=0"}, "--servicePort must be a number from 1 to 65535, not \"0\""},
      {{"--servicePort="}, "--servicePort must be a number from 1 to 65535, not \"\""},
      {{"--servicePort=4294977205"}, "--servicePort must be a number from 1 to 65535, not \"4294977205\""},
      {{"--servicePort= 80"}, "--servicePort must be a number from 1 to 65535, not \" 80\""},
      {{"--service", "--standalone"}, "\"--standalone\" conflicts with \"--service\": choose one way to run"},
      {{"--pseudoservice", "--test"}, "\"--test\" conflicts with \"--service\": choose one way to run"},
      {{"--standalone", "--pseudoservice"}, "\"--pseudoservice\" conflicts with \"--standalone\": choose one way to run"},
      {{"--settings="}, "--settings= needs a settings file"},
      {{"--datadir="}, "--datadir= needs a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    ProgramOptions options;
    SetDefaultProgramOptions(options, false, CStr("/opt/zorvik/"));
    for (size_t i = 0; i + 1 < c.words.size(); ++i) ASSERT_TRUE(ParseProgramOption(options, c.words[i]));
    const ProgramOptions before = options;
    CStr problem;
    EXPECT_FALSE(ParseProgramOption(options, c.words.back(), &problem));
    EXPECT_STREQ(c.problem, problem.c_str());
    EXPECT_EQ(before.mode, options.mode);
    EXPECT_EQ(10909, options.servicePort);
  }
}

TEST(ProgramOptions, SettingsAndDataFolderSwitches) {
  ProgramOptions options;
  SetDefaultProgramOptions(options, false, CStr("/opt/zorvik/"));
  EXPECT_TRUE(ParseProgramOption(options, "--settings=/home/me/backup.xml"));
  EXPECT_TRUE(ParseProgramOption(options, "--datadir=/srv/zorvik"));
  EXPECT_EQ(CStr("/home/me/backup.xml"), options.settingsPath);
  EXPECT_EQ(CStr("/srv/zorvik"), options.dataFolder);
  // The settings path holds at most 1023 bytes.
  const std::string tooLong = "--settings=/" + std::string(1023, 'a');
  EXPECT_FALSE(ParseProgramOption(options, tooLong.c_str()));
  EXPECT_EQ(CStr("/home/me/backup.xml"), options.settingsPath);
}

TEST(ProgramOptions, TheMarkerFileSelectsStandaloneWithTheSettingsBesideTheProgram) {
  ProgramOptions options;
  SetDefaultProgramOptions(options, true, CStr("/media/stick/zorvik/"));
  EXPECT_EQ(kModeStandalone, options.mode);
  EXPECT_EQ(CStr("/media/stick/zorvik/zorvikserver-settings.xml"), options.settingsPath);
  // A switch still changes the mode; the settings path stays.
  EXPECT_TRUE(ParseProgramOption(options, "--service"));
  EXPECT_EQ(kModeService, options.mode);
  EXPECT_EQ(CStr("/media/stick/zorvik/zorvikserver-settings.xml"), options.settingsPath);
}

}  // namespace
