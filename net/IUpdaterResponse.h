// IUpdaterResponse: what an owner of the update checker is told.
//
// The service's manager and the monitor's updater dialog implement it; the
// checker calls it on its own thread ("UpdateThread"), so an implementation
// hands the results over to its own threads. The calls return nothing and
// report no failure.
#pragma once

#include <cstdint>

#include "core/CStr.h"

class IUpdaterResponse {
 public:
  // Kinds of OnUpdateMessage.
  static constexpr int32_t kInformation = 0;
  static constexpr int32_t kError = 1;

  // A message for the user or the log (kind kInformation or kError).
  virtual void OnUpdateMessage(int32_t kind, const CStr& text) = 0;
  // A newer build exists: its build number, the feed item's title, where it
  // can be downloaded, and the verified local copy (empty when nothing was
  // downloaded). A local copy is never to be run unless its signature
  // verifies (VerifyUpdateSignature in net/ZorvikUpdateCheck.h).
  virtual void OnUpdateAvailable(int32_t version, const CStr& title, const CStr& downloadURL,
                                 const CStr& localFile) = 0;

 protected:
  // Owners are never deleted through this interface.
  ~IUpdaterResponse() = default;
};
