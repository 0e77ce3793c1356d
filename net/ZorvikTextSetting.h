// ZorvikTextSetting: one process-wide text setting of the network layer (a
// service's host name, the extra CA file) that the settings set and any
// request thread reads.
//
// Each is a function-local static, so it exists before its first use and
// outlives static initialisation order. Get answers a copy taken under the
// lock, so a reader never sees a half-written value.
#pragma once

#include <mutex>

#include "core/CStr.h"

class ZorvikTextSetting {
 public:
  explicit ZorvikTextSetting(const char* initial = "") : value_(initial) {}
  ZorvikTextSetting(const ZorvikTextSetting&) = delete;
  ZorvikTextSetting& operator=(const ZorvikTextSetting&) = delete;

  void Set(const CStr& value) {
    std::lock_guard<std::mutex> hold(lock_);
    value_ = value;
  }
  CStr Get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return value_;
  }

 private:
  mutable std::mutex lock_;
  CStr value_;
};
