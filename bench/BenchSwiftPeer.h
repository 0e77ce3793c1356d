// The storage peer of a benchmark run (tests/support/swift_peer.sh) in a
// temporary folder of its own: started by the constructor, its peer.env
// values read, the process pointed at its S3 endpoint and CA; stopped and
// removed by the destructor.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "net/S3Request.h"
#include "net/ZorvikHTTP.h"

class BenchSwiftPeer {
 public:
  // name tells the runs' folders apart ("/tmp/zorvik-bench-<name>-*").
  explicit BenchSwiftPeer(const std::string& name) {
    std::string pattern = "/tmp/zorvik-bench-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    if (std::system(Script("start").c_str()) != 0) return;
    std::ifstream env(folder_ + "/peer/peer.env");
    for (std::string line; std::getline(env, line);) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) values_[line.substr(0, equals)] = line.substr(equals + 1);
    }
    if (values_.empty()) return;
    ZorvikHTTP::SetExtraCAFile(CStr((folder_ + "/peer/ca.pem").c_str()));
    S3Request::SetS3Endpoint(CStr(("127.0.0.1:" + values_["PROXY"]).c_str()));
  }
  ~BenchSwiftPeer() {
    if (folder_.empty()) return;
    std::system(Script("stop").c_str());
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  BenchSwiftPeer(const BenchSwiftPeer&) = delete;
  BenchSwiftPeer& operator=(const BenchSwiftPeer&) = delete;

  bool Started() const { return !values_.empty(); }
  // A value of peer.env (PROXY, S3_ACCESS_KEY, S3_SECRET_KEY, BUCKET, ...).
  std::string Value(const char* name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::string() : found->second;
  }
  // The run's temporary folder, for the benchmark's own files.
  const std::string& Folder() const { return folder_; }

 private:
  std::string Script(const char* action) const {
    return std::string(ZORVIK_SOURCE_DIR "/tests/support/swift_peer.sh ") + action + " '" + folder_ +
           "/peer' > /dev/null";
  }

  std::string folder_;
  std::map<std::string, std::string> values_;
};
