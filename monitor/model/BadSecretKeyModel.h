// The behaviour of the dialog that takes an online disk's storage secret key
// again after the storage refused it. It keeps a working copy of the
// service's configuration; the typed key (trimmed) is checked against the
// disk's access key first, and only an accepted key is stored in the
// account entry of that access key and saved. The key never reaches a trace
// line, an exception text or a message.
#ifndef ZORVIK_MONITOR_MODEL_BADSECRETKEYMODEL_H
#define ZORVIK_MONITOR_MODEL_BADSECRETKEYMODEL_H

#include <functional>
#include <memory>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class BucketConfig;
class GlobalConfig;
class IUserPrompter;
class IZVManager;
class ZVException;

class BadSecretKeyModel {
 public:
  using ErrorReporter = RepairErrorReporter;

  // Fetches the active configuration; throws 29 "xInvalidSettingsData" when
  // it holds no online disk with that id.
  BadSecretKeyModel(IZVManager& manager, IUserPrompter& prompter, int32_t bucketID, ErrorReporter reporter);
  ~BadSecretKeyModel();

  // Verify: true when the key was accepted, stored and saved (the dialog
  // ends with OK). False when the storage refused it ("Secret Key Error"
  // box) or the check failed (reported); nothing was stored or sent and the
  // dialog keeps the typed text.
  bool Verify(const CStr& text);

  const BucketConfig& Bucket() const { return *bucket_; }

 private:
  IZVManager& manager_;
  IUserPrompter& prompter_;
  ErrorReporter reporter_;
  std::unique_ptr<GlobalConfig> config_;  // null once handed to the service
  BucketConfig* bucket_ = nullptr;        // inside config_
};

#endif  // ZORVIK_MONITOR_MODEL_BADSECRETKEYMODEL_H
