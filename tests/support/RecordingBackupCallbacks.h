// Stand-ins for the vault manager's two callbacks of a file's backup stream.
// RecordingBackupCallback keeps what a backup delivers the way the vault
// manager stores it (the properties, the stream part behind its 2-byte
// header, the main data) with the order of the calls; ReplayRestoreCallback
// hands such a record back to a restore, optionally with more main data than
// it announces, or announcing more than it has.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/IBackupCallback.h"
#include "core/IRestoreCallback.h"

struct StoredFile {
  std::vector<std::pair<std::string, std::string>> properties;  // in the order sent
  std::string streamPart;  // header length 2, type 0, then the stream bytes; empty when none
  std::string mainData;

  // The value of a property; empty when absent.
  std::string Property(const std::string& name) const;
  void SetProperty(const std::string& name, const std::string& value);
};

class RecordingBackupCallback : public IBackupCallback {
 public:
  void WriteStreamHeader(int32_t type) override;
  void WriteData(const void* bytes, uint32_t length) override;
  void EndOfFileData() override;
  void WriteFileData(const void* bytes, uint32_t length, int64_t remaining) override;
  void SetFileProperty(const char* name, const char* value) override;

  const StoredFile& Stored() const { return stored_; }
  // One letter per call: P property, H stream header, D stream data, E end of
  // file data, F file data.
  const std::string& Calls() const { return calls_; }
  // The remaining-size hints of the WriteFileData calls.
  const std::vector<int64_t>& Remaining() const { return remaining_; }

 private:
  StoredFile stored_;
  std::string calls_;
  std::vector<int64_t> remaining_;
};

class ReplayRestoreCallback : public IRestoreCallback {
 public:
  // excess: main data delivered after the announced amount. missing: bytes
  // announced beyond the main data the record holds.
  explicit ReplayRestoreCallback(StoredFile stored, std::string excess = {}, int64_t missing = 0);

  int32_t ReadStreamHeader(int32_t* type, int64_t* length) override;
  int32_t ReadData(void* buffer, uint32_t capacity) override;
  void GetRemainingSize(int64_t* length) override;
  int32_t ReadFileData(void* buffer, uint32_t capacity) override;
  CStr GetFileProperty(const char* name) override;

 private:
  StoredFile stored_;
  std::string fileData_;  // main data and excess
  int64_t missing_;
  size_t streamAt_ = 0;
  size_t dataAt_ = 0;
};
