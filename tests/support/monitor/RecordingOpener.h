// A URL opener that opens nothing and keeps what it was asked to open.
#pragma once

#include <string>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/IUrlOpener.h"

class RecordingOpener : public IUrlOpener {
 public:
  bool Open(const CStr& target) override {
    opened.emplace_back(target.c_str(), target.Length());
    return true;
  }
  std::vector<std::string> opened;
};
