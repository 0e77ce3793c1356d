// The seams of a manager whose online disks run on the object-storage peer:
// advanced disks on S3 with the test's retry sleeper and short folder-cache
// waits, folder sync without the monitor and with quick waits, everything
// online, no drive driver, and a folder-change proxy whose channel the test
// drives itself.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "manager/ZorvikManager.h"
#include "onlinedisk/DirectoryCache.h"
#include "onlinedisk/ZorvikAdvS3.h"

inline void UsePeerDisks(ZorvikManagerEnvironment& environment, std::function<void(uint32_t)> retrySleep) {
  environment.bucketHooks.makeLayer = [retrySleep](int32_t) {
    auto* layer = new ZorvikAdvS3();
    layer->GetS3Request().GetHTTP().SetRetrySleep(retrySleep);
    // The folder cache's waits (five seconds after each flush among them)
    // last at most 50 ms: its thread still looks at its clock often.
    DirectoryCacheTiming cacheTiming;
    cacheTiming.sleepMs = [](uint32_t ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(ms, 50)));
    };
    layer->GetDirectoryCache().SetTiming(cacheTiming);
    return static_cast<ZorvikBase*>(layer);
  };
  environment.bucketHooks.makeSyncManager = [](BucketManager& owner, ZorvikAPI* disk) {
    SyncManager::Environment sync = SyncManager::DefaultEnvironment();
    sync.isOnline = [] { return true; };
    sync.isMonitorRunning = [] { return false; };
    // The worker's waits (its start delay among them) pass quickly.
    sync.sleepMs = [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    sync.events = [] { return static_cast<ZorvikManagerEvents*>(nullptr); };
    return new SyncManager(&owner, disk, sync);
  };
  environment.bucketHooks.isOnline = [](bool) { return true; };
  environment.bucketHooks.isDriverInstalled = [] { return false; };
  environment.bucketHooks.asyncTiming.isOnline = [](bool) { return true; };
  environment.fileChanges.runLoop = false;
  environment.fileChanges.isOnline = [](bool) { return true; };
  // The test hands the channel's messages over itself.
  environment.fileChanges.addChannelObserver = [](IQuibbetObserver*, const CStr&) {};
  environment.fileChanges.removeChannelObserver = [](IQuibbetObserver*, const CStr&) {};
}
