#include "support/RecordingBackupCallbacks.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char kStreamHeader[] = {2, 0};
}

std::string StoredFile::Property(const std::string& name) const {
  for (const auto& [key, value] : properties) {
    if (key == name) return value;
  }
  return std::string();
}

void StoredFile::SetProperty(const std::string& name, const std::string& value) {
  for (auto& [key, stored] : properties) {
    if (key == name) {
      stored = value;
      return;
    }
  }
  properties.emplace_back(name, value);
}

void RecordingBackupCallback::WriteStreamHeader(int32_t /*type*/) {
  calls_ += 'H';
  stored_.streamPart.append(kStreamHeader, sizeof kStreamHeader);
}

void RecordingBackupCallback::WriteData(const void* bytes, uint32_t length) {
  calls_ += 'D';
  stored_.streamPart.append(static_cast<const char*>(bytes), length);
}

void RecordingBackupCallback::EndOfFileData() { calls_ += 'E'; }

void RecordingBackupCallback::WriteFileData(const void* bytes, uint32_t length, int64_t remaining) {
  calls_ += 'F';
  stored_.mainData.append(static_cast<const char*>(bytes), length);
  remaining_.push_back(remaining);
}

void RecordingBackupCallback::SetFileProperty(const char* name, const char* value) {
  calls_ += 'P';
  stored_.properties.emplace_back(name, value);
}

ReplayRestoreCallback::ReplayRestoreCallback(StoredFile stored, std::string excess, int64_t missing)
    : stored_(std::move(stored)), fileData_(stored_.mainData + excess), missing_(missing) {}

int32_t ReplayRestoreCallback::ReadStreamHeader(int32_t* type, int64_t* length) {
  const std::string& part = stored_.streamPart;
  if (part.size() < 2) {
    *type = 0;
    *length = 0;
    return 0;
  }
  const size_t headerLength = static_cast<unsigned char>(part[0]);
  *type = static_cast<unsigned char>(part[1]);
  streamAt_ = std::min(headerLength, part.size());
  *length = static_cast<int64_t>(part.size() - streamAt_);
  return *type;
}

int32_t ReplayRestoreCallback::ReadData(void* buffer, uint32_t capacity) {
  const size_t n = std::min<size_t>(capacity, stored_.streamPart.size() - streamAt_);
  std::memcpy(buffer, stored_.streamPart.data() + streamAt_, n);
  streamAt_ += n;
  return static_cast<int32_t>(n);
}

void ReplayRestoreCallback::GetRemainingSize(int64_t* length) {
  *length = static_cast<int64_t>(stored_.mainData.size()) + missing_;
}

int32_t ReplayRestoreCallback::ReadFileData(void* buffer, uint32_t capacity) {
  const size_t n = std::min<size_t>(capacity, fileData_.size() - dataAt_);
  std::memcpy(buffer, fileData_.data() + dataAt_, n);
  dataAt_ += n;
  return static_cast<int32_t>(n);
}

CStr ReplayRestoreCallback::GetFileProperty(const char* name) { return CStr(stored_.Property(name).c_str()); }
