// The documents in which the manager answers with a list: the online disks
// found in the storage accounts, the backup vaults of an online disk and the
// backups of a vault. Each is one line of XML without a declaration: the
// list's root element around one empty element per record, in list order;
// an empty list is the root's opening tag directly followed by its closing
// tag. The monitor reads them back into lists of the same records.
//
//   <bucketList><foundBucketInfo .../>...</bucketList>
//   <backupVaultList><backupVaultInfo .../>...</backupVaultList>
//   <backupList><backupInfo backupID='%d' startTime='%d' />...</backupList>
//
// A found disk's secret key and password are written empty: the secrets
// stay in the service. The writers neither change nor free the lists; a null
// list is written as an empty one.
#pragma once

#include "backup/BackupInfo.h"
#include "core/CStr.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/BackupUtil.h"

CStr FormatBucketListXML(const FoundBucketInfoList* list);
CStr FormatBackupVaultListXML(const BackupVaultInfoList* list);
CStr FormatBackupListXML(const BackupInfoList* list);
