// ParseOutXMLList: the monitor's reader of the list replies of the manager.
//
// "mgr.GetBackupVaultList", "mgr.GetBackupList" and "mgr.GetBucketList"
// answer with an XML document inside their "return" string: a root element
// ("backupVaultList", "backupList", "bucketList") with one child element per
// record. Every child becomes one record, whatever its tag, in document
// order; a missing attribute leaves the record's default. The texts of a
// record (names, ids, paths) stay texts: nothing here touches a local path.
//
// Only a text that does not parse fails: 10 "xXMLParseFailed", "Unable to
// parse list: %s" with the XML parser's message; no list is made then.
// The caller owns the new list and, through it, its records.
#pragma once

#include "backup/BackupInfo.h"
#include "core/CStr.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/BackupUtil.h"

// One operation in three forms, picked by the list type:
//   ParseOutXMLList<BackupVaultInfoList>(text)
template <class List>
List* ParseOutXMLList(const char* text);

template <>
BackupVaultInfoList* ParseOutXMLList<BackupVaultInfoList>(const char* text);
template <>
BackupInfoList* ParseOutXMLList<BackupInfoList>(const char* text);
template <>
FoundBucketInfoList* ParseOutXMLList<FoundBucketInfoList>(const char* text);
