#include "core/ZFoundFile.h"

#include <cstring>

#include "core/ZorvikPort.h"
#include "core/ZorvikUtil.h"
#include "core/platform/ZFindData.h"

bool ZFoundFile::FromFindData(const ZFindData& data) {
  const size_t length = std::strlen(data.name);
  if (length >= kFileNameSize) return false;
  std::memcpy(fileName, data.name, length + 1);
  fileAttributes = data.attributes;
  fileSize = data.size;
  deviceID = 0;
  deviceFileID = 0;
  modifiedTime = data.modifiedTime;
  createTime = data.createTime;
  lastAccessTime = data.lastAccessTime;
  uid = kNotAvailable;
  gid = kNotAvailable;
  nLinks = 0;
  return true;
}

bool ZFoundFile::IsDirectory() const { return (fileAttributes & kFileAttributeDirectory) != 0; }

bool ZFoundFile::IsReparsePoint() const { return (fileAttributes & kFileAttributeReparsePoint) != 0; }

void ZFoundFile::WriteXML(CStr& text) const {
  text.AppendFormat(
      "<foundFile fileName='%!' fileAttributes='%lld' fileSize='%lld' deviceID='%lld' deviceFileID='%lld' "
      "modifiedTime='%d' createTime='%d' lastAccessTime='%d' uid='%u' gid='%u' nLinks='%d' />",
      XMLEncode(fileName), static_cast<int64_t>(fileAttributes), fileSize, deviceID, deviceFileID,
      static_cast<int32_t>(modifiedTime), static_cast<int32_t>(createTime), static_cast<int32_t>(lastAccessTime),
      uid, gid, nLinks);
}
