// Bucket manager hooks for a disk whose surroundings the test does not
// exercise: always online, no drive driver, and a folder sync whose passes
// do nothing and whose waits last 1 ms. Tests add the layer, vaults and
// clocks they need.
#pragma once

#include <chrono>
#include <thread>

#include "manager/BucketManager.h"
#include "sync/SyncManager.h"

inline BucketManagerHooks QuietBucketHooks() {
  BucketManagerHooks hooks;
  hooks.makeSyncManager = [](BucketManager& owner, ZorvikAPI* disk) {
    SyncManager::Environment environment = SyncManager::DefaultEnvironment();
    environment.isOnline = [] { return true; };
    environment.sleepMs = [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    environment.isMonitorRunning = [] { return false; };
    environment.runPass = [](QueuedSyncOperation&, SyncManager&) {};
    return new SyncManager(&owner, disk, environment);
  };
  hooks.isOnline = [](bool) { return true; };
  hooks.isDriverInstalled = [] { return false; };
  hooks.asyncTiming.isOnline = [](bool) { return true; };
  return hooks;
}
