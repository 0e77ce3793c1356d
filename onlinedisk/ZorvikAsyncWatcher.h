// ZorvikAsyncWatcher: how the owner of a write-back layer (the bucket
// manager) learns that a queued consistency check has run.
#pragma once

class ZorvikAsyncWatcher {
 public:
  virtual ~ZorvikAsyncWatcher() = default;
  // Called on the worker thread after the check; must not block for long.
  virtual void OnAsyncStateChanged() = 0;
};
