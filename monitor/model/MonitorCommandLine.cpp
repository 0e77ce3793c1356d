#include "monitor/model/MonitorCommandLine.h"

#include <cstdlib>
#include <cstring>

#include "service/ProgramOptions.h"

namespace {

void PrintUsage(std::FILE* errors, const char* program) {
  std::fprintf(errors, "Usage: %s [switches]\n", program);
  for (const char* line : {" --standalone\n", " --service\n", " --servicePort=<n>\n",
                           " --startbackup <job name or GUID>\n", " --startbackups\n", " --exitdelay <minutes>\n",
                           " --exit\n"}) {
    std::fputs(line, errors);
  }
}

bool Is(const CStr& word, const char* text) { return std::strcmp(word.c_str(), text) == 0; }

// A word of program entry (the role, the port, the trace level, the
// settings and data folder): program entry has applied and checked it.
bool IsProgramWord(const CStr& word) {
  ProgramOptions scratch;
  CStr problem;
  return ParseProgramOption(scratch, word.c_str(), &problem) || !problem.IsEmpty();
}

}  // namespace

bool MonitorCommandLine::Parse(ZorvikStringArray& words, std::FILE* errors) {
  static constexpr const char kPortPrefix[] = "--servicePort=";
  const int32_t count = words.GetCount();
  for (int32_t i = 1; i < count; ++i) {
    const CStr& word = *words.GetAt(i);
    if (Is(word, "-h") || Is(word, "--help")) {
      PrintUsage(errors, count > 0 ? words.GetAt(0)->c_str() : "zorvik");
      helpShown = true;
      return false;
    }
    if (Is(word, "--service")) {
      std::fputs("--service flag mishandled\n", errors);
      return false;
    }
    if (std::strncmp(word.c_str(), kPortPrefix, sizeof kPortPrefix - 1) == 0) {
      servicePort = static_cast<int32_t>(std::strtol(word.c_str() + sizeof kPortPrefix - 1, nullptr, 10));
    } else if (Is(word, "-bypassinstancecheck")) {
      bypassInstanceCheck = true;
    } else if (Is(word, "--startbackups")) {
      startAllBackups = true;
    } else if (Is(word, "--startbackup")) {
      if (i + 1 >= count) {
        std::fputs("--startbackup must be followed by one and only one backup name.\n", errors);
        return false;
      }
      backupsToStart.Add(*words.GetAt(++i));
    } else if (Is(word, "--exitdelay")) {
      const int32_t minutes = i + 1 < count ? static_cast<int32_t>(std::strtol(words.GetAt(i + 1)->c_str(), nullptr, 10)) : 0;
      if (minutes == 0) {
        std::fputs("--exitdelay must be followed by a non-zero integer\n", errors);
        return false;
      }
      exitDelayMinutes = minutes;
      ++i;
    } else if (Is(word, "--exit")) {
      exitDelayMinutes = 1;
    } else if (Is(word, "--local")) {
      localConnection = true;
    } else if (!IsProgramWord(word)) {
      // A mistyped switch must not start a monitor that ignores it.
      std::fprintf(errors, "unknown option \"%s\"\n", word.c_str());
      return false;
    }
    // "--standalone", "--test" and the other words of program entry:
    // nothing to do here.
  }
  return true;
}
