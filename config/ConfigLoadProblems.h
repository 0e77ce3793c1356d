// ConfigLoadProblems: what a settings load found wrong with values it read
// anyway ("value of logDuration is not a number"), for the one who asked
// for the load to report (the service names the settings file and each
// problem on the console and in the system log).
//
// An object collects the problems noted on its own thread while it lives;
// objects on one thread nest (the innermost collects). Loads without one
// note nothing.
#pragma once

#include <vector>

#include "core/CStr.h"

class ConfigLoadProblems {
 public:
  ConfigLoadProblems();
  ~ConfigLoadProblems();
  ConfigLoadProblems(const ConfigLoadProblems&) = delete;
  ConfigLoadProblems& operator=(const ConfigLoadProblems&) = delete;

  // Adds problem to the collector of this thread, if any.
  static void Note(const CStr& problem);

  const std::vector<CStr>& GetProblems() const { return problems_; }

 private:
  ConfigLoadProblems* previous_;
  std::vector<CStr> problems_;
};
