// One service per data folder: an exclusive flock on "zorvikservice.lock" in
// the folder, taken before anything else of the service touches the folder
// and held for the whole run. A second service on the same folder is
// refused before it writes or deletes anything there (its status file would
// otherwise overwrite, and on exit delete, the running service's).
//
// The lock goes with the process (the kernel drops it when the descriptor
// closes), so a crashed service never leaves a stale lock behind.
#pragma once

#include "core/CStr.h"

class ServiceInstanceLock {
 public:
  static constexpr const char* kLockFileName = "zorvikservice.lock";

  ServiceInstanceLock() = default;
  // Releases the lock (the lock file stays).
  ~ServiceInstanceLock();
  ServiceInstanceLock(const ServiceInstanceLock&) = delete;
  ServiceInstanceLock& operator=(const ServiceInstanceLock&) = delete;

  // Creates the folder (0700) when missing and takes the lock without
  // waiting. False when another process holds it or the file cannot be
  // opened (then error is the errno value; EWOULDBLOCK for another holder).
  // The lock file must be a regular file of this user that nobody else can
  // write; a link or another user's file there is refused (ZorvikOwnFiles.h).
  bool Acquire(const CStr& dataFolder);
  bool IsHeld() const { return fd_ >= 0; }
  int GetError() const { return error_; }
  // After a refusal: the path and the reason, for a message.
  const CStr& GetProblem() const { return problem_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  CStr problem_;
};
