// ZFoundBackupFileList: a batch of found files (name, size, check state)
// that travels to the monitor inside a ZXR value, for the file lists of the
// backup selection.
//
// Wire form: <struct><member><name>files</name><value><array><data>
//   <value><struct> "filename" <string>, "size" <string>_i8:…</string>,
//   "checkState" <int> </struct></value>…
// </data></array></value></member></struct>
//
// The list owns its files. Reading appends to the files already there;
// files read before a fault stay.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZXRSerializable.h"
#include "core/ZorvikList.h"

struct ZFoundBackupFile {
  CStr filename;
  int64_t size = 0;
  int32_t checkState = 0;

  ZFoundBackupFile* prev = nullptr;
  ZFoundBackupFile* next = nullptr;
};

class ZFoundBackupFileList : public ZorvikList<ZFoundBackupFile, ZNullMutex>, public ZXRDirectlySerializable {
 public:
  ZFoundBackupFileList() = default;
  ~ZFoundBackupFileList() override;
  ZFoundBackupFileList(const ZFoundBackupFileList&) = delete;
  ZFoundBackupFileList& operator=(const ZFoundBackupFileList&) = delete;

  void AddFile(const CStr& filename, int64_t size, int32_t checkState);
  // Deletes every file.
  void Clear();

  void SerializeTo(CStr& out) const override;
  // element is the "struct". 10 "xXMLParseFailed" when it has no "member",
  // the member no "value", the value no "array" with "data", or an element
  // of "data" no "struct"; see DeserializeStructElement for one file.
  void DeserializeFrom(const ZXMLElement* element) override;
  // One file: 10 "xXMLParseFailed" for a member without "name" or "value",
  // and for a file without "size" or "checkState" (the writer always writes
  // all three); a missing "filename" reads as empty. Other members are
  // ignored.
  void DeserializeStructElement(const ZXMLElement* element);
};
