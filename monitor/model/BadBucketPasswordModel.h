// The behaviour of the dialog shown when the password stored for an online
// disk no longer opens it: the typed password (as typed, blanks included)
// is checked by the service first, and only an accepted one is stored in a
// working copy of the service's configuration, handed back and saved. The
// copy arrives without secrets, so an accepted password is always sent. The
// password never reaches a trace line, an exception text or a message.
#ifndef ZORVIK_MONITOR_MODEL_BADBUCKETPASSWORDMODEL_H
#define ZORVIK_MONITOR_MODEL_BADBUCKETPASSWORDMODEL_H

#include <memory>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class BucketConfig;
class GlobalConfig;
class IUserPrompter;
class IZVManager;

class BadBucketPasswordModel {
 public:
  // Fetches the active configuration; throws 29 "xInvalidSettingsData" when
  // it holds no online disk with that id.
  BadBucketPasswordModel(IZVManager& manager, IUserPrompter& prompter, int32_t bucketID, RepairErrorReporter reporter);
  ~BadBucketPasswordModel();

  // The dialog's text, naming the disk by its display name.
  CStr Explanation() const;

  // Verify: true when the service accepted the password and the
  // configuration was handed to it and saved (the dialog ends with OK).
  // False after "Password incorrect" or a reported failure of the check;
  // nothing was sent then. Failures of the hand-over reach the caller.
  bool Verify(const CStr& password);

  // Whether the working copy is still held (not yet handed to the service).
  bool HoldsConfiguration() const { return config_ != nullptr; }

 private:
  IZVManager& manager_;
  IUserPrompter& prompter_;
  RepairErrorReporter reporter_;
  std::unique_ptr<GlobalConfig> config_;  // null once handed to the service
  BucketConfig* bucket_ = nullptr;        // inside config_
};

#endif  // ZORVIK_MONITOR_MODEL_BADBUCKETPASSWORDMODEL_H
