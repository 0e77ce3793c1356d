#include "core/ZFoundFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikUtil.h"
#include "core/platform/ZFindData.h"

namespace {

// An unsigned 32-bit number in C notation (strtoul rules); values beyond
// the range saturate at its top.
uint32_t ParseUInt32(const char* text) {
  if (text == nullptr) return 0;
  const unsigned long long value = std::strtoull(text, nullptr, 0);
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

}  // namespace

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

void ZFoundFile::ReadXML(const ZXMLElement& element) {
  const char* name = element.GetAttribute("fileName", "");
  size_t length = std::strlen(name);
  if (length >= kFileNameSize) {
    length = kFileNameSize - 1;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(fileName, name, length);
  fileName[length] = 0;
  fileAttributes = static_cast<uint64_t>(ZXRValue::ParseInt64(element.GetAttribute("fileAttributes", nullptr)));
  fileSize = ZXRValue::ParseInt64(element.GetAttribute("fileSize", nullptr));
  deviceID = ZXRValue::ParseInt64(element.GetAttribute("deviceID", nullptr));
  deviceFileID = ZXRValue::ParseInt64(element.GetAttribute("deviceFileID", nullptr));
  modifiedTime = ZXRValue::ParseInt32(element.GetAttribute("modifiedTime", nullptr));
  createTime = ZXRValue::ParseInt32(element.GetAttribute("createTime", nullptr));
  lastAccessTime = ZXRValue::ParseInt32(element.GetAttribute("lastAccessTime", nullptr));
  uid = ParseUInt32(element.GetAttribute("uid", nullptr));
  gid = ParseUInt32(element.GetAttribute("gid", nullptr));
  nLinks = ZXRValue::ParseInt32(element.GetAttribute("nLinks", nullptr));
}
