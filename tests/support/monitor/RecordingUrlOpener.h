// An opener for tests: records each target and hands nothing to the desktop.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_RECORDINGURLOPENER_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_RECORDINGURLOPENER_H

#include <string>
#include <vector>

#include "monitor/model/IUrlOpener.h"

class RecordingOpener : public IUrlOpener {
 public:
  bool Open(const CStr& target) override {
    opened.emplace_back(target.c_str());
    return true;
  }
  std::vector<std::string> opened;
};

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_RECORDINGURLOPENER_H
