// The seams of a manager whose online disks run on the object-storage peer:
// advanced disks on S3 with the test's retry sleeper, folder sync without
// the monitor and with quick waits, everything online, no drive driver, and
// a folder-change proxy whose channel the test drives itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "manager/ZorvikManager.h"
#include "onlinedisk/ZorvikAdvS3.h"

inline void UsePeerDisks(ZorvikManagerEnvironment& environment, std::function<void(uint32_t)> retrySleep) {
  environment.bucketHooks.makeLayer = [retrySleep](int32_t) {
    auto* layer = new ZorvikAdvS3();
    layer->GetS3Request().GetHTTP().SetRetrySleep(retrySleep);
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
