// The behaviour of the dialog shown when an online disk of the service's
// configuration no longer exists in the storage account: which disks of the
// account it offers (those no configured disk uses, matched by storage name
// exactly), its texts and buttons, and the answer of each button. The caller
// changes the configuration; this only collects the choice. Found disk names
// come from the storage service: windows show them as plain text only.
#ifndef ZORVIK_MONITOR_MODEL_BUCKETNOTFOUNDMODEL_H
#define ZORVIK_MONITOR_MODEL_BUCKETNOTFOUNDMODEL_H

#include <functional>
#include <memory>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class BucketConfig;
class FoundBucketInfoList;
class GlobalConfig;
class IUserPrompter;
class IZVManager;
class ZVException;
struct FoundBucketInfo;

class BucketNotFoundModel {
 public:
  using ErrorReporter = RepairErrorReporter;

  struct Button {
    int id;
    const char* label;
  };

  // Fetches the active configuration (failures reach the caller) and finds
  // the disk whose bucketName equals name byte for byte (none for null).
  BucketNotFoundModel(const char* name, IZVManager& manager, IUserPrompter& prompter, ErrorReporter reporter);
  ~BucketNotFoundModel();

  // Before the dialog is shown. False when the missing disk has no
  // configuration: "Unexpected Error" was shown and the dialog ends with
  // kRepairExitNow unseen. Otherwise lists the disks to offer; a failed
  // listing is reported once and offers none.
  bool Prepare();

  bool HasDisksToOffer() const;
  CStr Explanation() const;
  // One line per offered disk: "<displayName> (<kind>)".
  std::vector<CStr> Lines() const;
  std::vector<Button> Buttons() const;
  // The disk of a line, or null outside the list.
  const FoundBucketInfo* DiskAt(int line) const;

  // A click: the result the dialog ends with, or 0 to stay open ("Apply to
  // Online Disk" without a selected line; selectedLine < 0 is none).
  int OnButton(int id, int selectedLine);

  // The offered disks (with the missing disk's configuration), for tests and
  // the window: the kind text of a bucket type.
  static const char* KindOfType(int32_t type);

 private:
  // The account's disks that no configured disk uses; null after a failure.
  std::unique_ptr<FoundBucketInfoList> ListFreeDisks();

  CStr name_;
  IZVManager& manager_;
  IUserPrompter& prompter_;
  ErrorReporter reporter_;
  std::unique_ptr<GlobalConfig> config_;
  BucketConfig* missing_ = nullptr;  // inside config_, or null
  std::unique_ptr<FoundBucketInfoList> found_;  // with its entries
};

#endif  // ZORVIK_MONITOR_MODEL_BUCKETNOTFOUNDMODEL_H
