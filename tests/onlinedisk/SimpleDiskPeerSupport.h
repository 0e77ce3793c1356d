// Legacy and compat online disks on the object-storage peer: a disk under a
// prefix of the peer's first bucket, seeded by tests/support/simple_disk_seed.py
// (boto3), and the disk's files read back whole.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "SwiftPeer.h"
#include "TransferTestSupport.h"
#include "onlinedisk/ZorvikBulk.h"
#include "support/RunCommand.h"

// Seeds set under the disk prefix; answers path -> sha256 of each file the
// set puts into the disk's tree (empty when the script failed).
inline std::map<std::string, std::string> SeedSimpleDisk(const SwiftPeer& peer, const std::string& prefix,
                                                         const std::string& set) {
  const std::string out = RunCommand({"/usr/bin/python3", std::string(ZORVIK_SOURCE_DIR) + "/tests/support/simple_disk_seed.py",
                                      peer.Value("PROXY"), peer.CAFile(), peer.Value("BUCKET"), prefix, set});
  std::map<std::string, std::string> files;
  if (out.rfind("exit ", 0) == 0) return files;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    const size_t space = line.find(' ');
    if (space != std::string::npos) {
      std::string path;
      for (size_t i = space + 1; i + 1 < line.size(); i += 2) {
        path += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
      }
      files[path] = line.substr(0, space);
    }
    at = end + 1;
  }
  return files;
}

// The whole content of a file of a disk, read past the file cache.
inline std::string ReadWhole(ZorvikAPI& disk, const char* path) {
  std::string data;
  disk.ReadFile(CStr(path), CollectRead, &data, true, true, 0);
  return data;
}

struct StringSource {
  std::string data;
  size_t at = 0;
};
inline bool FromString(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto& source = *static_cast<StringSource*>(context);
  const size_t n = std::min<size_t>(capacity, source.data.size() - source.at);
  std::memcpy(buffer, source.data.data() + source.at, n);
  source.at += n;
  length = static_cast<uint32_t>(n);
  return true;
}
inline void WriteWhole(ZorvikAPI& disk, const char* path, const std::string& data, const CStr* attributes = nullptr) {
  StringSource source{data};
  disk.WriteFile(CStr(path), static_cast<int64_t>(data.size()), FromString, &source, true, false, attributes, nullptr,
                 nullptr, 0, nullptr);
}
