#include "config/ConfigLoadProblems.h"

namespace {

thread_local ConfigLoadProblems* currentCollector = nullptr;

}  // namespace

ConfigLoadProblems::ConfigLoadProblems() : previous_(currentCollector) { currentCollector = this; }

ConfigLoadProblems::~ConfigLoadProblems() { currentCollector = previous_; }

void ConfigLoadProblems::Note(const CStr& problem) {
  if (currentCollector != nullptr) currentCollector->problems_.push_back(problem);
}
