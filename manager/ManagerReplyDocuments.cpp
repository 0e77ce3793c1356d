#include "manager/ManagerReplyDocuments.h"

namespace {

// The root element around every record of the list, each written by write.
template <class List, class Write>
CStr FormatList(const char* root, const List* list, Write write) {
  CStr text;
  text.AppendFormat("<%s>", root);
  if (list != nullptr) {
    for (auto* record = list->GetHead(); record != nullptr; record = record->next) write(*record, text);
  }
  text.AppendFormat("</%s>", root);
  return text;
}

}  // namespace

CStr FormatBucketListXML(const FoundBucketInfoList* list) {
  return FormatList("bucketList", list, [](const FoundBucketInfo& info, CStr& out) { info.SerializeTo(out); });
}

CStr FormatBackupVaultListXML(const BackupVaultInfoList* list) {
  return FormatList("backupVaultList", list, [](const BackupVaultInfo& info, CStr& out) { info.ToXML(out); });
}

CStr FormatBackupListXML(const BackupInfoList* list) {
  return FormatList("backupList", list, [](const BackupInfo& info, CStr& out) {
    out.AppendFormat("<backupInfo backupID='%d' startTime='%d' />", info.backupID, info.startTime);
  });
}
